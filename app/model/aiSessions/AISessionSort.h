// SPDX-License-Identifier: MIT
// The orders of the AI session list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "diskcore/aisessions/AISessionRecord.h"

namespace zizarer {

enum class AISessionSort { recent, size, oldest };

inline constexpr std::array<AISessionSort, 3> allAISessionSorts{
    AISessionSort::recent, AISessionSort::size, AISessionSort::oldest};

// "Recent", "Size", "Oldest".
std::string_view rawValue(AISessionSort sort);
// Exactly one of the raw values; anything else gives none.
std::optional<AISessionSort> aiSessionSortFromRaw(std::string_view raw);

// Whether `a` comes before `b`: recent — newer first, equal dates by path;
// size — more allocated bytes first, equal sizes newer first; oldest — older
// first, equal dates by path. Paths compare by code points after NFC.
bool sortsBefore(AISessionSort sort, const diskcore::AISessionRecord& a,
                 const diskcore::AISessionRecord& b);

// The positions in `sessions` of the records that match `search`
// (AISessionRecord::matches) and, when given, `provider`, stably sorted by
// `sort`: what the page lists, without copying a record. Pure; any thread.
std::vector<uint32_t> filteredIndices(
    const std::vector<diskcore::AISessionRecord>& sessions, std::string_view search,
    AISessionSort sort, std::optional<diskcore::AISessionProvider> provider = std::nullopt);

// The records of filteredIndices, copied. Pure; any thread.
std::vector<diskcore::AISessionRecord> filteredSessions(
    const std::vector<diskcore::AISessionRecord>& sessions, std::string_view search,
    AISessionSort sort);

}  // namespace zizarer
