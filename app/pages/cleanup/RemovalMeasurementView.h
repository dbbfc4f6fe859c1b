// SPDX-License-Identifier: MIT
// The live measurement of what removing the staged items together would
// release, measured on the disk (hard links once, clones, what other names
// keep alive) before anything is removed.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/cleanup/LiveRemovalReport.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;
class StorageButton;

// Measures the items `ids` of `scan` together when the owner asks (at most
// kMaximumIDs at once), off the interface thread, holding the model busy
// meanwhile; a panel that is destroyed cancels its measurement. Interface
// thread.
class RemovalMeasurementView : public QWidget {
    Q_OBJECT

public:
    static constexpr size_t kMaximumIDs = 20;
    static constexpr int64_t kMaximumEntries = 5'000'000;

    RemovalMeasurementView(FeatureHost& model, diskcore::SharedScan scan, std::vector<int64_t> ids,
                           QWidget* parent = nullptr);
    ~RemovalMeasurementView() override;

    // Measures `ids` of `scan` from now on: a measurement of another
    // selection is cancelled and its report dropped; the same selection
    // keeps both. A selection of more than kMaximumIDs items may pass its
    // first kMaximumIDs + 1 only: nothing more of it is read.
    void setSelection(diskcore::SharedScan scan, std::vector<int64_t> ids);
    // Starts a measurement; nothing while the model or Easy Move is busy,
    // one runs, or the ids are not 1…20 nodes of the scan.
    void measure();
    void cancelMeasurement();
    // Shows `report` as a finished measurement (screenshots and tests).
    void showReport(diskcore::LiveRemovalReport report);

    bool running() const { return m_running; }
    const std::optional<diskcore::LiveRemovalReport>& report() const { return m_report; }
    const std::optional<std::string>& error() const { return m_error; }
    StorageButton* measureButton() const { return m_measure; }

private:
    void refresh();

    FeatureHost& m_model;
    diskcore::SharedScan m_scan;
    std::vector<int64_t> m_ids;
    std::optional<diskcore::LiveRemovalReport> m_report;
    std::optional<std::string> m_error;
    bool m_running = false;
    std::optional<diskcore::CancellationToken> m_token;
    // Counts the measurements started: an outcome of an earlier one is
    // dropped.
    uint64_t m_measurement = 0;

    StorageButton* m_measure = nullptr;
    QProgressBar* m_spinner = nullptr;
    StorageButton* m_cancel = nullptr;
    QLabel* m_limitNote = nullptr;
    QWidget* m_reportBlock = nullptr;
    QLabel* m_measuredAt = nullptr;
    QLabel* m_frees = nullptr;
    QLabel* m_held = nullptr;
    QLabel* m_uncertain = nullptr;
    QLabel* m_partial = nullptr;
    QLabel* m_warning = nullptr;
    QLabel* m_errorLabel = nullptr;
};

}  // namespace zizarer
