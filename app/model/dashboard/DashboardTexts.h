// SPDX-License-Identifier: MIT
// The words and figures of the Dashboard's panels, worked out from the
// report, the rates and the measurements so that pages only lay them out.
// Pure functions; any thread. Numbers follow the process locale ("C" reads
// as US English).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/monitoring/NVMeHealthInfo.h"
#include "diskcore/monitoring/PressureInfo.h"
#include "diskcore/monitoring/StorageIOSampling.h"
#include "diskcore/monitoring/StorageReadinessScore.h"
#include "diskcore/monitoring/SystemStorageReport.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/TrashInventory.h"

namespace zizarer::DashboardTexts {

// --- capacity panel
struct Capacity {
    int64_t total = 0;
    int64_t available = 0;
    int usedPercent = 0;      // of used + available, rounded up as df rounds it
    double usedFraction = 0;  // the bar's fill
    std::string percentText;  // "50%"
    std::string availableLine;  // "<bytes> available"
    std::string usedLine;       // "<bytes> used"
    std::string totalLine;      // "<bytes> total"
    std::optional<std::string> purgeableLine;
    // "<bytes> reserved for the administrator · neither used nor available",
    // when the file system keeps blocks for root.
    std::optional<std::string> reservedLine;
    std::string caption;
    std::string captionTooltip;
};
// None when neither the accounting nor the start-up volume gives a valid
// capacity (the panel then says "Startup capacity unavailable").
std::optional<Capacity> capacity(const diskcore::SystemStorageReport& report,
                                 const diskcore::ScanResult* scan);

// --- readiness metrics
std::string scoreTotal(const diskcore::StorageReadinessScore& score);     // "80 / 100" or "Assessment incomplete"
std::string scoreCoverage(const diskcore::StorageReadinessScore& score);  // "3 of 4 components measured · 75% coverage"
std::string componentPoints(const diskcore::StorageScoreComponent& component);  // "25.0 / 25" or "Unknown"
// A component's name and formula as shown: space the system frees by itself
// is "reclaimable" here (no Linux file system keeps purgeable space).
std::string componentTitle(const diskcore::StorageScoreComponent& component);
std::string componentFormula(const diskcore::StorageScoreComponent& component);
// "1.23 MB/s", or the reason's words.
std::string rate(const diskcore::StorageDashboardMetrics::Rate& rate);
// "Two samples · 2.0 s interval"
std::string interval(double seconds);
// "750 of 1,000 inodes used · 75.0%", or "Inode usage unavailable".
std::string inodeLine(std::optional<uint64_t> total, std::optional<uint64_t> free);
// The volumes the readiness view and the volumes section list: every
// volume but system ones without a capacity (proc, sysfs, cgroup2…).
std::vector<diskcore::MountedVolumeInfo> shownVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes);

// --- volumes section
std::string volumeSymbol(const diskcore::MountedVolumeInfo& volume);
std::vector<std::string> volumeBadges(const diskcore::MountedVolumeInfo& volume);
// "<available> free of <total>", or "Capacity unavailable".
std::string volumeCapacity(const diskcore::MountedVolumeInfo& volume);
std::optional<std::string> volumePurgeable(const diskcore::MountedVolumeInfo& volume);

// --- drives section
struct HealthMetric {
    std::string title;
    std::string value;
    std::optional<std::string> help;
};
std::vector<HealthMetric> healthMetrics(const diskcore::NVMeHealthInfo& health);
// "Verified", "Needs attention", "SMART read unavailable" or "No SMART interface".
std::string driveVerdict(const diskcore::StorageDeviceInfo& device,
                         const diskcore::NVMeHealthInfo* health);

// --- pressure section
struct PressureLine {
    std::string title;
    std::string symbol;
    std::string value;
    std::optional<std::string> note;
    friend bool operator==(const PressureLine&, const PressureLine&) = default;
};
std::vector<PressureLine> pressureLines(const diskcore::PressureInfo& pressure,
                                        diskcore::Date now);

// --- signals and containers
std::vector<std::string> usefulSignals(const diskcore::SystemStorageReport& report,
                                       const diskcore::ScanResult* scan);

// --- Trash panels
// "<bytes> in <n> Trash item(s)"
std::string trashSummary(int64_t bytes, size_t items);
// "<n> top-level item(s) · <bytes> allocated"
std::string trashTopLevelSummary(int64_t bytes, size_t items);
// "<n> items skipped; measured size is partial." (none for 0)
std::optional<std::string> trashSkipped(int64_t skipped);

}  // namespace zizarer::DashboardTexts
