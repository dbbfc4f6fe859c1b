// SPDX-License-Identifier: MIT
// The descriptor walk behind RemovalMeasurement::measure.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "diskcore/cleanup/LiveRemovalAccumulator.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/scan/FolderExclusions.h"

namespace diskcore {

// One run over the measured roots. Root checks run in root order on the
// caller's thread; the folders below them are read by the caller and
// `workers` - 1 helper threads, each folder through the descriptor its parent
// opened and verified. Facts reach the one accumulator in batches under a
// lock; the counters are atomic.
class MeasurementWalk {
public:
    MeasurementWalk(const std::vector<std::string>& roots, const FolderExclusions& excluded,
                    int64_t maximumEntries, const CancellationToken& cancel, int workers);

    // Walks every root. Throws what the walk throws (entry limit, accumulator
    // refusals, cancellation).
    void run();

    const std::vector<std::string>& kinds() const { return m_kinds; }
    const std::vector<std::string>& missing() const { return m_missing; }
    int64_t skipped() const { return m_skipped.load(); }
    bool cloneMetadata() const { return m_cloneMetadata.load(); }
    LiveRemovalAccumulator& accumulator() { return m_accumulator; }

private:
    struct Folder {
        UniqueFd fd;
        std::string path;
        uint64_t device = 0;
        int64_t owner = 0;
        int depth = 0;
        bool canShare = false;
    };
    class Batch;

    void measureRoot(size_t index);
    void workerLoop();
    void readFolder(Folder folder, Batch& batch);
    void handOff(Folder folder, Batch& batch);
    void countEntry();
    void skip() { m_skipped.fetch_add(1, std::memory_order_relaxed); }
    void fail(std::exception_ptr error);

    const std::vector<std::string>& m_roots;
    const FolderExclusions& m_excluded;
    const int64_t m_maximumEntries;
    const CancellationToken& m_cancel;
    const int m_workers;

    std::vector<std::string> m_kinds;
    std::vector<std::string> m_missing;
    std::atomic<int64_t> m_seen{0};
    std::atomic<int64_t> m_skipped{0};
    std::atomic<bool> m_cloneMetadata{false};

    std::mutex m_accumulatorMutex;
    LiveRemovalAccumulator m_accumulator;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<Folder> m_queue;
    int m_busy = 0;
    bool m_closed = false;  // no more roots will be queued
    std::atomic<bool> m_stop{false};
    std::exception_ptr m_error;
};

}  // namespace diskcore
