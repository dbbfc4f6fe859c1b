// SPDX-License-Identifier: MIT
// Scoring primitives: does one name match one token, and how well.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "filename-search/query/Query.h"

namespace quarry {

// A score: higher is better; nothing when the name does not match.
using Score = std::optional<int32_t>;

inline constexpr uint64_t kAllOnes = ~uint64_t{0};
// The longest corrected text the one-typo rule considers.
inline constexpr size_t kMaxTypoText = 128;

// -(min(n, 80) / 3) for a name of n bytes.
int32_t lengthPenalty(size_t nameBytes);
// The position bonus of the name byte at `p` (word starts, case changes).
int32_t positionBonus(std::string_view name, size_t p);

// Scores `name` against `token` by its mode. `mask` is the name's mask, or
// kAllOnes when there is none. Names are bytes; only ASCII capitals are
// folded. Pure, allocation-free; any thread.
Score tokenScore(std::string_view name, uint64_t mask, const Token& token);

// The subsequence score of `text` (lowered) in `name`, rewarding word
// starts, case changes and runs, punishing gaps and long names; `cap` (100
// plain, 30 for typos) bounds the whole-word bonus. Pure; any thread.
Score fuzzyScoreCapped(std::string_view name, std::string_view text, int32_t cap);

// The one-typo score of `text` against the word of `name` that starts at
// `start`: a transposition, substitution, deletion or insertion after the
// first byte, never at a digit, with a corrected text of at most 128 bytes;
// scored as the corrected text with cap 30, minus 60. Pure; any thread.
Score typoAt(std::string_view name, size_t start, std::string_view text);

// How the positive tokens (at most 8) and the negated tokens of a query
// match the components of a folder path.
struct DirMatch {
    std::array<bool, kMaxPositiveTokens> matched{};
    std::array<int32_t, kMaxPositiveTokens> score{};
    bool excluded = false;
};

// Matches every component of `path` (the non-empty parts between "/")
// against the query's tokens with a mask of all ones. A path without
// components matches nothing and is not excluded. Pure; any thread.
DirMatch dirMatch(const Query& query, std::string_view path);

}  // namespace quarry
