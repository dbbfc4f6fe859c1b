// SPDX-License-Identifier: MIT
// A heuristic 100-point figure for one capacity pool: free space, purgeable
// space, NVMe wear and local snapshots, 25 points each. Not a diagnosis.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/monitoring/SystemStorageReport.h"

namespace diskcore {

struct StorageScoreComponent {
    // "Free space", "Purgeable space", "NVMe wear" or "Local snapshots".
    std::string id;
    // The component's formula as shown.
    std::string explanation;
    // 0 to 25; absent when the component's inputs are missing or inconsistent.
    std::optional<double> points;

    friend bool operator==(const StorageScoreComponent&, const StorageScoreComponent&) = default;
};

// A plain value; equality compares the components.
struct StorageReadinessScore {
    // Always four, in the order above.
    std::vector<StorageScoreComponent> components;

    int measuredCount() const;
    // measuredCount × 0.25.
    double coverage() const { return measuredCount() * 0.25; }
    // The sum of the present points in component order; absent when none is.
    std::optional<double> earnedPoints() const;
    bool isComplete() const { return measuredCount() == 4; }

    // The score of one pool. Each component is measured on its own: free
    // space needs total > 0 and 0 <= free <= total; purgeable space total > 0
    // and 0 <= purgeable <= total; NVMe wear a percentage used of 0 to 255;
    // local snapshots a count >= 0. Pure; never fails.
    static StorageReadinessScore score(std::optional<int64_t> totalBytes,
                                       std::optional<int64_t> freeBytes,
                                       std::optional<int64_t> purgeableBytes,
                                       std::optional<int> nvmePercentUsed,
                                       std::optional<int> snapshotCount);

    friend bool operator==(const StorageReadinessScore& a, const StorageReadinessScore& b) {
        return a.components == b.components;
    }
};

// The score of the start-up scope of a report, as the Dashboard shows it.
struct StorageScoreScope {
    // "<name> (<mount point>)", or "Startup scope unavailable".
    std::string label;
    StorageReadinessScore score;

    // The scope volume is the first start-up data volume, else the first
    // mounted at "/". Purgeable bytes = important-usage − available capacity
    // when 0 <= available <= important <= total and total > 0; NVMe wear is
    // never supplied; the snapshot count only for a scope mounted at "/" with
    // a snapshot list. Pure.
    static StorageScoreScope of(const SystemStorageReport& report);
};

}  // namespace diskcore

// The score beside the I/O rates, under the names the Dashboard uses.
namespace diskcore::StorageDashboardMetrics {

using ScoreComponent = StorageScoreComponent;
using Score = StorageReadinessScore;

inline Score score(std::optional<int64_t> totalBytes, std::optional<int64_t> freeBytes,
                   std::optional<int64_t> purgeableBytes, std::optional<int> nvmePercentUsed,
                   std::optional<int> snapshotCount) {
    return StorageReadinessScore::score(totalBytes, freeBytes, purgeableBytes, nvmePercentUsed, snapshotCount);
}

}  // namespace diskcore::StorageDashboardMetrics
