// SPDX-License-Identifier: MIT
// Parallel directory readers whose finished directories one consumer takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/EntryMetadata.h"

namespace diskcore {

// A directory the scan walks: its node id, path, and the id of the root's
// child under which it lies (absent for the root itself).
struct ScanDirectory {
    int64_t id = 0;
    std::string path;
    std::optional<int64_t> owner;
};

// A directory read by the pool: its entries sorted by name, or the error of
// the read (an EngineError, or CancelledError), and the subdirectories the
// reader queued at once because the scan will walk into them.
struct CompletedDirectory {
    uint64_t key = 0;
    std::string path;
    DirectoryListing listing;
    std::exception_ptr error;
    // (index in `listing.entries`, key of the queued read), in entry order.
    std::vector<std::pair<uint32_t, uint64_t>> children;
};

// Whether the scan walks into the directory entry `entry` at `childPath`.
// Called on reader threads: it must only read state that does not change
// while the pool runs.
using WalkRule = std::function<bool(std::string_view childPath, const EntryMetadata& entry)>;

// N reader threads ("zz.metadata") take directories last-in-first-out, read
// and sort them, queue the subdirectories the walk rule accepts at once (so
// readers never wait for the consumer to hand out work), and park the
// results for the single consumer. A directory of more than
// kSplitEntries names is examined in parts by every free reader, so one
// huge folder does not leave the others idle at the end of a walk. Back-pressure: at most 2 × N finished
// directories and about 4 MiB of entries wait; an empty ready list accepts
// any result. Only the consumer calls submit(), next() and stop(); it calls
// next() only while a submitted or queued directory is outstanding.
class DirectoryReadPool {
public:
    static constexpr size_t kMaximumReadyBytes = 4 * 1024 * 1024;
    static constexpr size_t kSplitEntries = 2048;
    static constexpr size_t kPartEntries = 512;

    DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                      const DirectoryReaderFactory& factory, WalkRule walksInto);
    ~DirectoryReadPool();
    DirectoryReadPool(const DirectoryReadPool&) = delete;
    DirectoryReadPool& operator=(const DirectoryReadPool&) = delete;

    // Queues one directory; returns the key its completion will carry.
    uint64_t submit(std::string path);
    // Blocks until a directory is finished and takes the most recent one.
    CompletedDirectory next();
    // Drops queued jobs and results, wakes every worker and waits until all
    // have ended. Further calls do nothing.
    void stop();

    int workers() const { return static_cast<int>(m_threads.size()); }

private:
    struct Split;
    // A directory to read, or (with `split`) a share of the examination of a
    // very large directory that another reader listed.
    struct Job {
        uint64_t key;
        std::string path;
        std::shared_ptr<Split> split;
    };

    void work(DirectoryReading& reader);
    // Reads one directory. Returns nothing when it was split: the reader
    // that examines the last part then finishes it.
    std::optional<CompletedDirectory> read(DirectoryReading& reader, Job job);
    void examineParts(DirectoryReading& reader, const std::shared_ptr<Split>& split);
    // Queues the subdirectories the walk enters and hands the directory to
    // the consumer (waiting for room first).
    void finish(CompletedDirectory done);
    std::optional<Job> pop();
    void push(std::vector<Job>& jobs);
    static size_t weight(const CompletedDirectory& done);

    CancellationToken m_cancellation;
    WalkRule m_walksInto;
    std::vector<std::unique_ptr<DirectoryReading>> m_readers;
    std::vector<std::thread> m_threads;
    size_t m_maximumReady;
    std::atomic<uint64_t> m_nextKey{1};

    // Jobs. Workers sleep only when the list is empty; a push wakes only as
    // many sleepers as it brings jobs.
    std::mutex m_jobLock;
    std::condition_variable m_jobsAvailable;
    std::vector<Job> m_jobs;
    size_t m_idleWorkers = 0;
    bool m_stoppingJobs = false;

    // Finished directories. The consumer spins briefly, then sleeps, when
    // none is ready; workers held back by the bounds are woken once half
    // the room is free.
    std::mutex m_readyLock;
    std::condition_variable m_completionsAvailable;
    std::condition_variable m_roomAvailable;
    std::vector<CompletedDirectory> m_ready;
    std::atomic<size_t> m_readyCount{0};  // m_ready.size(), readable without the lock
    size_t m_readyBytes = 0;
    size_t m_blockedWorkers = 0;
    bool m_consumerWaiting = false;
    bool m_stoppingResults = false;

    bool m_stopped = false;
    bool m_consumerSpins = false;
};

}  // namespace diskcore
