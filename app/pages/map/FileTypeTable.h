// SPDX-License-Identifier: MIT
// The File Types content of the storage map: one row per file type with a
// bar proportional to its bytes; a click selects the type's largest file.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "diskcore/scan/DiskNode.h"

class QMenu;

namespace zizarer {

class ExplorerModel;
class FileTypesModel;

// Reads the file types' rows on refresh(); a click selects the row's
// largest file, a right click opens that file's item menu. With the
// keyboard focus here the arrows step through the rows' largest files and
// the explorer's item keys (the Menu key, Shift+F10, Return, Delete) act on
// the selection, whose row is outlined (ExplorerInput). Interface thread.
class FileTypeTable : public QWidget {
    Q_OBJECT

public:
    FileTypeTable(ExplorerModel& model, FileTypesModel& types, QWidget* parent = nullptr);
    void refresh();
    // The bar width of a row of `bytes` in a strip `width` wide when the
    // largest row holds `maxBytes` (at least 2 points).
    static double barWidth(int64_t bytes, int64_t maxBytes, double width);

    QSize sizeHint() const override;
    // The row whose largest file is node `id`, or -1.
    int rowOf(int64_t id) const;
    // The item menu of the largest file of `row` (the caller owns it); null
    // for a row without one, without a scan or for an id outside the scan.
    QMenu* menuForRow(int row, QWidget* parent) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    int rowAt(QPointF point) const;
    const diskcore::DiskNode* largestNode(int row) const;
    // The rows' largest files in row order, for the arrow keys.
    const std::vector<diskcore::DiskNode>& largestFiles();

    ExplorerModel& m_model;
    FileTypesModel& m_types;
    std::vector<diskcore::DiskNode> m_largestFiles;
    static constexpr int kRow = 46;
};

}  // namespace zizarer
