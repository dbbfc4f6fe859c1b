// SPDX-License-Identifier: MIT
// The rows of the focused folder's items: a list model over the explorer
// model's `visible` list, read in place (a folder of a million items is
// never copied), and the delegate that draws a row.
#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace diskcore {
struct DiskNode;
}

namespace zizarer {

class ExplorerModel;

class FolderListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NodeIdRole = Qt::UserRole + 1, DetailRole, SizeRole, IsDirectoryRole, NameRole, RawNameRole };

    explicit FolderListModel(ExplorerModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The node of `row`, or null outside the list.
    const diskcore::DiskNode* node(int row) const;
    // The row of node `id`, or -1.
    int rowOf(int64_t id) const;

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
