// SPDX-License-Identifier: MIT
#include "model/TrashRecordsAhead.h"

#include <algorithm>
#include <memory>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Threads.h"

namespace zizarer {

namespace {

// Prepares Trash records in batches on up to two threads while the moves follow behind. Each move
// calls before(), which finds the path's position, updates the pace, raises m_wanted and waits for
// that position in m_ready. The threads sleep until m_next falls below m_wanted, then claim and
// prepare a batch. One mutex guards this shared progress, and one condition variable wakes both
// sides. settle() ends the threads and must run before the members they use go away.
TrashRecordsAhead::PathAt listed(std::shared_ptr<const std::vector<std::string>> paths) {
    return [paths = std::move(paths)](size_t at) { return (*paths)[at]; };
}

}  // namespace

TrashRecordsAhead::TrashRecordsAhead(diskcore::TrashMover& trash, std::vector<std::string> paths)
    : TrashRecordsAhead(trash, std::make_shared<const std::vector<std::string>>(std::move(paths))) {}

TrashRecordsAhead::TrashRecordsAhead(diskcore::TrashMover& trash,
                                     const std::shared_ptr<const std::vector<std::string>>& paths)
    : TrashRecordsAhead(trash, paths->size(), listed(paths)) {}

TrashRecordsAhead::TrashRecordsAhead(diskcore::TrashMover& trash, size_t count, PathAt pathAt, Clock clock)
    : m_trash(trash),
      m_count(count),
      m_pathAt(std::move(pathAt)),
      m_clock(clock ? std::move(clock) : Clock(diskcore::monotonicSeconds)),
      m_ready(count, false) {
    m_positions.reserve(m_count);
    const std::hash<std::string> hash;
    for (size_t at = 0; at < m_count; ++at) {
        m_positions.emplace_back(hash(m_pathAt(at)), at);
    }
    // Sorted before the threads start and not changed afterwards, so positionOf() reads it without
    // the lock.
    std::sort(m_positions.begin(), m_positions.end());
    for (auto& thread : m_threads) {
        if (auto started = diskcore::tryStartThread("zz.trashahead", [this] { prepareWhileWanted(); })) {
            thread = std::move(*started);
            ++m_threadCount;
        }
    }
}

TrashRecordsAhead::~TrashRecordsAhead() { settle(); }

std::optional<size_t> TrashRecordsAhead::positionOf(const std::string& path) const {
    const size_t hash = std::hash<std::string>()(path);
    // Position 0 makes the search land on the first entry of this hash. Comparing the paths then
    // settles collisions, and a path listed twice yields its lowest position.
    auto candidate = std::lower_bound(m_positions.begin(), m_positions.end(), std::make_pair(hash, size_t{0}));
    for (; candidate != m_positions.end() && candidate->first == hash; ++candidate) {
        if (m_pathAt(candidate->second) == path) {
            return candidate->second;
        }
    }
    return std::nullopt;
}

void TrashRecordsAhead::before(const std::string& path) {
    const std::optional<size_t> found = positionOf(path);
    if (!found) {
        return;
    }
    const size_t at = *found;
    std::unique_lock lock(m_mutex);
    notePace(at);
    // A batch is begun below m_wanted: the next one ends no further ahead
    // of this move than m_ahead.
    const size_t reach = m_ahead > m_batch ? m_ahead - m_batch : 1;
    if (const size_t wanted = std::min(m_count, at + reach); wanted > m_wanted) {
        m_wanted = wanted;
        m_changed.notify_all();
    }
    if (m_ready[at]) {
        return;
    }
    if (at >= m_next) {
        // The moves went past what was prepared (the items between were
        // kept by their checks): the records go on from here.
        m_next = at;
    } else if (m_threadCount == 0) {
        return;  // skipped before: the move writes its own record
    }
    if (m_threadCount == 0) {
        // No thread was to be had: the move writes its batch itself.
        prepareNextBatch(lock);
        return;
    }
    m_wanted = std::max(m_wanted, std::min(m_count, at + 1));
    m_changed.notify_all();
    // Stopping ends the wait too, since threads that quit would never make a later item ready.
    m_changed.wait(lock, [&] { return m_ready[at] || m_stopping; });
}

void TrashRecordsAhead::notePace(size_t at) {
    // The pace over the last quarter of a second or more.
    constexpr double kWindow = 0.25;
    const double now = m_clock();
    // A move behind the starting point restarts the measurement; the unsigned subtraction below
    // would wrap.
    if (!m_paceFrom || at < m_paceFrom->first) {
        m_paceFrom = std::make_pair(at, now);
        return;
    }
    const double seconds = now - m_paceFrom->second;
    if (seconds < kWindow) {
        return;
    }
    const double perSecond = static_cast<double>(at - m_paceFrom->first) / seconds;
    // At 1000 moves a second the records run 2000 items ahead; 10 a second is raised to 320, and
    // 10000 is cut to 8192.
    m_ahead = std::clamp(static_cast<size_t>(perSecond * kAheadSeconds), kFirstAhead, kAhead);
    m_paceFrom = std::make_pair(at, now);
}

void TrashRecordsAhead::settle() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& thread : m_threads) {
        // Joined threads are skipped, so the destructor may settle again after an explicit call.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void TrashRecordsAhead::prepareWhileWanted() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || m_next < std::min(m_wanted, m_count); });
        if (m_stopping) {
            return;
        }
        prepareNextBatch(lock);
    }
}

void TrashRecordsAhead::prepareNextBatch(std::unique_lock<std::mutex>& lock) {
    const size_t from = m_next;
    const size_t to = std::min(m_count, from + m_batch);
    // The range is claimed before the lock is let go, so the other thread starts behind it and no
    // two batches overlap.
    m_next = to;
    // Past the first two, two batches fit in how far ahead the records go.
    m_batch = std::min({m_batch * 4, kLargestBatch, std::max(4 * kFirstBatch, m_ahead / 2)});
    // Preparing runs unlocked so that moves and the other thread can go on meanwhile.
    lock.unlock();
    std::vector<std::string> batch;
    batch.reserve(to - from);
    for (size_t at = from; at < to; ++at) {
        batch.push_back(m_pathAt(at));
    }
    m_trash.prepare(batch);
    lock.lock();
    // Marked only after prepare() returned, because a waiting move goes ahead as soon as it sees
    // its flag.
    for (size_t at = from; at < to; ++at) {
        m_ready[at] = true;
    }
    m_changed.notify_all();
}

}  // namespace zizarer
