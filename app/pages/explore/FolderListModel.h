// SPDX-License-Identifier: MIT
// The rows of the focused folder's items: a list model over the explorer
// model's `visible` list, read in place (a folder of a million items is
// never copied) and listed as the view reaches it, and the delegate that
// draws a row.
#pragma once

#include <QStyledItemDelegate>

#include "pages/common/LazyNodeRows.h"

namespace zizarer {

class ExplorerModel;

// Relists from the first rows whenever the visible list changes (a new
// focus, filter or order).
class FolderListModel : public LazyNodeRows {
    Q_OBJECT

public:
    enum Role { NodeIdRole = Qt::UserRole + 1, DetailRole, SizeRole, IsDirectoryRole, NameRole, RawNameRole };

    explicit FolderListModel(ExplorerModel& model, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;

    // A directory's "<n> items"; a file's modification date in the
    // abbreviated style, or "Unknown" for the distant past or a date that is
    // not finite. Pure apart from the locale.
    static QString detailText(const diskcore::DiskNode& node);

private:
    ExplorerModel& m_model;
};

// Draws a row: kind symbol in the name's colour, display name and detail,
// the size, and a chevron on folders; the selected row on a faint mint.
class FolderRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kRowHeight = 54;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zizarer
