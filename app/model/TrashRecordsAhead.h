// SPDX-License-Identifier: MIT
// The Trash records of a cleanup run's Trash-bound items, written ahead of
// their moves on a thread of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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
    // How far the records run ahead of the moves, in items: at most two of
    // the largest batches, and no more than the moves, at the pace they
    // keep, reach in kAheadSeconds (a record serves its move for
    // FreedesktopTrash::kPreparedAge, 10 seconds; one older than that is
    // thrown away and the move writes and syncs a record of its own), and
    // never fewer than the first two batches, which go before the pace is
    // known (a pace of under about 30 moves a second outruns the age).
    static constexpr size_t kAhead = 2 * kLargestBatch;
    static constexpr double kAheadSeconds = 2.0;
    static constexpr size_t kFirstAhead = 5 * kFirstBatch;

    // `paths` in run order. Starts preparing at once.
    TrashRecordsAhead(diskcore::TrashMover& trash, std::vector<std::string> paths);
    // `count` paths in run order, the one at each position as `pathAt` makes
    // it (any thread; a long run keeps no list of its paths, only a hash of
    // each to find its position). Starts preparing at once.
    // `clock` gives the seconds the moves' pace is measured in.
    using PathAt = std::function<std::string(size_t)>;
    using Clock = std::function<double()>;
    TrashRecordsAhead(diskcore::TrashMover& trash, size_t count, PathAt pathAt, Clock clock = {});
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
    TrashRecordsAhead(diskcore::TrashMover& trash, const std::shared_ptr<const std::vector<std::string>>& paths);
    void prepareWhileWanted();
    // Prepares the batch from m_next (the lock held on entry and on return,
    // let go meanwhile).
    void prepareNextBatch(std::unique_lock<std::mutex>& lock);

    // The position of `path`, if it is one of the run's.
    std::optional<size_t> positionOf(const std::string& path) const;
    // Notes that the moves reached `at` and sets how far ahead the records
    // go (the lock held).
    void notePace(size_t at);

    diskcore::TrashMover& m_trash;
    size_t m_count = 0;
    PathAt m_pathAt;
    Clock m_clock;
    // (hash of the path, position), sorted: a path's position is among the
    // entries of its hash.
    std::vector<std::pair<size_t, size_t>> m_positions;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<bool> m_ready;   // by position
    size_t m_next = 0;           // the first position not prepared nor being prepared
    size_t m_ahead = kFirstAhead;  // how far ahead of the moves to prepare
    size_t m_wanted = kFirstAhead; // prepare up to this position
    size_t m_batch = kFirstBatch;
    std::optional<std::pair<size_t, double>> m_paceFrom;  // a move's position and time
    bool m_stopping = false;
    std::thread m_threads[2];
    int m_threadCount = 0;       // of those, the ones that started
};

}  // namespace zizarer
