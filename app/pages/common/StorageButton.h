// SPDX-License-Identifier: MIT
// The application's own button: a small rounded mint frame, outlined (plain)
// or filled (prominent).
#pragma once

#include <QPushButton>
#include <QString>

class QFontMetrics;
class QImage;
class QPainter;
class QRectF;

namespace zizarer {

// Shows its title as given (callers pass the lower-case title of the
// interface) with an optional symbol before it, and carries the capitalised
// label as its accessible name. Keyboard focus draws a ring. Interface thread.
class StorageButton : public QPushButton {
    Q_OBJECT

public:
    // `title` is shown; `accessibleLabel` is what screen readers read (the
    // title when empty); `symbol` names a kit symbol ("" for none).
    StorageButton(const QString& title, const QString& accessibleLabel = {}, const QString& symbol = {},
                  bool prominent = false, QWidget* parent = nullptr);

    bool isProminent() const { return m_prominent; }
    void setProminent(bool prominent);
    const QString& symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);
    // Stretches the frame to the full width with the label leading.
    void setFullWidth(bool fullWidth);
    // Sets the shown title and the accessible label together.
    void setTitle(const QString& title, const QString& accessibleLabel = {});

    // The opacity of the whole button: 1 when enabled and not pressed, 0.7
    // when pressed, 0.4 when disabled (a disabled button shows no pressed
    // state). Pure.
    static double opacityFor(bool enabled, bool pressed);

    // How a button looks, drawn into `frame` by whoever paints one without
    // a widget of its own (a list delegate's row controls).
    struct Look {
        QString title;
        QString symbol;
        bool prominent = false;
        bool enabled = true;
        bool pressed = false;
        bool focused = false;
        bool fullWidth = false;
    };
    static void paintLook(QPainter* painter, const QRect& frame, const Look& look);
    // The frame alone (fill, outline, focus ring) drawn in place at
    // `opacity`: what paintLook draws from a kept picture of it when the
    // painter allows, and in place otherwise.
    static void paintFrame(QPainter* painter, const QRectF& area, bool prominent, bool focused, double opacity);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    static QFont labelFont();
    struct TitleFits;
    static int titleAdvance(const QFontMetrics& metrics, const QString& title);
    static QString elidedTitle(const QFontMetrics& metrics, const QString& title, int width);
    static QImage framePicture(const QPainter* painter, const QRect& area, bool prominent, bool focused,
                               double opacity);

    QString m_symbol;
    bool m_prominent = false;
    bool m_fullWidth = false;
};

}  // namespace zizarer
