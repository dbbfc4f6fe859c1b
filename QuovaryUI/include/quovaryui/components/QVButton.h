// SPDX-License-Identifier: MIT
// A push button in one of the kit's four kinds.
#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "quovaryui/components/QVButtonStyle.h"

class QVariantAnimation;

namespace quovary {

// A capsule button drawn from the palette of its window (QVButtonStyle): the
// label (and an optional symbol before it) centred, padded 22 points on each
// side (4 for link), at least 46 points tall (32 for link). While pressed it
// is drawn at scale 0.98 about its centre and opacity 0.9, animated with
// QVMotion::press. Clicks count anywhere inside the capsule. A disabled
// button is drawn at half opacity. The label is plain text. GUI thread.
class QVButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit QVButton(const QString& text, QVButtonStyle::Kind kind = QVButtonStyle::Kind::brand,
                      QWidget* parent = nullptr);

    // The shorthands of the four kinds.
    static QVButton* qvBrand(const QString& text, QWidget* parent = nullptr);
    static QVButton* qvSolid(const QString& text, QWidget* parent = nullptr);
    static QVButton* qvOutline(const QString& text, QWidget* parent = nullptr);
    static QVButton* qvLink(const QString& text, QWidget* parent = nullptr);

    QVButtonStyle::Kind kind() const { return m_kind; }
    void setKind(QVButtonStyle::Kind kind);

    // A symbol name of QVIcons drawn before the label; empty for none.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol);

    // The label as drawn (case applied).
    QString displayedText() const;
    // 0 at rest, 1 fully pressed; between while animating.
    double pressProgress() const { return m_progress; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void followPressedState();

    QVButtonStyle::Kind m_kind;
    QString m_symbol;
    double m_progress = 0;
    bool m_shownDown = false;
    bool m_keyboardFocus = false;
    QPointer<QVariantAnimation> m_animation;
};

}  // namespace quovary
