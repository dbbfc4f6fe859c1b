// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVPageHeader.h"

#include <QEvent>
#include <QPainter>

#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVStyledText.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Lays out a page's title, optional description and row of action widgets by hand, with a line
// along the bottom edge. A single routine does both the measuring and the placing, so the height
// reported for a width is the height the children are given. It runs in measuring mode when a
// layout asks for a height, and in placing mode on a resize, a theme change or a layout request.
// Texts are wrapped to the width the actions leave over.
QFont QVPageHeader::titleFont(const QVPalette& palette) {
    QFont font = QVFonts::font(palette.displayFont, 30, qvFontWeight(palette.displayWeight), false,
                               QVFonts::styleHint(palette.displaySerif));
    // The tracking is a fraction of the font size: -0.02 would draw the letters 0.6 closer at size
    // 30.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 30 * palette.displayTracking);
    return font;
}

QVPageHeader::QVPageHeader(const QString& title, std::optional<QString> description,
                           QList<QWidget*> actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    // The text is captured by value because the callback is kept and can run after the
    // constructor's arguments are gone; fonts and colours come from the palette it is handed.
    m_title = new QVStyledText(
        [title](const QVPalette& p) {
            return QList<QVTextRun>{
                {qvCased(title, p.displayLowercase), titleFont(p), p.foreground}};
        },
        0, this);
    m_title->setAccessibleName(title);
    if (description) {
        m_description = new QVStyledText(
            [text = *description](const QVPalette& p) {
                return QList<QVTextRun>{
                    {text, QVFonts::font(p.sansFont, 14, QVFontWeight::regular, false),
                     p.mutedForeground}};
            },
            0, this);
    }
    for (QWidget* action : m_actions) {
        action->setParent(this);
    }
    // Not Fixed vertically: a layout would then hold the header to the
    // height of its size hint, which is for one wide line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Text block and actions share one bottom line: with a block 60 high and actions 32 high, the
// content is 60 high, the block starts at kTop and the actions at kTop + 28. Nothing moves unless
// `apply` is set, which lets the const size queries use the same sums.
int QVPageHeader::place(int width, bool apply) const {
    int actionsWidth = 0;
    int actionsHeight = 0;
    for (const QWidget* action : m_actions) {
        const QSize size = action->sizeHint().expandedTo(action->minimumSize());
        // Spacing goes between actions only, so three actions add two gaps.
        actionsWidth += size.width() + (actionsWidth > 0 ? kActionSpacing : 0);
        actionsHeight = std::max(actionsHeight, size.height());
    }
    // However narrow the header gets, the texts are measured with a width of at least 1, never
    // zero or less.
    const int titleWidth = std::max(1, width - 2 * kSide - kGap - actionsWidth);
    const int titleHeight = m_title->heightForWidth(titleWidth);
    int blockHeight = titleHeight;
    const int descriptionHeight =
        m_description != nullptr ? m_description->heightForWidth(titleWidth) : 0;
    if (m_description != nullptr) {
        blockHeight += kDescriptionGap + descriptionHeight;
    }
    const int content = std::max(blockHeight, actionsHeight);
    if (apply) {
        const int blockTop = kTop + content - blockHeight;
        m_title->setGeometry(kSide, blockTop, titleWidth, titleHeight);
        if (m_description != nullptr) {
            m_description->setGeometry(kSide, blockTop + titleHeight + kDescriptionGap, titleWidth,
                                       descriptionHeight);
        }
        int x = width - kSide - actionsWidth;
        const int rowTop = kTop + content - actionsHeight;
        for (QWidget* action : m_actions) {
            const QSize size = action->sizeHint().expandedTo(action->minimumSize());
            // A shorter action is centred in the row: one 24 high in a row of 32 sits 4 lower.
            action->setGeometry(x, rowTop + (actionsHeight - size.height()) / 2, size.width(),
                                size.height());
            x += size.width() + kActionSpacing;
        }
    }
    return kTop + content + kBottom;
}

int QVPageHeader::heightForWidth(int width) const {
    return place(width, false);
}

QSize QVPageHeader::sizeHint() const {
    int actionsWidth = 0;
    for (const QWidget* action : m_actions) {
        actionsWidth += action->sizeHint().width() + kActionSpacing;
    }
    // Adds up the margins, gap and actions that place() takes off again, so the title gets its
    // hinted width before the height is asked for.
    const int width = 2 * kSide + kGap + actionsWidth + m_title->sizeHint().width();
    return {width, heightForWidth(width)};
}

QSize QVPageHeader::minimumSizeHint() const {
    // The height follows the width (heightForWidth); the least is one line.
    return {2 * kSide, kTop + m_title->sizeHint().height() + kBottom};
}

void QVPageHeader::resizeEvent(QResizeEvent*) {
    place(width(), true);
}

bool QVPageHeader::event(QEvent* event) {
    // The children are not in a QLayout, so a change in their size hints arrives here as a
    // LayoutRequest. place() is called directly because the header's own size may stay the same,
    // and then no resize event would follow.
    if (qvIsThemeEvent(event) || event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        update();
        place(width(), true);
    }
    return QWidget::event(event);
}

void QVPageHeader::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRectF(0, height() - 1, width(), 1), QVTheme::paletteOf(this).border);
}

}  // namespace quovary
