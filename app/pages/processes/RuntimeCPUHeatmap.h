// SPDX-License-Identifier: MIT
// The CPU heat map presentation: up to 24 groups with the highest sampled
// peaks, one cell per history frame (newest at the right) shaded by the
// group's CPU then. The rows and their series come made from the runtime
// model's worker; a row's name opens the details of its representative.
// Interface thread.
#pragma once

#include <QWidget>
#include <vector>

#include "model/processes/RuntimeGroupList.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zizarer {

class RuntimeModel;

class RuntimeCPUCells : public QWidget {
    Q_OBJECT

public:
    static constexpr int kColumns = 120;
    static constexpr int kPitch = 23;
    static constexpr int kCellHeight = 21;

    RuntimeCPUCells(RuntimeModel& model, QWidget* parent = nullptr);
    void setRows(const std::vector<RuntimeHeatRow>* rows);

    struct Cell {
        QRectF rect;
        QColor colour;
    };
    // Every cell the canvas draws, row by row, oldest frame first.
    std::vector<Cell> cells() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RuntimeModel& m_model;
    const std::vector<RuntimeHeatRow>* m_rows = nullptr;
};

class RuntimeCPUHeatmap : public QWidget {
    Q_OBJECT

public:

    explicit RuntimeCPUHeatmap(RuntimeModel& model, QWidget* parent = nullptr);
    void refresh();

    // The groups shown, highest peak first (ties: lower PID first).
    const std::vector<RuntimeHeatRow>& rows() const;
    QString title() const;
    QString footerTime() const;
    QString legend() const;
    RuntimeCPUCells* cells() const { return m_cells; }
    const std::vector<QPushButton*>& labels() const { return m_labels; }

private:
    RuntimeModel& m_model;
    QLabel* m_title;
    QLabel* m_time;
    QLabel* m_legend;
    QVBoxLayout* m_labelColumn;
    std::vector<QPushButton*> m_labels;
    RuntimeCPUCells* m_cells;
};

}  // namespace zizarer
