// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVSectionHeader.h"

#include <QEvent>

#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Stacks an optional eyebrow, a title and an optional lede without using a QLayout. place() works
// out the rectangle of each part for a given width; heightForWidth() reads the total height from
// it, and event() and resizeEvent() apply it, so the reported height and the real positions agree.
// The title always exists, while the other two pointers stay null when their text is absent.
QVSectionHeader::QVSectionHeader(std::optional<QString> eyebrow, const QString& title,
                                 std::optional<QString> accent, std::optional<QString> lede,
                                 QVHorizontalAlignment alignment, double size, QWidget* parent)
    : QWidget(parent), m_alignment(alignment) {
    const Qt::Alignment lines =
        alignment == QVHorizontalAlignment::center ? Qt::AlignHCenter : Qt::AlignLeft;
    if (eyebrow) {
        m_eyebrow = new QVEyebrow(*eyebrow, this);
        m_eyebrow->setLineAlignment(lines);
    }
    m_title = new QVDisplay(title, std::move(accent), size, this);
    m_title->setLineAlignment(lines);
    if (lede) {
        m_lede = new QVLede(*lede, this);
        m_lede->setLineAlignment(lines);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and wrapped text would not
    // get its extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QVSectionHeader::QVSectionHeader(const QString& title, double size, QWidget* parent)
    : QVSectionHeader(std::nullopt, title, std::nullopt, std::nullopt,
                      QVHorizontalAlignment::leading, size, parent) {}

// The order here is the order from top to bottom that place() stacks in.
QList<QWidget*> QVSectionHeader::parts() const {
    QList<QWidget*> result;
    if (m_eyebrow != nullptr) {
        result.append(m_eyebrow);
    }
    result.append(m_title);
    if (m_lede != nullptr) {
        result.append(m_lede);
    }
    return result;
}

// Aligns in two steps: the column, as wide as its widest part, within the width, then each part
// within the column. Centred in 400 with parts 100 and 300 wide, the column starts at 50 and the
// parts at 150 and 50.
QList<QVSectionHeader::Placement> QVSectionHeader::place(int width) const {
    const QList<QWidget*> widgets = parts();
    QList<int> widths;
    int column = 0;
    for (QWidget* w : widgets) {
        const int partWidth = std::min(w->sizeHint().width(), width);
        widths.append(partWidth);
        column = std::max(column, partWidth);
    }
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Turns spare width into a left offset; a right-to-left layout swaps leading and trailing.
    auto offset = [&](int free) {
        switch (m_alignment) {
            case QVHorizontalAlignment::leading:
                return rtl ? free : 0;
            case QVHorizontalAlignment::center:
                return free / 2;
            case QVHorizontalAlignment::trailing:
                return rtl ? 0 : free;
        }
        return 0;
    };
    const int columnX = offset(width - column);
    QList<Placement> result;
    int y = 0;
    for (qsizetype i = 0; i < widgets.size(); ++i) {
        QWidget* w = widgets[i];
        if (i > 0) {
            y += kSpacing + (w == m_lede ? kLedeExtraSpacing : 0);
        }
        const int partWidth = widths[i];
        // Asked at the width really granted, so a part narrowed below its hint can grow taller by
        // wrapping.
        const int height = w->heightForWidth(partWidth);
        result.append({w, QRect(columnX + offset(column - partWidth), y, partWidth, height)});
        y += height;
    }
    return result;
}

int QVSectionHeader::heightForWidth(int width) const {
    const auto placements = place(width);
    // QRect::bottom() is the last row inside the rectangle: a part at y 20 with height 30 has
    // bottom 49, so the header is 50 high.
    return placements.isEmpty() ? 0 : placements.back().geometry.bottom() + 1;
}

QSize QVSectionHeader::sizeHint() const {
    int width = 0;
    for (QWidget* w : parts()) {
        width = std::max(width, w->sizeHint().width());
    }
    return {width, heightForWidth(width)};
}

QSize QVSectionHeader::minimumSizeHint() const {
    // The height at the preferred width: a window never gets the very tall
    // minimum of a header squeezed to its widest word.
    int width = 0;
    for (QWidget* w : parts()) {
        width = std::max(width, w->minimumSizeHint().width());
    }
    return {width, sizeHint().height()};
}

bool QVSectionHeader::event(QEvent* event) {
    // A part whose size hint changes posts a LayoutRequest here. The parts are placed again at
    // once because the header's own size may stay the same, and then no resize event would follow.
    if (qvIsThemeEvent(event) || event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        for (const auto& placement : place(width())) {
            placement.widget->setGeometry(placement.geometry);
        }
    }
    return QWidget::event(event);
}

void QVSectionHeader::resizeEvent(QResizeEvent* event) {
    for (const auto& placement : place(width())) {
        placement.widget->setGeometry(placement.geometry);
    }
    QWidget::resizeEvent(event);
}

}  // namespace quovary
