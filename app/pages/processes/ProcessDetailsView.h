// SPDX-License-Identifier: MIT
// The details presentation of the Processes page: the selected process with
// its figures (CPU, memory, its own disk reads and writes), CPU and memory history and its actions as buttons; an empty
// state when nothing is selected or the process has exited. Interface
// thread.
#pragma once

#include <QWidget>

#include "pages/processes/ProcessListView.h"

class QLabel;
class QStackedLayout;

namespace zizarer {

class RuntimeMetricTile;
class RuntimeTrendChart;
class StorageButton;

class ProcessDetailsView : public QWidget {
    Q_OBJECT

public:
    ProcessDetailsView(RuntimeModel& model, ProcessActions actions, QWidget* parent = nullptr);
    // Follows the model's selection and sample.
    void refresh();

    // The texts the page shows (tests).
    QString emptyText() const;
    bool showsProcess() const;
    StorageButton* endButton() const { return m_end; }
    QLabel* protectedNote() const { return m_protected; }
    RuntimeMetricTile* diskReadTile() const { return m_diskRead; }
    RuntimeMetricTile* diskWriteTile() const { return m_diskWrite; }

private:
    RuntimeModel& m_model;
    ProcessActions m_actions;
    QStackedLayout* m_stack;
    QLabel* m_emptyText;
    QLabel* m_icon;
    QLabel* m_name;
    QLabel* m_ids;
    RuntimeMetricTile* m_cpu;
    RuntimeMetricTile* m_memory;
    RuntimeMetricTile* m_diskRead;
    RuntimeMetricTile* m_diskWrite;
    RuntimeTrendChart* m_cpuChart;
    RuntimeTrendChart* m_memoryChart;
    QLabel* m_note;
    QLabel* m_executable;
    QLabel* m_started;
    StorageButton* m_reveal;
    StorageButton* m_end;
    StorageButton* m_force;
    QLabel* m_protected;
};

}  // namespace zizarer
