// SPDX-License-Identifier: MIT
// The searchable view of one loaded scan.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "filename-search/index/Index.h"

namespace quarry {

struct Scored;

// An entry kept by absolute path beside the immutable index.
struct OEnt {
    uint64_t size = 0;
    // nameMask of the entry's name.
    uint64_t mask = 0;
    uint32_t mtime = 0;
    // Bits 0-1: kind (0 file, 1 folder, 2 link); bit 2: a mark (-8).
    uint8_t flags = 0;
    int8_t boost = 0;
};

// One slot holding the searcher's last name results, shared by reference.
// Any thread; the lock is held only to copy or replace the reference.
class NameCache {
public:
    std::shared_ptr<const Scored> get() const;
    void set(std::shared_ptr<const Scored> scored);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Scored> m_scored;
};

// Owns the index and adds what searches need beside it: an overlay of
// entries by path, a bitset of removed index entries and the name cache.
// The service never fills the overlay or sets a bit; both exist for callers
// that keep a view in step with the disk between loads.
//
// Threading: searches read the view from any number of threads; the
// mutators below must not run while a search does.
class Live {
public:
    // Prefaults the index's first sections, then takes it over.
    explicit Live(Index index);

    const Index& index() const { return m_index; }
    const std::map<std::string, OEnt>& overlay() const { return m_overlay; }
    std::span<const uint64_t> removed() const { return m_removed; }
    bool isRemoved(uint32_t entry) const { return (m_removed[entry / 64] >> (entry % 64)) & 1; }
    NameCache& nameCache() const { return m_cache; }

    // Adds or replaces an overlay entry (an absolute path beginning with "/").
    void putOverlay(std::string path, const OEnt& entry);
    // Marks an index entry as gone; searches skip it. `entry` below the
    // entry count.
    void markRemoved(uint32_t entry);

private:
    Index m_index;
    std::map<std::string, OEnt> m_overlay;
    std::vector<uint64_t> m_removed;
    mutable NameCache m_cache;
};

}  // namespace quarry
