// SPDX-License-Identifier: MIT
// Parallel directory readers whose finished directories one consumer takes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <latch>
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

// N reader threads ("zz.metadata") read directories, sort them, queue the
// subdirectories the walk rule accepts at once (so readers never wait for
// the consumer to hand out work), and hand the results to the single
// consumer. Each reader keeps its own queue of jobs, takes the newest one
// first and, when it runs dry, steals the older half of another reader's
// queue; a sleeping reader is woken only for work nobody else will take. A
// directory of more than kSplitEntries names is examined in parts by every
// free reader, so one huge folder does not leave the others idle at the end
// of a walk. Finished directories reach the consumer in batches (a reader
// hands its batch over when it is full, when the reader runs out of queued
// work, or, while the consumer waits, once the batch is kHandOverSeconds
// old), so one wake-up serves many folders. Back-pressure: about
// kMaximumReadyBytes of results wait for the consumer (half in the hand-over
// list, half in the list the consumer took last), plus each reader's batch;
// an empty hand-over list accepts any batch. The consumer gives consumed
// directories back (recycle()) untouched; the readers empty them, fill some
// again and release the others, so a walk allocates little once it is
// under way and the consumer never frees what a reader allocated. Only the
// consumer calls submit(), next(), recycle() and stop(); it calls next()
// only while a submitted or queued directory is outstanding, and calls none
// of them when no reader started.
class DirectoryReadPool {
public:
    static constexpr size_t kMaximumReadyBytes = 2 * 1024 * 1024;
    static constexpr size_t kSplitEntries = 2048;
    static constexpr size_t kPartEntries = 512;
    // A reader hands its finished directories over once it holds this many,
    // or its share of kBatchesBytes in memory (at least kBatchBytes): the
    // batches of all readers together stay about as large whatever their
    // number, and a lone reader does not wake the consumer every few
    // folders.
    static constexpr size_t kBatchDirectories = 32;
    static constexpr size_t kBatchBytes = 64 * 1024;
    static constexpr size_t kBatchesBytes = 512 * 1024;
    // A waiting consumer gets a batch once its first directory has waited
    // this long: a wake-up per folder would cost the readers more than the
    // folders, and the consumer catches up when the readers run dry.
    static constexpr double kHandOverSeconds = 0.002;
    // Consumed directories kept for reuse: the readers together keep about
    // twice this much storage (each at least kSpareDirectoryBytes), and a
    // directory holding more than kSpareDirectoryBytes is released instead.
    static constexpr size_t kSpareBytes = 128 * 1024;
    static constexpr size_t kSpareDirectoryBytes = 64 * 1024;

    // Starts `workers` readers (at least one), or as many as the system
    // gives threads for: workers() says how many started, 0 when none did
    // (then the pool reads nothing and the caller reads alone).
    DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                      const DirectoryReaderFactory& factory, WalkRule walksInto);
    ~DirectoryReadPool();
    DirectoryReadPool(const DirectoryReadPool&) = delete;
    DirectoryReadPool& operator=(const DirectoryReadPool&) = delete;

    // Queues one directory; returns the key its completion will carry.
    uint64_t submit(std::string path);
    // Blocks until a directory is finished and takes it; directories come
    // in the order their batches were handed over.
    CompletedDirectory next();
    // Takes back a directory next() returned once the consumer is done with
    // it, so that a reader can fill its storage again or release it. It
    // reaches the readers with the next call to next().
    void recycle(CompletedDirectory done);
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
    // One reader's own state. `jobs` is guarded by `lock` (the owner takes
    // from the back, thieves from the front); `batch` belongs to the owner.
    struct alignas(64) Worker {
        size_t index = 0;
        std::unique_ptr<DirectoryReading> reader;
        std::mutex lock;
        std::deque<Job> jobs;
        std::vector<CompletedDirectory> batch;
        size_t batchBytes = 0;
        double batchStarted = 0;  // when the batch's first directory was added
        // Consumed directories to fill again (and the storage they hold),
        // those just taken back from the consumer, path strings for new
        // jobs, and the scratch space of finish().
        std::vector<CompletedDirectory> spares;
        size_t sparesBytes = 0;
        std::vector<CompletedDirectory> returned;
        std::vector<std::string> paths;
        std::vector<Job> spawned;
        std::string childPath;
    };

    void work(Worker& self);
    // Reads one directory. Returns nothing when it was split: the reader
    // that examines the last part then finishes it.
    std::optional<CompletedDirectory> read(Worker& self, Job job);
    void examineParts(Worker& self, const std::shared_ptr<Split>& split);
    // Queues the subdirectories the walk enters and adds the directory to
    // the reader's batch, handing the batch over when it is due.
    void finish(Worker& self, CompletedDirectory done);
    // Hands the reader's batch to the consumer (waiting for room first).
    void handOver(Worker& self);
    // Empties the directories the reader took back from the consumer, keeps
    // what fits its share of spares and releases the rest.
    void keepSpares(Worker& self);
    // An empty directory result, made of a consumed one when the reader has
    // one to spare (its listing goes to the reader, its path to new jobs).
    CompletedDirectory takeSpare(Worker& self);
    bool popOwn(Worker& self, Job& job);
    bool steal(Worker& self, Job& job);
    // Sleeps until work is queued somewhere; false when the pool stops.
    bool park();
    // Queues `jobs` on `owner` (first job taken first) and wakes sleepers
    // for those its owner will not take next.
    void push(Worker& owner, std::vector<Job>& jobs, bool ownerTakesOne);
    void wake(size_t count);
    static size_t weight(const CompletedDirectory& done);

    CancellationToken m_cancellation;
    WalkRule m_walksInto;
    std::vector<std::unique_ptr<Worker>> m_workers;
    size_t m_batchBytes = kBatchBytes;  // each reader's share of kBatchesBytes
    std::vector<std::thread> m_threads;
    // Opened once the readers that could start are known.
    std::latch m_counted{1};
    std::atomic<uint64_t> m_nextKey{1};

    // Jobs queued on all readers together; readers sleep only while it is 0.
    std::atomic<size_t> m_queued{0};
    std::atomic<size_t> m_sleepers{0};
    std::atomic<bool> m_stoppingJobs{false};
    std::mutex m_parkLock;
    std::condition_variable m_workAvailable;

    // Batches handed over. The consumer sleeps when none is ready and takes
    // the whole list at once; readers held back by the bound are woken when
    // it does.
    std::mutex m_readyLock;
    std::condition_variable m_completionsAvailable;
    std::condition_variable m_roomAvailable;
    std::vector<CompletedDirectory> m_ready;
    size_t m_readyBytes = 0;
    // Consumed directories waiting for a reader to empty them (guarded by
    // m_readyLock).
    std::vector<CompletedDirectory> m_consumed;
    size_t m_blockedWorkers = 0;
    std::atomic<bool> m_consumerWaiting{false};
    bool m_stoppingResults = false;

    // The consumer's own: the list it took last and how far it got.
    std::vector<CompletedDirectory> m_taken;
    size_t m_nextTaken = 0;
    // Recycled directories not yet passed to the shared list.
    std::vector<CompletedDirectory> m_returned;

    bool m_stopped = false;
};

}  // namespace diskcore
