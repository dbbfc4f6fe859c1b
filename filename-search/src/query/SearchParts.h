// SPDX-License-Identifier: MIT
// The stages of a search, shared by the searcher's source files.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "filename-search/index/Index.h"
#include "filename-search/live/Live.h"
#include "filename-search/query/Query.h"
#include "filename-search/query/Searcher.h"
#include "query/ExclusionMatcher.h"
#include "query/ExtensionSet.h"
#include "query/NameTable.h"

namespace quarry {

// The query's tokens split by their negated flag, each in query order, with
// the negated tokens folded into one matcher and the extensions into a set.
// Borrows from the query, which must outlive it.
struct QueryTokens {
    std::vector<const Token*> positive;
    std::vector<const Token*> negated;
    ExclusionMatcher exclusions;
    ExtensionSet extensions;

    explicit QueryTokens(const Query& query);
    // Directory results are needed with 2 positive tokens or any negated one.
    bool needsDirs() const { return positive.size() >= 2 || !negated.empty(); }
};

// The quick test of a token against a name mask: the name holds every class
// of the token, or all but one that a long fuzzy token may owe to a typo
// while the name holds the token's word-start bit.
inline bool quickTest(const Token& token, uint64_t mask) {
    const uint64_t missing = token.bits & ~mask;
    if (missing == 0) {
        return true;
    }
    return (missing & (missing - 1)) == 0 && (missing & token.tailBits) != 0 &&
           (mask & token.startBit) != 0;
}

// +10 within a day, +7 a week, +4 30 days, +1 a year, else 0; an mtime
// after `now` counts as age 0.
int32_t recencyBonus(uint32_t now, uint32_t mtime);

// The number of chunks and the chunk length for `items` items (at least one
// chunk, at most 4 per worker).
struct Chunking {
    size_t count;
    size_t length;
};
Chunking chunking(size_t items, size_t workers);

// Scores the names (all, or those set in `narrowFrom`) into a new result.
std::shared_ptr<Scored> scoreNames(const Index& index, const Query& query,
                                   const QueryTokens& tokens, NameKey key,
                                   const NameTable* narrowFrom);

// A directory's own result from the name result of its entry's name.
DirMemo ownResult(const Index& index, const NameTable& names, uint32_t dir);
// Combines a directory's own result with its parent's final one.
DirMemo combine(const DirMemo& own, const DirMemo& parent);
// Fills `scored.dirs` for every directory (once per result).
void computeDirs(const Index& index, const Scored& scored);

// What the ranking of one search reads.
struct RankInputs {
    const Live& live;
    const Query& query;
    const Scored& scored;
    size_t positives;
    bool needDirs;
    uint32_t now;
    uint32_t begin;
    uint32_t end;
    uint64_t k;
    size_t workers;
};

// The k best index hits of the scope range, in no order.
std::vector<Hit> rankFull(const RankInputs& in);
std::vector<Hit> rankSelective(const RankInputs& in);

// Appends `overlay` to `hits`, orders by score (entry number breaking
// ties, overlay last) and keeps the first k.
void finalMerge(std::vector<Hit>& hits, std::vector<Hit> overlay, uint64_t k);

}  // namespace quarry
