// SPDX-License-Identifier: MIT
// Runs a parsed query over a live view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filename-search/live/Live.h"
#include "filename-search/query/Query.h"

namespace quarry {

// One search result. Index hits carry their entry number; overlay hits carry
// their path and the entry number kOverlayEntry.
struct Hit {
    static constexpr uint32_t kOverlayEntry = 0xFFFFFFFFu;

    std::optional<std::string> path;
    int32_t score = 0;
    uint32_t entryNumber = 0;

    friend bool operator==(const Hit&, const Hit&) = default;
};

// Tuning of one search; the defaults are the service's. Results never
// depend on `workers` (it only splits the work).
struct SearchTuning {
    // Eligible entries up to this count walk only their names' entries;
    // more walk the whole scope range.
    uint64_t selectiveLimit = 60000;
    // 0: the pool's worker count.
    size_t workers = 0;
    // Seconds since 1970 for the recency bonus; nothing: the clock.
    std::optional<uint32_t> now;
};

// A borrowed handle on one view. Not copyable state of its own: the name
// results it computes go to the view's name cache. One search at a time per
// view (the service serves one request at a time); the work itself runs on
// the oneTBB pool.
class Searcher {
public:
    explicit Searcher(const Live& live, SearchTuning tuning = {}) : m_live(live), m_tuning(tuning) {}

    // The best `query.limit` hits, highest score first, then ascending entry
    // number (overlay hits after index hits of the same score). Never
    // throws for a bad query (none reaches it): an in-folder that is not a
    // directory of the index gives no index hits; no match gives an empty
    // list. Allocation failure propagates as std::bad_alloc.
    std::vector<Hit> search(const Query& query) const;
    // The same within the folder `folderEntry` (its descendants, not the
    // folder itself) instead of the folder `query.inFolder` names, which
    // then only scopes the overlay; a folder deeper than any path limit is
    // no different. No index hits when the entry is not a directory.
    std::vector<Hit> searchIn(const Query& query, uint32_t folderEntry) const;

    // The overlay half alone (at most `limit` hits, path order breaking ties).
    std::vector<Hit> searchOverlay(const Query& query) const;

private:
    std::vector<Hit> searchBase(const Query& query, uint32_t begin, uint32_t end) const;
    uint32_t now() const;
    size_t workers() const;

    const Live& m_live;
    SearchTuning m_tuning;
};

}  // namespace quarry
