// SPDX-License-Identifier: MIT
// The memory map presentation: each visible group with resident memory as
// a tile whose area follows its memory, the largest 80 named and the rest
// in one "Other processes" tile. Clicking a named tile opens the details of
// its representative. Interface thread.
#pragma once

#include <QWidget>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "model/processes/RuntimeTreemap.h"

class QLabel;

namespace zizarer {

class RuntimeModel;

// The tiles' canvas: one paint pass, tooltips and clicks by position, the
// keyboard moving between named tiles.
class RuntimeMemoryCanvas : public QWidget {
    Q_OBJECT

public:

    explicit RuntimeMemoryCanvas(RuntimeModel& model, QWidget* parent = nullptr);
    // Takes the model's groups (those with resident memory, largest first).
    void refresh();

    // The groups drawn as named tiles, in tile order, and the rectangles of
    // every tile (the last is "Other processes" when there are more than
    // `RuntimeModel::kMemoryTiles` groups) for the canvas's current size.
    const std::vector<diskcore::RuntimeProcessGroup>& groups() const { return m_groups; }
    std::vector<RuntimeRect> tiles() const;
    bool hasOther() const { return m_otherBytes > 0; }
    // The tile under `point`, or -1.
    int tileAt(const QPointF& point) const;
    // Opens the details of named tile `index`.
    void open(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    RuntimeModel& m_model;
    std::vector<diskcore::RuntimeProcessGroup> m_groups;
    double m_otherBytes = 0;
    int m_focusTile = 0;
};

class RuntimeMemoryMap : public QWidget {
    Q_OBJECT

public:
    explicit RuntimeMemoryMap(RuntimeModel& model, QWidget* parent = nullptr);
    void refresh();
    RuntimeMemoryCanvas* canvas() const { return m_canvas; }

private:
    RuntimeMemoryCanvas* m_canvas;
    QLabel* m_empty;
};

}  // namespace zizarer
