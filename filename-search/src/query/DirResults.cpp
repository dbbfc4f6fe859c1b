// SPDX-License-Identifier: MIT
// Directory results: what the folders above an entry matched.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>

#include "query/SearchParts.h"

namespace quarry {

namespace {
// Works out, once per Scored, what each directory's own name and the folders above it matched
// together. computeDirs first stores every directory's own result, then combines it with its
// parent's, which must already be final. The plan's `order` is therefore handled serially before
// its ranges run in parallel.
constexpr uint32_t kDirsPerTask = 4096;
}

// A name without a hit gives the default memo; an excluded one gives covered -1 and keeps default
// scores.
DirMemo ownResult(const Index& index, const NameTable& names, uint32_t dir) {
    DirMemo memo;
    const NameHit* hit = names.find(index.entryNames()[index.dirEntries()[dir]]);
    if (!hit) {
        return memo;
    }
    if (hit->is(NameHit::kExcluded)) {
        memo.covered = -1;
        return memo;
    }
    for (size_t i = 0; i < 4; ++i) {
        memo.scores[i] = static_cast<int16_t>(hit->scores[i]);
    }
    memo.covered = hit->matched;
    return memo;
}

// Takes the better score in each slot and joins the covered bits, 1 and 2 giving 3; -1 on either
// side wins, so exclusion passes down.
DirMemo combine(const DirMemo& own, const DirMemo& parent) {
    DirMemo out;
    for (size_t i = 0; i < 4; ++i) {
        out.scores[i] = std::max(own.scores[i], parent.scores[i]);
    }
    out.covered = (own.covered == -1 || parent.covered == -1) ? -1 : (own.covered | parent.covered);
    return out;
}

void computeDirs(const Index& index, const Scored& scored) {
    std::call_once(scored.dirsOnce, [&] {
        const uint32_t dirs = index.dirCount();
        std::vector<DirMemo> list;
        if (auto pooled = memoPool().take()) {
            list = std::move(*pooled);
            list.clear();
        }
        // After the clear, resize resets every element, so nothing stale from the pool survives in
        // directory 0, which the loop below skips.
        list.resize(dirs);
        tbb::parallel_for(tbb::blocked_range<uint32_t>(1, std::max<uint32_t>(dirs, 1), kDirsPerTask),
                          [&](const auto& r) {
                              for (uint32_t d = r.begin(); d != r.end(); ++d) {
                                  list[d] = ownResult(index, scored.names, d);
                              }
                          });
        const auto parents = index.dirParents();
        const MemoPlan& plan = index.memoPlan();
        for (uint32_t d : plan.order) {
            list[d] = combine(list[d], list[parents[d]]);
        }
        tbb::parallel_for(tbb::blocked_range<size_t>(0, plan.plan.size(), 1), [&](const auto& r) {
            for (size_t p = r.begin(); p != r.end(); ++p) {
                const MemoPlan::Range& range = plan.plan[p];
                const DirMemo root = list[range.dir];
                // A parent inside the range must come before its children.
                for (uint32_t d = range.begin; d < range.end; ++d) {
                    const uint32_t parent = parents[d];
                    list[d] = combine(list[d], parent == range.dir ? root : list[parent]);
                }
            }
        });
        scored.dirs = std::move(list);
        scored.dirsComputed = true;
    });
}

}  // namespace quarry
