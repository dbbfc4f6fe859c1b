// SPDX-License-Identifier: MIT
// The Trash records of a cleanup run's Trash-bound items, written ahead of
// their moves on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "diskcore/trash/TrashMover.h"

namespace zizarer {

// Announces a run's items to the Trash (TrashMover::prepare) a batch at a
// time, in run order, so that one sync makes a whole batch of records
// durable, and keeps preparing while the moves are less than a few thousand
// items behind, so that the syncs overlap with the checks and moves instead
// of holding them up. Two threads take the batches in turn: while one waits
// for its sync (which waits for whatever else is dirty on the file system),
// the other writes the next batch; when the system gives no thread, each
// move that finds its item unprepared writes the batch from there itself. A
// move waits until the batch holding its item is ready: every record is
// durable before its item moves. Items the moves skip over (kept by their
// checks) are left behind rather than prepared. `before` may be called from
// any thread, one move at a time.
class TrashRecordsAhead {
public:
    // The first batch is small, so a short run waits little; each next one
    // is four times as large, so a long run syncs rarely.
    static constexpr size_t kFirstBatch = 64;
    static constexpr size_t kLargestBatch = 4096;
    // How far the records run ahead of the moves, in items: two of the
    // largest batches (a record serves its move for 10 seconds).
    static constexpr size_t kAhead = 2 * kLargestBatch;

    // `paths` in run order. Starts preparing at once.
    TrashRecordsAhead(diskcore::TrashMover& trash, std::vector<std::string> paths);
    ~TrashRecordsAhead();
    TrashRecordsAhead(const TrashRecordsAhead&) = delete;
    TrashRecordsAhead& operator=(const TrashRecordsAhead&) = delete;

    // Right before the move of `path`: returns once its record is ready,
    // at once for a path that was not announced.
    void before(const std::string& path);

    // Stops preparing, once the batch being prepared is ready, and waits for
    // the thread: the run's end does this before the Trash releases what no
    // move used.
    void settle();

private:
    void prepareWhileWanted();
    // Prepares the batch from m_next (the lock held on entry and on return,
    // let go meanwhile).
    void prepareNextBatch(std::unique_lock<std::mutex>& lock);

    diskcore::TrashMover& m_trash;
    std::vector<std::string> m_paths;
    std::unordered_map<std::string, size_t> m_positions;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_ready;   // by position
    size_t m_next = 0;           // the first position not prepared nor being prepared
    size_t m_wanted = kAhead;    // prepare up to this position
    size_t m_batch = kFirstBatch;
    bool m_stopping = false;
    std::thread m_threads[2];
    int m_threadCount = 0;       // of those, the ones that started
};

}  // namespace zizarer
