// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/AutoCleaner.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "diskcore/cleanup/CleanupGuidance.h"

namespace diskcore::AutoCleaner {
namespace {

// Seconds of local wall-clock time for a moment.
double localSeconds(Date date) {
    const double unix = date.unixSeconds();
    const auto whole = static_cast<time_t>(std::floor(unix));
    std::tm local{};
    if (!::localtime_r(&whole, &local)) {
        return unix;
    }
    return unix + static_cast<double>(local.tm_gmtoff);
}

}  // namespace

std::optional<int64_t> staleDays(DeveloperCategory category) {
    switch (category) {
        case DeveloperCategory::buildOutputs:
            return 14;
        case DeveloperCategory::nodeModules:
        case DeveloperCategory::packageCaches:
            return 30;
        default:
            return std::nullopt;
    }
}

int64_t calendarDays(Date from, Date to) {
    const double days = (localSeconds(to) - localSeconds(from)) / 86400.0;
    if (!std::isfinite(days)) {
        return 0;
    }
    return static_cast<int64_t>(std::trunc(days));
}

std::vector<AutoCleanerSuggestion> suggestions(const ScanResult& scan,
                                               const std::vector<DeveloperFinding>& findings,
                                               Date now, std::string_view home) {
    std::vector<AutoCleanerSuggestion> found;
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (const DeveloperFinding& finding : findings) {
        const std::optional<int64_t> threshold = staleDays(finding.category);
        if (!threshold || finding.allocatedBytes < kMinimumBytes || finding.id < 0 ||
            finding.id >= count) {
            continue;
        }
        std::string path = scan.path(finding.id);
        if (CleanupGuidance::requiredNativeCleaner(path, home) ||
            CleanupGuidance::isInstalledRuntime(path)) {
            continue;
        }
        if (finding.category == DeveloperCategory::packageCaches &&
            !CleanupGuidance::isSuggestedCache(DeveloperCategory::packageCaches, path, home)) {
            continue;
        }
        const int64_t days = calendarDays(finding.lastModified, now);
        if (days >= *threshold) {
            found.push_back({finding.id, finding.category, std::move(path), finding.allocatedBytes,
                             days, *threshold});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.allocatedBytes > b.allocatedBytes;
    });
    return found;
}

}  // namespace diskcore::AutoCleaner
