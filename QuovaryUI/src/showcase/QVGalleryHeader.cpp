// SPDX-License-Identifier: MIT
#include "showcase/QVGalleryHeader.h"

#include <QEvent>
#include <QVBoxLayout>

#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Builds the header's texts into one inner column and places that column by hand, since its width
// is capped and its side depends on the alignment. The constructor fills the column and
// columnRect() works out its rectangle for a given width. heightForWidth(), resizeEvent() and
// event() all go through columnRect(), so the height reported to a parent layout matches the one
// the column is given.
QVGalleryHeader::QVGalleryHeader(std::optional<QString> eyebrow, const QString& title,
                                 std::optional<QString> accent, std::optional<QString> lede,
                                 double size, QVHorizontalAlignment alignment, QWidget* parent)
    : QWidget(parent), m_alignment(alignment) {
    const Qt::Alignment lines =
        alignment == QVHorizontalAlignment::center ? Qt::AlignHCenter : Qt::AlignLeft;
    m_column = new QWidget(this);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (eyebrow) {
        auto* view = new QVEyebrow(*eyebrow);
        view->setLineAlignment(lines);
        m_eyebrow = view;
        column->addWidget(view);
        column->addSpacing(kEyebrowGap);
    }
    auto* display = new QVDisplay(title, std::move(accent), size);
    display->setLineAlignment(lines);
    column->addWidget(display);
    if (lede) {
        auto* view = new QVLede(*lede);
        view->setLineAlignment(lines);
        m_lede = view;
        column->addSpacing(kLedeGap);
        column->addWidget(view);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect QVGalleryHeader::columnRect(int width) const {
    // At a width of 1000 the column is 640 wide; at 400 it takes all 400. The floor of 1 keeps the
    // height query below valid when the header has no width yet.
    const int columnWidth = std::max(1, std::min(width, kMaximumWidth));
    int x = 0;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (m_alignment) {
        case QVHorizontalAlignment::leading:
            // Leading is the right side in a right-to-left layout: in a header 1000 wide, x is 360
            // there and 0 otherwise.
            x = rtl ? width - columnWidth : 0;
            break;
        case QVHorizontalAlignment::center:
            x = (width - columnWidth) / 2;
            break;
        case QVHorizontalAlignment::trailing:
            x = rtl ? 0 : width - columnWidth;
            break;
    }
    return {x, 0, columnWidth, m_column->heightForWidth(columnWidth)};
}

int QVGalleryHeader::heightForWidth(int width) const {
    return columnRect(width).height();
}

QSize QVGalleryHeader::sizeHint() const {
    // Caps the preferred width first, then asks for the height at that capped width, so the two
    // halves of the hint belong together.
    const int width = std::min(m_column->sizeHint().width(), int(kMaximumWidth));
    return {width, heightForWidth(width)};
}

QSize QVGalleryHeader::minimumSizeHint() const {
    return {0, m_column->minimumSizeHint().height()};
}

void QVGalleryHeader::resizeEvent(QResizeEvent*) {
    m_column->setGeometry(columnRect(width()));
}

bool QVGalleryHeader::event(QEvent* event) {
    // Other fonts, or a part that changed, need the column placed again.
    if (qvIsThemeEvent(event) || event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        m_column->setGeometry(columnRect(width()));
    }
    return QWidget::event(event);
}

}  // namespace quovary
