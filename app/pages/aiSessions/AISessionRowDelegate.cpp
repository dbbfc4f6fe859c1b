// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionRowDelegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "model/LocaleFormat.h"
#include "pages/aiSessions/AIProviderIcon.h"
#include "pages/aiSessions/AISessionListModel.h"
#include "pages/aiSessions/AISessionTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

namespace {

// Paints each session row by hand and handles its one control, a button that exists only as
// pixels. Painting, click testing and tooltips all take their rectangles from layout(), so what is
// drawn and what answers the pointer stay aligned. The font helpers here feed both the row height
// and the layout, so a font changed in one of them changes both together. A press on the button is
// kept in m_pressed until the next press or release reaches editorEvent(), and a left release on
// the same button emits revealRequested.
QFont headlineFont() {
    return sans(13, quovary::QVFontWeight::semibold);
}
QFont bodyFont() {
    return sans(13);
}
QFont captionFont() {
    return sans(11);
}
QFont captionBoldFont() {
    return sans(11, quovary::QVFontWeight::semibold);
}
QFont sessionLineFont() {
    return quovary::QVFonts::font(QStringLiteral("Geist Mono"), 10, std::nullopt, false,
                                  QFont::Monospace);
}

int lineHeight(const QFont& font) {
    return QFontMetrics(font).height();
}

// Gives null when the index belongs to another kind of model, such as a proxy placed in between.
// Callers then paint nothing or show no tooltip, rather than use a row number that means something
// else there.
const AISessionListModel* listModel(const QModelIndex& index) {
    return qobject_cast<const AISessionListModel*>(index.model());
}

// Elides to the width of the box before drawing, so long text cannot run into the next column. The
// font and pen stay set on the painter afterwards; paint() undoes them with its save and restore.
void drawLine(QPainter* painter, const QRect& box, const QFont& font, const QColor& colour,
              const QString& text, Qt::Alignment alignment,
              Qt::TextElideMode elide = Qt::ElideRight) {
    painter->setFont(font);
    painter->setPen(colour);
    const QString shown = QFontMetrics(font).elidedText(text, elide, box.width());
    painter->drawText(box, static_cast<int>(alignment | Qt::AlignVCenter | Qt::TextSingleLine),
                      shown);
}

}  // namespace

AISessionRowDelegate::AISessionRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The taller of the icon and the three text lines sets the height, plus both paddings and one
// pixel for the separator. With line heights of 17, 14 and 13, the texts take 54 and the row 77.
// The gaps of 5 must match those in layout().
int AISessionRowDelegate::rowHeight() {
    const int texts = lineHeight(headlineFont()) + 5 + lineHeight(captionFont()) + 5 +
                      lineHeight(sessionLineFont());
    return kPadV + std::max(kIconSize, texts) + kPadV + 1;
}

// Works inwards from the right edge with fixed column widths and gives the texts whatever remains.
// For a row 1000 wide at x = 0, the reveal button starts at 966, size at 817, age at 653 and
// provider at 514, which leaves the texts 48 to 500, a width of 452.
AISessionRowDelegate::Geometry AISessionRowDelegate::layout(const QRect& row) {
    Geometry g;
    // The extra 1 at the bottom keeps the content clear of the separator that paint() draws on the
    // last pixel row.
    const QRect inner = row.adjusted(kPadH, kPadV, -kPadH, -kPadV - 1);
    const int midY = inner.center().y();
    g.icon = QRect(inner.left(), midY - kIconSize / 2, kIconSize, kIconSize);
    // QRect::right() is the last pixel inside the rectangle, so 1 is added to get an exclusive
    // edge from which widths can be subtracted directly. The same correction appears below for the
    // icon's right edge and the location's bottom.
    int right = inner.right() + 1;
    g.reveal = QRect(right - kRevealWidth, midY - kRevealHeight / 2, kRevealWidth, kRevealHeight);
    right = g.reveal.left() - kSpacing;
    g.size = QRect(right - kSizeWidth, inner.top(), kSizeWidth, inner.height());
    right = g.size.left() - kSpacing;
    g.age = QRect(right - kAgeWidth, inner.top(), kAgeWidth, inner.height());
    right = g.age.left() - kSpacing;
    g.provider = QRect(right - kProviderWidth, inner.top(), kProviderWidth, inner.height());
    right = g.provider.left() - kSpacing;
    const int left = g.icon.right() + 1 + kSpacing;
    const int title = lineHeight(headlineFont());
    const int caption = lineHeight(captionFont());
    const int mono = lineHeight(sessionLineFont());
    const int textsHeight = title + 5 + caption + 5 + mono;
    const int top = midY - textsHeight / 2;
    // In a row too narrow for the fixed columns the width stops at 0 instead of going negative.
    g.texts = QRect(left, top, std::max(0, right - left), textsHeight);
    g.title = QRect(left, top, g.texts.width(), title);
    g.location = QRect(left, top + title + 5, g.texts.width(), caption);
    g.session = QRect(left, g.location.bottom() + 1 + 5, g.texts.width(), mono);
    return g;
}

QSize AISessionRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight()};
}

void AISessionRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = listModel(index);
    if (!model) {
        return;
    }
    const auto& record = model->record(index.row());
    const QRect row = option.rect;
    const Geometry g = layout(row);
    // Font, pen, brush, opacity and the antialiasing hint all change below, and the painter goes
    // on to other rows, so every path after this save must reach the restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(row, quovary::qvOpacity(AIProviderIcon::tint(record.provider), 0.025));
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1),
                      quovary::qvOpacity(Tints::mint(), 0.15));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(quovary::qvOpacity(Tints::mint(), 0.6), 1));
        painter->setBrush(Qt::NoBrush);
        // Half-pixel insets centre the one-pixel pen on whole pixels. The bottom inset is 1.5, so
        // the focus ring ends just above the separator.
        painter->drawRoundedRect(QRectF(row).adjusted(0.5, 0.5, -0.5, -1.5), 4, 4);
    }
    AIProviderIcon::paint(painter, g.icon, record.provider);

    const QColor ink = AppColors::ink();
    const QColor secondary = Tints::secondaryText();
    drawLine(painter, g.title, headlineFont(), ink, qs(AISessionTexts::projectName(record)),
             Qt::AlignLeft);
    // Eliding in the middle keeps both the start of the path and its last folder readable.
    drawLine(painter, g.location, captionFont(), secondary,
             qs(AISessionTexts::locationLine(record)), Qt::AlignLeft, Qt::ElideMiddle);
    drawLine(painter, g.session, sessionLineFont(), secondary, qs(AISessionTexts::sessionLine(record)),
             Qt::AlignLeft);

    // Provider, then the archive marker after 6 points, wrapped in what is
    // left of the column.
    const QFont bold = captionBoldFont();
    const QFontMetrics boldMetrics(bold);
    const QString provider = qs(diskcore::rawValue(record.provider));
    painter->setFont(bold);
    painter->setPen(ink);
    const int providerWidth = boldMetrics.horizontalAdvance(provider);
    painter->drawText(g.provider, Qt::AlignLeft | Qt::AlignVCenter, provider);
    if (record.isArchived) {
        // The marker starts where the provider's text ends, so the provider must be measured in
        // the same bold font that draws it.
        const QRect marker = g.provider.adjusted(providerWidth + 6, 0, 0, 0);
        painter->setPen(Tints::yellow());
        painter->drawText(marker, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                          QStringLiteral("archived by codex"));
    }

    // Two lines 4 points apart, centred in the row: the age and the size.
    const auto twoLines = [&](const QRect& column, const QFont& first, const QString& top,
                              const QString& bottom) {
        const int h1 = lineHeight(first);
        const int h2 = lineHeight(captionFont());
        // The pair is centred as one block: with heights 17 and 14 the block is 35, and it starts
        // 17 above the column's centre.
        const int y = column.center().y() - (h1 + 4 + h2) / 2;
        drawLine(painter, QRect(column.left(), y, column.width(), h1), first, ink, top,
                 Qt::AlignRight);
        drawLine(painter, QRect(column.left(), y + h1 + 4, column.width(), h2), captionFont(),
                 secondary, bottom, Qt::AlignRight);
    };
    // The age is worked out at paint time, so the text moves on only when the row is repainted.
    twoLines(g.age, bodyFont(), qs(AISessionTexts::relativeAge(record.modified, now())),
             QStringLiteral("since last change"));
    twoLines(g.size, bodyFont(), qs(AISessionTexts::allocatedLine(record)),
             qs(AISessionTexts::logicalLine(record)));

    // The reveal button, in the page's button style.
    const QColor mint = AppColors::mint();
    const bool pressed = m_pressed.isValid() && m_pressed == index;
    // The opacity applies to everything drawn after it, which is why the button comes last: a
    // press fades the button alone.
    painter->setOpacity(pressed ? 0.7 : 1.0);
    painter->setPen(QPen(quovary::qvOpacity(mint, 0.35), 1));
    painter->setBrush(AppColors::canvas());
    painter->drawRoundedRect(QRectF(g.reveal).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    // center() gives a whole pixel, and the added half puts the 14-point symbol around the middle
    // of that pixel.
    const QRectF symbol(g.reveal.center().x() - 7 + 0.5, g.reveal.center().y() - 7 + 0.5, 14, 14);
    quovary::QVIcons::paint(painter, symbol, QStringLiteral("arrow.up.forward.square"), mint);
    painter->restore();
}

// A click needs a left press and a left release, both on the button of the same row. Positions are
// tested against layout() for the rectangle the view passes in.
bool AISessionRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool onButton = mouse->button() == Qt::LeftButton &&
                              layout(option.rect).reveal.contains(mouse->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress) {
            // A press anywhere else in a row, or with another mouse button, clears the remembered
            // one. The index is persistent, so it follows its row when rows move and becomes
            // invalid when setRows() resets the model; a release after such a reset does not count
            // as a click.
            m_pressed = onButton ? QPersistentModelIndex(index) : QPersistentModelIndex();
            return onButton;
        }
        const bool clicked = onButton && m_pressed == index;
        // Cleared before the signal goes out, so a slot that repaints or replaces the rows finds
        // no button still held down.
        m_pressed = QPersistentModelIndex();
        if (clicked) {
            emit revealRequested(index.row());
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// Takes the row's rectangle and the point in the same coordinates. The title, icon, provider and
// size have no tooltip and give an empty string.
QString AISessionRowDelegate::tooltipAt(const QModelIndex& index, const QRect& row,
                                        const QPoint& point) {
    const auto* model = listModel(index);
    if (!model) {
        return {};
    }
    const auto& record = model->record(index.row());
    const Geometry g = layout(row);
    if (g.location.contains(point)) {
        return qs(AISessionTexts::locationTooltip(record));
    }
    if (g.session.contains(point)) {
        return qs(record.historyIdentifier());
    }
    if (g.age.contains(point)) {
        return qs(LocaleFormat::numericDateTime(record.modified));
    }
    if (g.reveal.contains(point)) {
        return QString::fromUtf8(kRevealTooltip);
    }
    return {};
}

bool AISessionRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip) {
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    const QString text = tooltipAt(index, option.rect, event->pos());
    // An empty text also hides a tooltip left from another part of the row. Returning true in both
    // cases keeps the base class from showing the model's ToolTipRole text instead.
    if (text.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(event->globalPos(), text, view);
    }
    return true;
}

}  // namespace zizarer
