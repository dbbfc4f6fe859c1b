// SPDX-License-Identifier: MIT
// Parallel directory readers whose finished directories one consumer takes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/EntryMetadata.h"

namespace diskcore {

// A directory waiting to be read: its node id, path, and the id of the
// root's child under which it lies (absent for the root itself).
struct ScanDirectory {
    int64_t id = 0;
    std::string path;
    std::optional<int64_t> owner;
};

// A directory read by the pool: its entries, sorted by name, or the error of
// the read (an EngineError, or CancelledError).
struct CompletedDirectory {
    ScanDirectory directory;
    std::vector<EntryMetadata> entries;
    std::exception_ptr error;
};

// N reader threads ("zz.metadata") take jobs last-in-first-out, read and sort
// them, and park the results for the single consumer. Back-pressure: at most
// 2 × N finished directories and about 4 MiB of entries wait; an empty ready
// list accepts any result. Only the consumer calls submit(), next() and
// stop(); it calls next() only while a submitted directory is outstanding.
class DirectoryReadPool {
public:
    static constexpr size_t kMaximumReadyBytes = 4 * 1024 * 1024;

    DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                      const DirectoryReaderFactory& factory);
    ~DirectoryReadPool();
    DirectoryReadPool(const DirectoryReadPool&) = delete;
    DirectoryReadPool& operator=(const DirectoryReadPool&) = delete;

    // Queues the directories (taken from the end: the last given is read
    // first).
    void submit(std::vector<ScanDirectory> directories);
    // Blocks until a directory is finished and takes the most recent one.
    CompletedDirectory next();
    // Drops queued jobs and results, wakes every worker and waits until all
    // have ended. Further calls do nothing.
    void stop();

    int workers() const { return static_cast<int>(m_threads.size()); }

private:
    void work(DirectoryReading& reader);
    std::optional<ScanDirectory> pop();
    static size_t weight(const CompletedDirectory& done);

    CancellationToken m_cancellation;
    std::vector<std::unique_ptr<DirectoryReading>> m_readers;
    std::vector<std::thread> m_threads;
    size_t m_maximumReady;

    std::mutex m_jobLock;
    std::vector<ScanDirectory> m_jobs;
    bool m_stoppingJobs = false;
    std::counting_semaphore<> m_jobsAvailable{0};

    std::mutex m_readyLock;
    std::condition_variable m_readyCondition;
    std::vector<CompletedDirectory> m_ready;
    size_t m_readyBytes = 0;
    bool m_stoppingResults = false;
    std::counting_semaphore<> m_completionsAvailable{0};

    bool m_stopped = false;
};

}  // namespace diskcore
