// SPDX-License-Identifier: MIT
// How one application row of the Applications list is drawn.
#pragma once

#include <QStyledItemDelegate>

namespace zizarer {

// The roles the page puts on an application row's cells.
enum ApplicationRowRole {
    kApplicationPathRole = Qt::UserRole + 1,     // column 0: the row's path
    kApplicationCategoryRole = Qt::UserRole + 2,  // column 0 of a category row
    kApplicationNameRole = Qt::UserRole + 3,      // column 0: the name
    kApplicationPlaceRole = Qt::UserRole + 4,     // column 0: where it lies
    kApplicationDetailRole = Qt::UserRole + 5,    // column 1: the smaller second line
    kApplicationQuietRole = Qt::UserRole + 6,     // columns 1 and 2: no measured value
};

// Column 0: the icon (40 × 40), the name in medium weight over its place in
// the caption size, cut in the middle. Column 1: the last use, or "Unknown"
// over its detail. Column 2: the size with monospaced digits, or its
// caption. A mint line below each row. Category rows are left to their
// header widget. Interface thread.
class ApplicationRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zizarer
