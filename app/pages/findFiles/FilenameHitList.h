// SPDX-License-Identifier: MIT
// The result list of the Find Files page: one painted row per hit.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/findFiles/FilenameSearchReply.h"

namespace zizarer {

// The rows of the usable hits of one scan (a hit outside the scan gets no
// row). Display: the name; tool tip: the full path; accessible text: name,
// location and size. Interface thread.
class FilenameHitListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { NodeRole = Qt::UserRole + 1, LocationRole, SizeRole, SymbolRole };

    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows (one reset).
    void setHits(diskcore::SharedScan scan, const std::vector<FilenameSearchHit>& hits, bool allocated);
    int64_t nodeAt(int row) const { return m_rows.at(static_cast<size_t>(row)).id; }
    const diskcore::SharedScan& scan() const { return m_scan; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        int64_t id = 0;
        QString name;
        QString path;
        QString location;
        QString size;
        QString symbol;
    };
    diskcore::SharedScan m_scan;
    std::vector<Row> m_rows;
};

// Paints a row: the kind's symbol tinted by name, the name in medium weight
// above its location, the size, and the actions symbol at the trailing edge.
class FilenameHitDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowHeight = 62;
    static constexpr int kActionsWidth = 34;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The actions symbol's area in a row of `rect`.
    static QRect actionsRect(const QRect& rect);
};

// The list: its rows' actions open on a click of the actions symbol, a
// right click, or the menu key / Return on the current row.
class FilenameHitListView : public QListView {
    Q_OBJECT

public:
    explicit FilenameHitListView(QWidget* parent = nullptr);

signals:
    void actionsRequested(int row, const QPoint& globalPosition);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace zizarer
