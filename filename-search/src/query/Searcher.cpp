// SPDX-License-Identifier: MIT
#include "filename-search/query/Searcher.h"

#include <re2/re2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <bit>

#include "filename-search/index/Bytes.h"
#include "filename-search/query/Scoring.h"
#include "query/SearchParts.h"

namespace quarry {

namespace {

// Runs a search over the index in two steps: scoring the distinct names, then ranking the entries
// that carry them. search and searchIn turn the folder restriction into a range of entry numbers.
// searchBase takes the name scores from the cache or computes them with scoreNames, starting from
// the cached result when the new key narrows it, and picks the ranking by the number of eligible
// entries. finalMerge then adds the overlay hits and cuts the list to the limit.
constexpr uint32_t kNamesPerChunk = 32768;

// The sum is formed in 32 bits and then limited, so adding up several token scores stops at the
// 16-bit ends instead of wrapping. The caller clamps b beforehand, which keeps a + b itself from
// overflowing.
int16_t saturatingAdd16(int16_t a, int32_t b) {
    return static_cast<int16_t>(std::clamp<int32_t>(a + b, -32768, 32767));
}

// Scores one distinct name; nothing when the name gets no result.
std::optional<NameHit> scoreName(std::string_view s, uint64_t mask, const Query& query,
                                 const QueryTokens& tokens) {
    // An excluded name gets a result even if no positive token matches, since its mark has to be
    // recorded; the quick rejection below is therefore for the others only.
    const bool excluded = tokens.exclusions.excludes(s);
    if (!tokens.positive.empty() && !excluded) {
        const auto passes = [&](const Token* t) { return quickTest(*t, mask); };
        // One token that passes is enough to go on, because the other tokens of the query may be
        // matched by directories.
        if (std::none_of(tokens.positive.begin(), tokens.positive.end(), passes)) {
            return std::nullopt;
        }
    }
    NameHit hit;
    if (!s.empty() && s.front() == '.') {
        hit.marks |= NameHit::kDotName;
    }
    if (s.size() >= 4 && s.ends_with(".app")) {
        hit.marks |= NameHit::kAppBundle;
    }
    for (size_t i = 0; i < tokens.positive.size(); ++i) {
        const Token& token = *tokens.positive[i];
        if (!quickTest(token, mask)) {
            continue;
        }
        const Score score = tokenScore(s, mask, token);
        if (!score) {
            continue;
        }
        const int32_t clamped = std::clamp<int32_t>(*score, -32768, 32767);
        // Bit i stands for positive token i, so the cast to eight bits loses nothing only while
        // kMaxPositiveTokens is at most 8.
        hit.matched |= static_cast<uint8_t>(1u << i);
        hit.total = saturatingAdd16(hit.total, clamped);
        // Only the first four tokens keep a score of their own, and a negative one is stored as 0
        // because of the unsigned cast; total still takes the negative value.
        if (i < 4) {
            hit.scores[i] = static_cast<uint16_t>(std::max(clamped, 0));
        }
    }
    if (excluded) {
        hit.marks |= NameHit::kExcluded;
    }
    if (!excluded && (tokens.positive.empty() || hit.matched != 0)) {
        const bool extOk = tokens.extensions.empty() || tokens.extensions.matches(s);
        // A failed extension check spares the regular expression match.
        const bool reOk = !query.nameRe || (extOk && RE2::PartialMatch(s, *query.nameRe));
        if (extOk && reOk) {
            hit.marks |= NameHit::kEligible;
        }
    }
    // A name that matched but failed the extension or regular expression is kept without the
    // eligible mark, because directories take their own result from the same table.
    if (hit.is(NameHit::kEligible) || excluded || hit.matched != 0) {
        return hit;
    }
    return std::nullopt;
}

std::vector<NameHit> denseArray(size_t names) {
    // A pooled array is reused only at the exact size, and its old contents are not cleared. An
    // element therefore means something only where scoreNames has set the matching present bit.
    if (auto pooled = densePool().take(); pooled && pooled->size() == names) {
        return std::move(*pooled);
    }
    return std::vector<NameHit>(names);
}

}  // namespace

namespace {

std::vector<const Token*> negatedTokens(const Query& query) {
    std::vector<const Token*> negated;
    for (const Token& t : query.tokens) {
        if (t.negated) {
            negated.push_back(&t);
        }
    }
    return negated;
}

}  // namespace

// exclusions is built from the member negated, so negated must stay declared before it in the
// struct. Positive tokens past kMaxPositiveTokens are dropped, in step with dirMatch.
QueryTokens::QueryTokens(const Query& query)
    : negated(negatedTokens(query)), exclusions(negated), extensions(query.exts) {
    for (const Token& t : query.tokens) {
        if (!t.negated && positive.size() < kMaxPositiveTokens) {
            positive.push_back(&t);
        }
    }
}

int32_t recencyBonus(uint32_t now, uint32_t mtime) {
    // Testing for a later mtime first keeps the unsigned subtraction from wrapping to a huge age.
    // The limits below are inclusive: an age of exactly 86400 seconds still gives 10.
    const uint32_t age = mtime > now ? 0 : now - mtime;
    if (age <= 86400) {
        return 10;
    }
    if (age <= 604800) {
        return 7;
    }
    if (age <= 2592000) {
        return 4;
    }
    if (age <= 31536000) {
        return 1;
    }
    return 0;
}

// The length is rounded up, so count times length can exceed items: 10 items and 2 workers give 8
// chunks of 2, and the last three begin at or past the end. Callers have to clip both bounds. No
// items give one chunk of length 1.
Chunking chunking(size_t items, size_t workers) {
    const size_t count = std::clamp<size_t>(items, 1, std::max<size_t>(1, 4 * workers));
    const size_t length = std::max<size_t>(1, (items + count - 1) / count);
    return {count, length};
}

std::shared_ptr<Scored> scoreNames(const Index& index, const Query& query,
                                   const QueryTokens& tokens, NameKey key,
                                   const NameTable* narrowFrom) {
    auto scored = std::make_shared<Scored>();
    scored->key = std::move(key);
    NameTable& table = scored->names;
    const uint32_t names = index.nameCount();
    table.present.assign((static_cast<size_t>(names) + 63) / 64, 0);
    table.dense = denseArray(names);
    table.hasDense = true;

    const auto masks = index.nameMasks();
    const auto offsets = index.nameOffsets();
    const auto runs = index.nameEntryOffsets();
    const char* bytes = index.nameBytes().data();
    const size_t chunks = (static_cast<size_t>(names) + kNamesPerChunk - 1) / kNamesPerChunk;
    std::vector<std::pair<uint64_t, uint64_t>> sums(chunks);
    // The chunk size is a multiple of 64, so a chunk has its words of present to itself and tasks
    // write them without locking; any other size would let two tasks change the same word. The
    // counts go to a slot per chunk for the same reason and are added up afterwards.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, chunks, 1), [&](const auto& range) {
        for (size_t c = range.begin(); c != range.end(); ++c) {
            const uint32_t first = static_cast<uint32_t>(c * kNamesPerChunk);
            const uint32_t last = std::min<uint32_t>(names, first + kNamesPerChunk);
            uint64_t hits = 0;
            uint64_t entries = 0;
            auto visit = [&](uint32_t n) {
                const std::string_view s(bytes + offsets[n], offsets[n + 1] - offsets[n]);
                const auto hit = scoreName(s, masks[n], query, tokens);
                if (!hit) {
                    return;
                }
                table.dense[n] = *hit;
                table.present[n / 64] |= uint64_t{1} << (n % 64);
                ++hits;
                // Only eligible names add the entries that carry them; the total is what
                // searchBase compares with selectiveLimit.
                if (hit->is(NameHit::kEligible)) {
                    entries += runs[n + 1] - runs[n];
                }
            };
            if (narrowFrom) {
                // Only names with a result in the earlier table are visited, as a narrower query
                // cannot bring back a name the wider one dropped. Clearing the lowest set bit
                // steps through a word.
                for (size_t w = first / 64; w < (last + 63) / 64; ++w) {
                    uint64_t bits = narrowFrom->present[w];
                    while (bits) {
                        visit(static_cast<uint32_t>(w * 64 + std::countr_zero(bits)));
                        bits &= bits - 1;
                    }
                }
            } else {
                for (uint32_t n = first; n < last; ++n) {
                    visit(n);
                }
            }
            sums[c] = {hits, entries};
        }
    });
    for (const auto& [hits, entries] : sums) {
        table.hitCount += hits;
        scored->totalEntries += entries;
    }
    if (table.hitCount <= NameTable::kSparseLimit) {
        table.makeSparse();
    }
    return scored;
}

uint32_t Searcher::now() const {
    return m_tuning.now ? *m_tuning.now : nowSeconds();
}

// A positive tuning value overrides the concurrency of the current task arena; the result is at
// least 1 either way.
size_t Searcher::workers() const {
    if (m_tuning.workers > 0) {
        return m_tuning.workers;
    }
    return static_cast<size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
}

std::vector<Hit> Searcher::search(const Query& query) const {
    const Index& index = m_live.index();
    std::optional<std::pair<uint32_t, uint32_t>> scope;
    if (!query.inFolder) {
        scope = {1u, index.entryCount()};
    } else if (auto entry = index.lookup(*query.inFolder)) {
        return searchIn(query, *entry);
    }
    // If the folder is not in the index, scope is still empty and the overlay alone supplies hits.
    std::vector<Hit> hits;
    if (scope) {
        hits = searchBase(query, scope->first, scope->second);
    }
    finalMerge(hits, searchOverlay(query), query.limit);
    return hits;
}

std::vector<Hit> Searcher::searchIn(const Query& query, uint32_t folderEntry) const {
    const Index& index = m_live.index();
    std::optional<std::pair<uint32_t, uint32_t>> scope;
    if (auto dir = index.directoryOf(folderEntry)) {
        // A folder's descendants occupy one contiguous range of entry numbers. An entry that is no
        // directory leaves the scope empty, so only the overlay is searched.
        scope = {index.dirFirstChild()[*dir], index.dirSubtreeEnds()[*dir]};
    }
    std::vector<Hit> hits;
    if (scope) {
        hits = searchBase(query, scope->first, scope->second);
    }
    finalMerge(hits, searchOverlay(query), query.limit);
    return hits;
}

std::vector<Hit> Searcher::searchBase(const Query& query, uint32_t begin, uint32_t end) const {
    const Index& index = m_live.index();
    const QueryTokens tokens(query);
    NameKey key = NameKey::of(query);
    std::shared_ptr<const Scored> scored = m_live.nameCache().get();
    if (!scored || !(scored->key == key)) {
        // Has to be worked out before key is moved into scoreNames. scored still holds the old
        // result during that call, which keeps the pointer to its names valid.
        const bool narrows = scored && key.narrows(scored->key);
        auto fresh = scoreNames(index, query, tokens, std::move(key),
                                narrows ? &scored->names : nullptr);
        scored = fresh;
        m_live.nameCache().set(std::move(fresh));
    }
    // The inputs hold plain references; the local scored keeps the result alive even if the cache
    // entry is replaced meanwhile.
    const RankInputs inputs{m_live,        query, *scored, tokens.positive.size(),
                            tokens.needsDirs(), now(), begin,  end,
                            query.limit,   workers()};
    if (scored->totalEntries <= m_tuning.selectiveLimit) {
        return rankSelective(inputs);
    }
    return rankFull(inputs);
}

}  // namespace quarry
