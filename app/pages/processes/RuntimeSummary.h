// SPDX-License-Identifier: MIT
// The system summary card of the Processes page: CPU, memory, swap and disk
// read and write of the latest sample. Interface thread.
#pragma once

#include <QFrame>

namespace zizarer {

class RuntimeMetricTile;
class RuntimeModel;

class RuntimeSummary : public QFrame {
    Q_OBJECT

public:
    explicit RuntimeSummary(RuntimeModel& model, QWidget* parent = nullptr);
    // Shows the model's current sample.
    void refresh();
    RuntimeMetricTile* tile(int index) const { return m_tiles[index]; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RuntimeModel& m_model;
    RuntimeMetricTile* m_tiles[5] = {};
};

}  // namespace zizarer
