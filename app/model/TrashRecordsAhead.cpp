// SPDX-License-Identifier: MIT
#include "model/TrashRecordsAhead.h"

#include <algorithm>

#include "diskcore/foundation/Threads.h"

namespace zizarer {

TrashRecordsAhead::TrashRecordsAhead(diskcore::TrashMover& trash, std::vector<std::string> paths)
    : m_trash(trash), m_paths(std::move(paths)), m_ready(m_paths.size(), false) {
    m_positions.reserve(m_paths.size());
    for (size_t at = 0; at < m_paths.size(); ++at) {
        m_positions.emplace(m_paths[at], at);
    }
    for (auto& thread : m_threads) {
        if (auto started = diskcore::tryStartThread("zz.trashahead", [this] { prepareWhileWanted(); })) {
            thread = std::move(*started);
            ++m_threadCount;
        }
    }
}

TrashRecordsAhead::~TrashRecordsAhead() { settle(); }

void TrashRecordsAhead::before(const std::string& path) {
    auto found = m_positions.find(path);
    if (found == m_positions.end()) {
        return;
    }
    const size_t at = found->second;
    std::unique_lock lock(m_mutex);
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
    m_wanted = std::max(m_wanted, std::min(m_paths.size(), at + kAhead));
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_ready[at] || m_stopping; });
}

void TrashRecordsAhead::settle() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& thread : m_threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void TrashRecordsAhead::prepareWhileWanted() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopping || m_next < std::min(m_wanted, m_paths.size()); });
        if (m_stopping) {
            return;
        }
        prepareNextBatch(lock);
    }
}

void TrashRecordsAhead::prepareNextBatch(std::unique_lock<std::mutex>& lock) {
    const size_t from = m_next;
    const size_t to = std::min(m_paths.size(), from + m_batch);
    m_next = to;
    m_batch = std::min(m_batch * 4, kLargestBatch);
    const std::vector<std::string> batch(m_paths.begin() + static_cast<std::ptrdiff_t>(from),
                                         m_paths.begin() + static_cast<std::ptrdiff_t>(to));
    lock.unlock();
    m_trash.prepare(batch);
    lock.lock();
    for (size_t at = from; at < to; ++at) {
        m_ready[at] = true;
    }
    m_changed.notify_all();
}

}  // namespace zizarer
