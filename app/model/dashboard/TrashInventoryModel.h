// SPDX-License-Identifier: MIT
// The measurement of the user's Trash that a page shows: its items, total,
// size label and failure sentence. Measures, never changes, the Trash.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/trash/TrashInventory.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"

namespace zizarer {

// Each page that shows the Trash owns one. Interface thread only: every
// member is called there, and the outcome of a measurement comes back there.
//
// States: new (nothing measured, "Not measured"), measuring ("Measuring…"),
// measured (report present), failed (error present, "Size unavailable") and
// cancelled ("Not measured"). `refresh` moves every state to measuring and
// clears the report and the error; only the newest request publishes.
// Destroying the model cancels its measurement and waits for it.
class TrashInventoryModel : public QObject {
    Q_OBJECT
public:
    // Measures with the owner's excluded folders; runs on a worker, polls
    // the token, throws EngineError with the sentence to show.
    using Measure = std::function<diskcore::TrashInventoryReport(
        const std::vector<std::string>& excludedFolders, const diskcore::CancellationToken&)>;
    using Report = std::shared_ptr<const diskcore::TrashInventoryReport>;

    // The user's Trash on every local volume (TrashInventory::measure with
    // the standard options).
    static Measure standardMeasure();

    explicit TrashInventoryModel(Measure measure = standardMeasure(), QObject* parent = nullptr);
    ~TrashInventoryModel() override;

    // Starts a new measurement, abandoning a running one. Returns at once.
    void refresh(std::vector<std::string> excludedFolders);
    // Abandons the running measurement; the report and error stay.
    void cancel();

    // The last successful measurement; null before one, from the start of
    // every refresh and after a failure. Its items are ordered largest
    // allocated size first (ties keep the Trash's order).
    const Report& report() const { return m_measurement.value; }
    bool loading() const { return m_measurement.loading; }
    const std::optional<std::string>& error() const { return m_measurement.error; }

    // The report's items (empty without one), largest first.
    const std::vector<diskcore::TrashItem>& items() const;
    // Their allocated bytes, saturating (summed once, on the worker); 0
    // without a report.
    int64_t allocatedBytes() const;
    // Entries the measurement skipped; 0 without a report.
    int64_t skipped() const;
    // "Measuring…", "Size unavailable", "Not measured", or the byte text of
    // allocatedBytes with " · partial" when something was skipped.
    std::string sizeLabel() const;

    // Waits (processing nothing) until no measurement runs; its outcome is
    // then queued for the interface thread. For tests and tools.
    void waitForIdle() { m_jobs.waitForIdle(); }

signals:
    void reportChanged();
    void loadingChanged();
    void errorChanged();

private:
    // A measurement as it comes back from the worker.
    struct Measured {
        Report report;
        int64_t allocatedBytes = 0;
    };

    void setLoading(bool loading);
    void setError(std::optional<std::string> error);
    void setReport(Report report, int64_t allocatedBytes);

    Measure m_measure;
    Loadable<Report> m_measurement;
    int64_t m_allocatedBytes = 0;  // the report's
    JobHandle m_task;
    uint64_t m_generation = 0;
    BackgroundJobs m_jobs;
};

}  // namespace zizarer
