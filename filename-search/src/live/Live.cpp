// SPDX-License-Identifier: MIT
#include "filename-search/live/Live.h"

#include "query/NameTable.h"

namespace quarry {

std::shared_ptr<const Scored> NameCache::get() const {
    std::lock_guard lock(m_mutex);
    return m_scored;
}

void NameCache::set(std::shared_ptr<const Scored> scored) {
    std::shared_ptr<const Scored> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_scored, std::move(scored));
    }
    // The previous result (and the arrays it gives back to the pools) goes
    // here, outside the lock.
}

Live::Live(Index index) : m_index(std::move(index)) {
    m_index.prefault();
    m_removed.assign((static_cast<size_t>(m_index.entryCount()) + 63) / 64, 0);
}

void Live::putOverlay(std::string path, const OEnt& entry) {
    m_overlay[std::move(path)] = entry;
}

void Live::markRemoved(uint32_t entry) {
    m_removed[entry / 64] |= uint64_t{1} << (entry % 64);
}

}  // namespace quarry
