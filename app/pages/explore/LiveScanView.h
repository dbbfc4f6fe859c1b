// SPDX-License-Identifier: MIT
// The page shown in place of the storage explorer while a scan runs: what
// the scan has found so far, the start-up disk, the process's metadata I/O
// and memory, and the largest top-level locations with their bars.
#pragma once

#include <QWidget>
#include <vector>

#include "diskcore/scan/ScanProgress.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;

// Redraws on every published progress report, start-up capacity and peak
// memory; starts no work. Interface thread.
class LiveScanView : public QWidget {
    Q_OBJECT

public:
    explicit LiveScanView(ExplorerModel& model, QWidget* parent = nullptr);

    // The bar widths of `locations` within `width`: the first entry's bytes
    // (at least 1) is the reference. Pure.
    static std::vector<double> barWidths(const std::vector<diskcore::ScanLiveLocation>& locations, double width);

    QLabel* headline() const { return m_headline; }

private:
    void refresh();

    ExplorerModel& m_model;
    QLabel* m_headline = nullptr;
    QLabel* m_caption = nullptr;
    QLabel* m_partial = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_files = nullptr;
    QLabel* m_rate = nullptr;
    QLabel* m_io = nullptr;
    QLabel* m_peak = nullptr;
    QLabel* m_reading = nullptr;
    QWidget* m_locations = nullptr;
    QLabel* m_skipped = nullptr;
};

}  // namespace zizarer
