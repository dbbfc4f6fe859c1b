// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/StorageReadinessScore.h"

#include <algorithm>

namespace diskcore {

// Scores storage from four parts of up to 25 points each, and picks the volume that the score
// describes. The scope step selects a volume, derives its total, purgeable space and snapshot
// count, and passes them to the scoring step. A missing or implausible input leaves its part
// without points instead of scoring it zero, so the number of measured parts has to be read along
// with the sum.
int StorageReadinessScore::measuredCount() const {
    return static_cast<int>(
        std::count_if(components.begin(), components.end(),
                      [](const StorageScoreComponent& c) { return c.points.has_value(); }));
}

std::optional<double> StorageReadinessScore::earnedPoints() const {
    // Stays empty until the first measured part, which keeps "nothing measured" apart from a true
    // sum of 0.
    std::optional<double> sum;
    for (const StorageScoreComponent& c : components) {
        if (c.points) {
            sum = sum.value_or(0.0) + *c.points;
        }
    }
    return sum;
}

StorageReadinessScore StorageReadinessScore::score(std::optional<int64_t> totalBytes,
                                                   std::optional<int64_t> freeBytes,
                                                   std::optional<int64_t> purgeableBytes,
                                                   std::optional<int> nvmePercentUsed,
                                                   std::optional<int> snapshotCount) {
    const bool hasTotal = totalBytes && *totalBytes > 0;
    const double total = hasTotal ? static_cast<double>(*totalBytes) : 0.0;
    // Accepts a part only between 0 and a known positive total, which also keeps the ratios below
    // from dividing by zero.
    auto within = [&](std::optional<int64_t> part) {
        return hasTotal && part && *part >= 0 && *part <= *totalBytes;
    };

    StorageReadinessScore result;
    StorageScoreComponent free{"Free space", "25 \u00D7 min(1, free ratio \u00F7 20%)",
                               std::nullopt};
    if (within(freeBytes)) {
        // Full marks from 20% free upwards; 10 free of 100 gives 0.1 / 0.2, so 12.5 points.
        free.points = 25.0 * std::min(1.0, (static_cast<double>(*freeBytes) / total) / 0.2);
    }
    StorageScoreComponent purgeable{"Purgeable space", "25 \u00D7 (1 \u2212 purgeable ratio)",
                                    std::nullopt};
    if (within(purgeableBytes)) {
        purgeable.points = 25.0 * (1.0 - static_cast<double>(*purgeableBytes) / total);
    }
    StorageScoreComponent wear{"NVMe wear", "25 \u00D7 max(0, 1 \u2212 percentage used \u00F7 100)",
                               std::nullopt};
    if (nvmePercentUsed && *nvmePercentUsed >= 0 && *nvmePercentUsed <= 255) {
        // 30 percent used gives 17.5 points. Values from 100 to 255 are accepted and score 0, as
        // the wear figure may pass 100.
        wear.points = 25.0 * std::max(0.0, 1.0 - static_cast<double>(*nvmePercentUsed) / 100.0);
    }
    StorageScoreComponent snapshots{"Local snapshots", "25 \u00F7 (1 + snapshot count \u00F7 10)",
                                    std::nullopt};
    if (snapshotCount && *snapshotCount >= 0) {
        // The score halves at 10 snapshots, 12.5 points, and approaches zero without reaching it;
        // none gives the full 25.
        snapshots.points = 25.0 / (1.0 + static_cast<double>(*snapshotCount) / 10.0);
    }
    result.components = {free, purgeable, wear, snapshots};
    return result;
}

StorageScoreScope StorageScoreScope::of(const SystemStorageReport& report) {
    const auto& volumes = report.volumes;
    // The volume flagged as startup data comes first, and the one mounted at "/" is the fallback.
    // With neither, the result still carries all four parts, just without points.
    auto scope = std::find_if(volumes.begin(), volumes.end(),
                              [](const MountedVolumeInfo& v) { return v.isStartupData; });
    if (scope == volumes.end()) {
        scope = std::find_if(volumes.begin(), volumes.end(),
                             [](const MountedVolumeInfo& v) { return v.mountPoint == "/"; });
    }
    if (scope == volumes.end()) {
        return {"Startup scope unavailable",
                StorageReadinessScore::score(std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt)};
    }
    std::optional<int64_t> total = scope->totalCapacity;
    const std::optional<int64_t>& available = scope->availableCapacity;
    // The free share as `df` counts it: the blocks reserved for the
    // administrator are neither used nor free.
    if (const std::optional<int64_t> used = scope->usedCapacity()) {
        // With 60 used and 35 available the total becomes 95, even if the file system's full
        // capacity is 100.
        total = *used + *available;
    }
    const std::optional<int64_t>& important = scope->importantAvailableCapacity;
    std::optional<int64_t> purgeable;
    // The chain available <= important <= total keeps the difference from being negative or above
    // the total. 35 available and 40 important give 5 purgeable.
    if (total && available && important && *total > 0 && *available >= 0 && *available <= *total &&
        *available <= *important && *important <= *total) {
        purgeable = *important - *available;
    }
    std::optional<int> snapshots;
    // Snapshot names are counted only for the root volume. An empty list counts as 0 snapshots and
    // earns full points, while an absent list leaves the part unmeasured.
    if (scope->mountPoint == "/" && report.pressure.localSnapshotNames) {
        snapshots = static_cast<int>(report.pressure.localSnapshotNames->size());
    }
    // No wear figure is passed here, so that part stays unmeasured in a scope's score.
    return {scope->name + " (" + scope->mountPoint + ")",
            StorageReadinessScore::score(total, available, purgeable, std::nullopt, snapshots)};
}

}  // namespace diskcore
