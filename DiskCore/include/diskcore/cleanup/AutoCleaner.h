// SPDX-License-Identifier: MIT
// Suggestions of large developer artefacts that have gone stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One stale finding, identified by `id` (the finding's node id).
struct AutoCleanerSuggestion {
    int64_t id = 0;
    DeveloperCategory category = DeveloperCategory::buildOutputs;
    std::string path;
    int64_t allocatedBytes = 0;
    int64_t staleDays = 0;      // whole calendar days since the finding's last change
    int64_t thresholdDays = 0;  // the category's threshold

    friend bool operator==(const AutoCleanerSuggestion&, const AutoCleanerSuggestion&) = default;
};

namespace AutoCleaner {

// Findings smaller than this are never suggested (16 MiB).
inline constexpr int64_t kMinimumBytes = 16 * 1024 * 1024;

// The threshold in days of a category: buildOutputs 14, nodeModules 30,
// packageCaches 30; nothing for the rest (never suggested).
std::optional<int64_t> staleDays(DeveloperCategory category);

// Whole days from `from` to `to` in the local calendar (daylight-saving
// changes count as whole days); negative when `from` lies after `to`.
int64_t calendarDays(Date from, Date to);

// The findings whose category has a threshold, of at least kMinimumBytes,
// with a valid node id, needing no native cleaner, not an installed runtime
// (and, for package caches, a well-known cache folder) that have not changed
// for at least the threshold; largest first, ties in finding order. Never
// throws; reads no disk but the cleaner-folder existence check; any thread.
std::vector<AutoCleanerSuggestion> suggestions(const ScanResult& scan,
                                               const std::vector<DeveloperFinding>& findings,
                                               Date now, std::string_view home);

}  // namespace AutoCleaner
}  // namespace diskcore
