// SPDX-License-Identifier: MIT
// A live view over a small tree, searched with a fixed clock.
#pragma once

#include <string>
#include <vector>

#include "filename-search/live/Live.h"
#include "filename-search/query/Searcher.h"
#include "support/TreeBuilder.h"

namespace quarry::test {

inline constexpr uint32_t kNow = 1'700'000'000;
inline constexpr uint32_t kDay = 86400;

class SearchFixture {
public:
    explicit SearchFixture(const TreeBuilder& tree, std::string_view home = "")
        : m_live(tree.build(home)) {}

    Live& live() { return m_live; }
    const Index& index() const { return m_live.index(); }

    std::vector<Hit> search(std::string_view text, SearchTuning tuning = {}, uint64_t limit = 201) {
        Query q = Query::parse(text, "", kNow);
        q.limit = limit;
        tuning.now = kNow;
        return Searcher(m_live, tuning).search(q);
    }
    // The paths of the hits, best first.
    std::vector<std::string> paths(std::string_view text, SearchTuning tuning = {}) {
        std::vector<std::string> out;
        for (const Hit& hit : search(text, tuning)) {
            out.push_back(hit.path ? *hit.path : index().path(hit.entryNumber));
        }
        return out;
    }
    // The score of the hit at `path`, or INT32_MIN when it is not a hit.
    int32_t scoreOf(std::string_view text, std::string_view path, SearchTuning tuning = {}) {
        for (const Hit& hit : search(text, tuning)) {
            const std::string p = hit.path ? *hit.path : index().path(hit.entryNumber);
            if (p == path) {
                return hit.score;
            }
        }
        return INT32_MIN;
    }

private:
    Live m_live;
};

}  // namespace quarry::test
