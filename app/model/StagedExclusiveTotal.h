// SPDX-License-Identifier: MIT
// The staged list's exclusive total, measured on the session's workers and
// published with the revision of the list it belongs to.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/BackgroundJobs.h"

namespace diskcore {
class StorageAllocationIndex;
struct ScanResult;
}  // namespace diskcore

namespace zizarer {

class ExplorerModel;

// Measures what the staged list holds exclusively (the allocation index's
// walk of the whole selection, whose cost grows with the list) off the
// interface thread: at most ten times a second while the list keeps
// changing, the newest list once the running measurement ends; an outcome
// of an older measurement never replaces a newer one. The reader calls
// follow() when the model's scan, index or staged list changed and shows
// total() when measured() is emitted. Interface thread.
class StagedExclusiveTotal : public QObject {
    Q_OBJECT

public:
    // The exclusive total of the list at `revision` (of the scan and index
    // it was measured with): `count` items, `bytes` nullopt when it could
    // not be measured (no index, a size unknown, the measurement failed).
    struct Total {
        const diskcore::ScanResult* scan = nullptr;
        const diskcore::StorageAllocationIndex* index = nullptr;
        std::uint64_t revision = 0;
        size_t count = 0;
        std::optional<int64_t> bytes;

        bool sameList(const Total& other) const {
            return scan == other.scan && index == other.index && revision == other.revision;
        }
    };

    explicit StagedExclusiveTotal(ExplorerModel& model, QObject* parent = nullptr);

    // Follows the model's current list. With `atOnce` (tests and
    // screenshots), or without an allocation index (the total is unknown
    // then, at no cost), the total is set here and now and measured() is
    // emitted before this returns; otherwise a measurement is started or
    // paced. A new scan forgets the last total; with nothing staged, nothing
    // is measured.
    void follow(bool atOnce);

    // The last total set, of the current scan; nullopt before the first one
    // of this scan. May be of an older list while pending().
    const std::optional<Total>& total() const { return m_total; }
    // True while a measurement runs or waits for its turn.
    bool pending() const { return m_running || m_pace.isActive(); }

signals:
    // total() changed.
    void measured();

private:
    Total current() const;
    // Ends the running or paced measurement; its outcome is dropped.
    void dropRunning();
    void start();

    ExplorerModel& m_model;
    // The scan the total belongs to.
    std::weak_ptr<const diskcore::ScanResult> m_scan;
    std::optional<Total> m_total;
    JobHandle m_job;
    // Counts the measurements started: an outcome of an earlier one is
    // dropped.
    std::uint64_t m_measurement = 0;
    bool m_running = false;
    QTimer m_pace;
    QElapsedTimer m_started;
};

}  // namespace zizarer
