// SPDX-License-Identifier: MIT
// The fixed header of a dashboard page: title, description and actions.
#pragma once

#include <QWidget>
#include <optional>

namespace quovary {

struct QVPalette;
class QVStyledText;

// A row, bottom edges aligned: the title (display font at 30 points,
// display weight, tracking 30 × displayTracking, lower case when
// displayLowercase is on) with the description under it (sans 14, muted,
// 6 points below), a gap of at least 48 points (16 on each side of a
// flexible space of at least 16), then the actions at their preferred
// sizes, 8 points apart and centred on one another. Padded 32 at the sides, 30 above and 22 below,
// with a 1-point rule in the border colour over the bottom edge. The title block takes the width
// the actions leave and wraps there (the title is never cut); the header is
// as tall as it then needs. The header owns the actions. GUI thread.
class QVPageHeader : public QWidget {
    Q_OBJECT

public:
    explicit QVPageHeader(const QString& title, std::optional<QString> description = std::nullopt,
                          QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    QVStyledText* title() const { return m_title; }
    QVStyledText* description() const { return m_description; }  // null when absent
    const QList<QWidget*>& actions() const { return m_actions; }

    // The title's font: display font at 30 points, display weight, tracking
    // 30 × displayTracking.
    static QFont titleFont(const QVPalette& palette);

    static constexpr int kSide = 32;
    static constexpr int kTop = 30;
    static constexpr int kBottom = 22;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kGap = 48;
    static constexpr int kActionSpacing = 8;
    static constexpr int kDescriptionGap = 6;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Places the parts for `width` (when `apply`) and returns the height.
    int place(int width, bool apply) const;

    QVStyledText* m_title = nullptr;
    QVStyledText* m_description = nullptr;
    QList<QWidget*> m_actions;
};

}  // namespace quovary
