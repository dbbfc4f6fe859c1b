// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/SharedProcessUse.h"

#include "diskcore/foundation/Date.h"

namespace diskcore {

SharedProcessUse::SharedProcessUse(const ProcessTable& table, uid_t uid, Options options)
    : m_table(table), m_uid(uid), m_options(std::move(options)) {
    if (!m_options.clock) {
        m_options.clock = &monotonicSeconds;
    }
}

std::shared_ptr<const ProcessUseSnapshot> SharedProcessUse::current(
    const CancellationToken& cancel) {
    std::lock_guard lock(m_mutex);
    // The age counts from the start of the walk: what it read is at least
    // that old.
    if (m_snapshot && m_options.clock() - m_snapshot->takenAt() <= m_options.maximumAge) {
        return m_snapshot;
    }
    m_snapshot.reset();
    const double start = m_options.clock();
    ++m_walks;
    m_snapshot = std::make_shared<const ProcessUseSnapshot>(
        ProcessUseSnapshot::take(m_table, m_uid, cancel, start));
    return m_snapshot;
}

int SharedProcessUse::walks() const {
    std::lock_guard lock(m_mutex);
    return m_walks;
}

}  // namespace diskcore
