// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DigestCache.h"

namespace diskcore {

DigestCache& DigestCache::shared() {
    static DigestCache cache;
    return cache;
}

std::optional<Digest> DigestCache::lookup(const DigestCacheKey& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void DigestCache::put(const DigestCacheKey& key, const Digest& digest) {
    std::lock_guard lock(m_mutex);
    if (m_values.size() >= kCapacity) {
        m_values.clear();
    }
    m_values.insert_or_assign(key, digest);
}

size_t DigestCache::size() const {
    std::lock_guard lock(m_mutex);
    return m_values.size();
}

void DigestCache::clear() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
}

}  // namespace diskcore
