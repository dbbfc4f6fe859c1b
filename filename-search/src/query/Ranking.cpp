// SPDX-License-Identifier: MIT
// Filtering, scoring and keeping the best hits of a search.
#include <re2/re2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <functional>

#include "filename-search/index/CompactSize.h"
#include "filename-search/index/Fx.h"
#include "query/SearchParts.h"

namespace quarry {

namespace {

// Ranks index entries by score and keeps the best k. rankFull walks a range of entries and looks
// up each one's name, while rankSelective starts from the eligible names and walks their entries.
// Both go through runChunks, where each chunk has a Collector that filters and scores entries and
// pushes 64-bit keys into its TopK; mergeChunks joins those keys into unsorted hits. finalMerge
// then adds the overlay hits, sorts and cuts. A larger key means a better hit, so ranking compares
// plain integers.
uint64_t keyOf(int32_t score, uint32_t entry) {
    // Flipping the sign bit makes signed scores compare correctly as unsigned: -1 becomes
    // 0x7FFFFFFF and 0 becomes 0x80000000. The inverted entry number in the low half lets entry 3
    // beat entry 7 on equal scores.
    return (static_cast<uint64_t>(static_cast<uint32_t>(score) ^ 0x80000000u) << 32) |
           static_cast<uint32_t>(~entry);
}

Hit hitOf(uint64_t key) {
    Hit hit;
    hit.score = static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u);
    hit.entryNumber = ~static_cast<uint32_t>(key);
    return hit;
}

// The best-k collector of one chunk.
class TopK {
public:
    // Keys gather up to twice k, and at least 64, before a cut, so the cost of a cut is spread
    // over many pushes: k of 100 cuts at 200 keys. A huge k skips the doubling, which would
    // overflow. For k of 0 the floor starts at the maximum, so consider turns every key away.
    explicit TopK(uint64_t k)
        : m_k(k),
          m_cutAt(k > UINT64_MAX / 2 ? UINT64_MAX : std::max<uint64_t>(64, 2 * k)),
          m_floor(k == 0 ? UINT64_MAX : 0) {}

    // The k-th best key at the last cut, or 0 before any cut. A key at or below it cannot be among
    // the best k.
    uint64_t floor() const { return m_floor; }
    const std::vector<uint64_t>& keys() const { return m_keys; }

    void push(uint64_t key) {
        m_keys.push_back(key);
        if (m_keys.size() >= m_cutAt && m_keys.size() > m_k) {
            cut();
        }
    }
    // Must follow the last push: mergeChunks relies on a chunk that was cut holding exactly k keys
    // with a current floor.
    void finish() {
        if (m_keys.size() > m_k) {
            cut();
        }
    }

private:
    void cut() {
        if (m_k == 0) {
            m_keys.clear();
            return;
        }
        const auto kth = m_keys.begin() + static_cast<std::ptrdiff_t>(m_k - 1);
        // Puts the k-th largest key at its place with the larger ones before it in no order, which
        // is cheaper than a full sort.
        std::nth_element(m_keys.begin(), kth, m_keys.end(), std::greater<>());
        m_floor = *kth;
        m_keys.resize(m_k);
    }

    std::vector<uint64_t> m_keys;
    uint64_t m_k;
    uint64_t m_cutAt;
    uint64_t m_floor;
};

// Filters and scores one candidate; pushes its key when it is good enough.
class Collector {
public:
    Collector(const RankInputs& in) : m_in(in), m_top(in.k) {
        const Index& index = in.live.index();
        m_kinds = index.entryKinds().data();
        m_sizes = index.entrySizes().data();
        m_mtimes = index.entryMtimes().data();
        m_parents = index.entryParents().data();
        m_priors = index.dirPriors().data();
        // One bit for each positive term: 3 terms give 0b111. The count must stay below 32, the
        // width of the shifted value.
        m_required = ~(~uint32_t{0} << in.positives);
    }

    void consider(uint32_t e, const NameHit& h, const DirMemo& m) {
        const Query& q = m_in.query;
        if (m_in.live.isRemoved(e)) {
            return;
        }
        const uint8_t kind = m_kinds[e];
        if (q.kindFilter && *q.kindFilter != (kind & 3)) {
            return;
        }
        const uint64_t size = expandedSize(m_sizes[e]);
        if (size < q.sizeMin || size > q.sizeMax) {
            return;
        }
        const uint32_t mtime = m_mtimes[e];
        if (mtime < q.mtimeMin || mtime > q.mtimeMax) {
            return;
        }
        int32_t score = h.total;
        if (m_in.needDirs) {
            // Must come before the coverage test: -1 has all bits set and would pass as covering
            // every term.
            if (m.covered == -1) {
                return;
            }
            if (((static_cast<uint32_t>(m.covered) | h.matched) & m_required) != m_required) {
                return;
            }
            // `total` already holds the terms the name matched, so only the others add here. A
            // folder score of 20 adds 15; from the fifth term on no folder score is stored and a
            // flat 6 is added.
            for (size_t i = 0; i < m_in.positives; ++i) {
                if (h.matched & (1u << i)) {
                    continue;
                }
                score += i < 4 ? (m.scores[i] * 3) / 4 : 6;
            }
        }
        // The same adjustments as in overlayHit. finalMerge compares the scores of both halves, so
        // a change here needs the same change there.
        if (h.is(NameHit::kDotName)) {
            score -= 8;
        }
        if (kind & 4) {
            score -= 8;
        }
        if (h.is(NameHit::kAppBundle) && ((kind & 3) == 1 || (kind & 3) == 2)) {
            score += 25;
        }
        score += recencyBonus(m_in.now, mtime);
        score += m_priors[m_parents[e]];
        const uint64_t key = keyOf(score, e);
        // Keys that cannot be kept leave here, before the costly step of building the path and
        // running the pattern on it.
        if (key <= m_top.floor()) {
            return;
        }
        if (q.pathRe) {
            m_in.live.index().path(e, m_path);
            if (!RE2::PartialMatch(m_path, *q.pathRe) || key <= m_top.floor()) {
                return;
            }
        }
        m_top.push(key);
    }

    TopK& top() { return m_top; }

private:
    const RankInputs& m_in;
    TopK m_top;
    const uint8_t* m_kinds;
    const uint32_t* m_sizes;
    const uint32_t* m_mtimes;
    const uint32_t* m_parents;
    const int8_t* m_priors;
    uint32_t m_required;
    std::string m_path;
};

// Gathers the chunks' collectors: keys at least the merge floor, then the k
// largest.
std::vector<Hit> mergeChunks(std::vector<TopK>& chunks, uint64_t k) {
    uint64_t mergeFloor = 0;
    for (const TopK& top : chunks) {
        // A chunk with k keys proves that k keys reach its floor, so lower keys from other chunks
        // cannot win. For k of 2, a chunk cut to 9 and 7 has floor 7 and drops the 3 of a chunk
        // holding 8 and 3; the final cut keeps 9 and 8.
        if (top.keys().size() == k) {
            mergeFloor = std::max(mergeFloor, top.floor());
        }
    }
    std::vector<uint64_t> keys;
    for (const TopK& top : chunks) {
        for (uint64_t key : top.keys()) {
            if (key >= mergeFloor) {
                keys.push_back(key);
            }
        }
    }
    if (keys.size() > k) {
        if (k == 0) {
            keys.clear();
        } else {
            std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(k - 1),
                             keys.end(), std::greater<>());
            keys.resize(k);
        }
    }
    std::vector<Hit> hits;
    hits.reserve(keys.size());
    for (uint64_t key : keys) {
        hits.push_back(hitOf(key));
    }
    return hits;
}

// Calls `body` for ranges of items from several threads at once, so it may only read what it
// shares. Each task has its own Collector and writes only its own slot of `tops`. Keys hold the
// entry number, so the way the items are split does not change which hits win.
template <typename Body>
std::vector<Hit> runChunks(const RankInputs& in, size_t items, Body body) {
    const Chunking split = chunking(items, in.workers);
    std::vector<TopK> tops(split.count, TopK(in.k));
    tbb::parallel_for(tbb::blocked_range<size_t>(0, split.count, 1), [&](const auto& r) {
        for (size_t c = r.begin(); c != r.end(); ++c) {
            const size_t from = std::min(c * split.length, items);
            const size_t to = std::min((c + 1) * split.length, items);
            Collector collector(in);
            body(collector, from, to);
            collector.top().finish();
            tops[c] = std::move(collector.top());
        }
    });
    return mergeChunks(tops, in.k);
}

// Directory results of one chunk of a selective scan: an open-addressing
// table keyed by directory number (never 0, which needs no entry).
class DirMap {
public:
    // The slot count must be a power of two, because probing wraps with a mask of size - 1; grow
    // keeps this by doubling.
    DirMap() : m_slots(1024) {}

    const DirMemo* find(uint32_t dir) const {
        // Probes onward until the folder or a free slot turns up. The loop ends because put keeps
        // at least half of the slots free. A later put may move the slots, so the pointer must not
        // be held across one.
        for (size_t at = slot(dir);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at].dir == dir) {
                return &m_slots[at].memo;
            }
            if (m_slots[at].dir == 0) {
                return nullptr;
            }
        }
    }
    void put(uint32_t dir, const DirMemo& memo) {
        // With 1024 slots, 512 folders fit and the next put doubles the table first.
        if (2 * (m_used + 1) > m_slots.size()) {
            grow();
        }
        size_t at = slot(dir);
        while (m_slots[at].dir != 0 && m_slots[at].dir != dir) {
            at = (at + 1) & (m_slots.size() - 1);
        }
        m_used += m_slots[at].dir == 0 ? 1 : 0;
        m_slots[at] = {dir, memo};
    }

private:
    struct Slot {
        uint32_t dir = 0;
        DirMemo memo;
    };
    size_t slot(uint32_t dir) const {
        return (Fx()(uint64_t{dir}) >> 32) & (m_slots.size() - 1);
    }
    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        // Slot positions depend on the table size, so every entry is put again and counted afresh.
        m_used = 0;
        for (const Slot& s : old) {
            if (s.dir != 0) {
                put(s.dir, s.memo);
            }
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

}  // namespace

std::vector<Hit> rankFull(const RankInputs& in) {
    const Index& index = in.live.index();
    if (in.needDirs) {
        // Runs before the chunks start, as they read `dirs` without a lock.
        computeDirs(index, in.scored);
    }
    const auto names = index.entryNames();
    const auto parents = index.entryParents();
    const NameTable& table = in.scored.names;
    const DirMemo zero;
    // An empty or reversed range gives no items instead of wrapping around.
    const size_t items = in.end > in.begin ? in.end - in.begin : 0;
    return runChunks(in, items, [&](Collector& collector, size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const uint32_t e = in.begin + static_cast<uint32_t>(i);
            const NameHit* h = table.find(names[e]);
            if (!h || !h->is(NameHit::kEligible)) {
                continue;
            }
            collector.consider(e, *h, in.needDirs ? in.scored.dirs[parents[e]] : zero);
        }
    });
}

std::vector<Hit> rankSelective(const RankInputs& in) {
    const Index& index = in.live.index();
    const NameTable& table = in.scored.names;
    // Holds pointers into the name table, which must stay unchanged until runChunks returns.
    std::vector<std::pair<uint32_t, const NameHit*>> eligible;
    if (table.hasDense) {
        for (size_t w = 0; w < table.present.size(); ++w) {
            uint64_t bits = table.present[w];
            while (bits) {
                const uint32_t n = static_cast<uint32_t>(w * 64 + std::countr_zero(bits));
                if (table.dense[n].is(NameHit::kEligible)) {
                    eligible.emplace_back(n, &table.dense[n]);
                }
                bits &= bits - 1;
            }
        }
    } else {
        for (const auto& [n, hit] : table.sparse) {
            if (hit.is(NameHit::kEligible)) {
                eligible.emplace_back(n, &hit);
            }
        }
    }
    const auto runs = index.nameEntryOffsets();
    const auto entries = index.nameEntries();
    const auto parents = index.entryParents();
    const auto dirParents = index.dirParents();
    // When the candidates are many beside the folders, every chunk would
    // climb most folders on its own: the folder results of the whole tree,
    // computed once per name result, give the same values for less.
    if (in.needDirs && in.scored.totalEntries * 2 > index.dirCount()) {
        computeDirs(index, in.scored);
        return runChunks(in, eligible.size(), [&](Collector& collector, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) {
                const auto [n, hit] = eligible[i];
                for (uint32_t r = runs[n]; r < runs[n + 1]; ++r) {
                    const uint32_t e = entries[r];
                    // A name's run lists its entries across the whole index, so the range is
                    // tested for each entry.
                    if (e >= in.begin && e < in.end) {
                        collector.consider(e, *hit, in.scored.dirs[parents[e]]);
                    }
                }
            }
        });
    }
    return runChunks(in, eligible.size(), [&](Collector& collector, size_t from, size_t to) {
        DirMap memos;
        std::vector<uint32_t> climb;
        // Climbs from `p` until it meets the root or a known folder, then works back down, joining
        // each folder's own result with the one above it. For folder 7 inside 3 inside the root, 3
        // is computed first and then 7. Each step is stored, so a sibling of 7 stops climbing at
        // 3.
        auto dirResult = [&](uint32_t p) -> DirMemo {
            climb.clear();
            DirMemo above;
            uint32_t d = p;
            while (d != 0) {
                if (const DirMemo* known = memos.find(d)) {
                    above = *known;
                    break;
                }
                climb.push_back(d);
                d = dirParents[d];
            }
            while (!climb.empty()) {
                const uint32_t dir = climb.back();
                climb.pop_back();
                above = combine(ownResult(index, table, dir), above);
                memos.put(dir, above);
            }
            return above;
        };
        const DirMemo zero;
        for (size_t i = from; i < to; ++i) {
            const auto [n, hit] = eligible[i];
            for (uint32_t r = runs[n]; r < runs[n + 1]; ++r) {
                const uint32_t e = entries[r];
                if (e < in.begin || e >= in.end) {
                    continue;
                }
                collector.consider(e, *hit, in.needDirs ? dirResult(parents[e]) : zero);
            }
        }
    });
}

void finalMerge(std::vector<Hit>& hits, std::vector<Hit> overlay, uint64_t k) {
    hits.insert(hits.end(), std::make_move_iterator(overlay.begin()),
                std::make_move_iterator(overlay.end()));
    if (hits.size() > 1) {
        // Equal scores put the lower entry number first, as keyOf does. Overlay hits all carry the
        // same number, so the stable sort leaves equal ones in the order searchOverlay gave them.
        std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
            if (a.score != b.score) {
                return a.score > b.score;
            }
            return a.entryNumber < b.entryNumber;
        });
    }
    if (hits.size() > k) {
        hits.resize(static_cast<size_t>(k));
    }
}

}  // namespace quarry
