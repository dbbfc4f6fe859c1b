// SPDX-License-Identifier: MIT
#include "model/dashboard/TrashInventoryModel.h"

#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/FreedOffThread.h"
#include "model/dashboard/DashboardModule.h"

namespace zizarer {

// Measures the Trash on a worker and publishes the outcome through signals. `refresh` cancels the
// old job, raises `m_generation`, clears the shown state and starts a job that measures, sorts and
// sums. Its completion handler then stores the report and total together, or the failure. The
// generation is what ties an outcome to its request: `refresh` and `cancel` both raise it, so
// older outcomes no longer match.
TrashInventoryModel::Measure TrashInventoryModel::standardMeasure() {
    return [](const std::vector<std::string>& excluded, const diskcore::CancellationToken& token) {
        return diskcore::TrashInventory::measure(
            diskcore::TrashInventoryOptions::standard(excluded), token);
    };
}

TrashInventoryModel::TrashInventoryModel(Measure measure, QObject* parent)
    : QObject(parent), m_measure(std::move(measure)), m_jobs(this, 2) {}

// Cancelling first lets a measurement that polls its token stop early, which shortens the wait in
// `shutdown`.
TrashInventoryModel::~TrashInventoryModel() {
    m_task.cancel();
    m_jobs.shutdown();
}

void TrashInventoryModel::refresh(std::vector<std::string> excludedFolders) {
    m_task.cancel();
    const uint64_t generation = ++m_generation;
    setLoading(true);
    setError(std::nullopt);
    setReport(nullptr, 0);
    m_task = m_jobs.run(
        [measure = m_measure, excluded = std::move(excludedFolders)](
            const diskcore::CancellationToken& token) {
            diskcore::TrashInventoryReport report = measure(excluded, token);
            // Ordered and summed here, off the interface thread, once per
            // measurement: both take a pass over every item.
            std::stable_sort(report.items.begin(), report.items.end(),
                             [](const diskcore::TrashItem& a, const diskcore::TrashItem& b) {
                                 return a.allocatedBytes > b.allocatedBytes;
                             });
            const int64_t total = report.allocatedBytes();
            // The report of a large Trash takes a while to free: whoever lets
            // go of it last on the interface thread has it freed on a worker.
            return Measured{Report(makeFreedOffInterfaceThread(std::move(report))), total};
        },
        [this, generation](JobOutcome<Measured>& outcome) {
            // Leaves the loading flag alone, as whoever cancelled has already set it.
            if (outcome.cancelled) {
                return;
            }
            if (outcome.value) {
                setReport(std::move(outcome.value->report), outcome.value->allocatedBytes);
            } else {
                m_measurement.fail(lcDashboard, outcome.errorMessage());
                emit errorChanged();
            }
            // Checked again because a slot connected to the signals above may call `refresh`
            // directly. The loading flag then belongs to the newer request and must stay on.
            if (generation == m_generation) {
                setLoading(false);
            }
        },
        [this, generation] { return generation == m_generation; });
}

void TrashInventoryModel::cancel() {
    m_task.cancel();
    // Cancelling alone can't stop a job that has already finished; the raised generation makes its
    // waiting outcome stale.
    ++m_generation;
    setLoading(false);
}

const std::vector<diskcore::TrashItem>& TrashInventoryModel::items() const {
    static const std::vector<diskcore::TrashItem> kNone;
    return m_measurement.value ? m_measurement.value->items : kNone;
}

int64_t TrashInventoryModel::allocatedBytes() const {
    // Tests the report first, so a total is never given without the report it was summed from.
    return m_measurement.value ? m_allocatedBytes : 0;
}

int64_t TrashInventoryModel::skipped() const {
    return m_measurement.value ? m_measurement.value->skipped : 0;
}

std::string TrashInventoryModel::sizeLabel() const {
    // Loading comes first, then a missing report, where an error decides between failed and not
    // measured.
    if (m_measurement.loading) {
        return "Measuring…";
    }
    if (!m_measurement.value) {
        return m_measurement.error ? "Size unavailable" : "Not measured";
    }
    std::string label = diskcore::DiskFormat::bytes(allocatedBytes());
    if (m_measurement.value->skipped > 0) {
        label += " · partial";
    }
    return label;
}

void TrashInventoryModel::setLoading(bool loading) {
    m_measurement.loading = loading;
    emit loadingChanged();
}

void TrashInventoryModel::setError(std::optional<std::string> error) {
    m_measurement.error = std::move(error);
    emit errorChanged();
}

void TrashInventoryModel::setReport(Report report, int64_t allocatedBytes) {
    m_measurement.value = std::move(report);
    m_allocatedBytes = allocatedBytes;
    emit reportChanged();
}

}  // namespace zizarer
