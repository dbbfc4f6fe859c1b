// SPDX-License-Identifier: MIT
#include "model/dashboard/DashboardTexts.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "diskcore/foundation/Saturating.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/volumes/SystemInventory.h"
#include "model/LocaleFormat.h"
#include "model/ScanStorageAccounting.h"
#include "model/StartupCapacity.h"

namespace zizarer::DashboardTexts {

namespace metrics = diskcore::StorageDashboardMetrics;
using diskcore::DiskFormat::bytes;

namespace {

// Turns storage reports, scan results and drive readings into finished strings and small structs
// for display. The helpers in the unnamed namespaces round numbers, bring unsigned counters into
// signed range, pick the start-up volume and word elapsed time; the public functions build on them
// and keep no state between calls. The longest path is `capacity`, which settles on one storage
// pool, derives its labels from it and hands the same pool to the scan accounting, so figures and
// caption share a basis. Missing readings become a fixed phrase, an empty optional or a row left
// out.
std::string fixed(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

// Saturates instead of wrapping: a counter of 2^63 becomes 9223372036854775807, where a plain cast
// would give a negative size.
int64_t clamped(uint64_t value) {
    return value > static_cast<uint64_t>(diskcore::kInt64Max) ? diskcore::kInt64Max
                                                                : static_cast<int64_t>(value);
}

// Two passes, so a volume flagged as start-up data wins even if "/" comes earlier in the list. The
// pointer refers into `volumes` and is valid only while that vector lives unchanged; it is null
// when neither pass matches.
const diskcore::MountedVolumeInfo* startupVolume(const std::vector<diskcore::MountedVolumeInfo>& volumes) {
    for (const auto& volume : volumes) {
        if (volume.isStartupData) {
            return &volume;
        }
    }
    for (const auto& volume : volumes) {
        if (volume.mountPoint == "/") {
            return &volume;
        }
    }
    return nullptr;
}

std::string plural(size_t count, const char* one, const char* many) {
    return count == 1 ? one : many;
}

std::string apfsVolumeSummary(const diskcore::SystemStorageReport& report) {
    if (!report.startupAccounting) {
        return "";  // Linux file systems have no APFS volumes to measure
    }
    // Starts with a space because the callers append the result directly after a finished caption
    // sentence.
    std::string text = " Measured APFS volumes: ";
    bool first = true;
    for (const auto& volume : report.startupAccounting->volumes) {
        text += (first ? "" : "; ") + volume.name + " " + bytes(volume.bytes);
        first = false;
    }
    return text + ".";
}

// "3 days ago", "yesterday", "now": the largest fitting unit before `now`.
std::string relativeTime(diskcore::Date then, diskcore::Date now) {
    const double seconds = now.secondsSince(then);
    // Also catches a `then` later than `now`, whose difference is negative.
    if (seconds < 60) {
        return "now";
    }
    struct Unit {
        double seconds;
        const char* one;
        const char* many;
        const char* named;  // the one-unit word, if any
    };
    // Must stay ordered from largest to smallest, as the loop returns at the first unit that fits.
    // Months count 30 days and years 365, so 360 days is no full year and reads "12 months ago".
    static constexpr Unit kUnits[] = {{365 * 86400.0, "year", "years", "last year"},
                                      {30 * 86400.0, "month", "months", "last month"},
                                      {7 * 86400.0, "week", "weeks", "last week"},
                                      {86400.0, "day", "days", "yesterday"},
                                      {3600.0, "hour", "hours", nullptr},
                                      {60.0, "minute", "minutes", nullptr}};
    for (const Unit& unit : kUnits) {
        // Truncates, so only whole units count: 47 hours is 1 day and reads "yesterday", 48 hours
        // reads "2 days ago".
        const auto count = static_cast<int64_t>(seconds / unit.seconds);
        if (count >= 1) {
            // Hours and minutes have no word of their own, so a single one falls through to "1
            // hour ago" or "1 minute ago".
            if (count == 1 && unit.named) {
                return unit.named;
            }
            return std::to_string(count) + " " + (count == 1 ? unit.one : unit.many) + " ago";
        }
    }
    return "now";
}

}  // namespace

std::optional<Capacity> capacity(const diskcore::SystemStorageReport& report,
                                 const diskcore::ScanResult* scan) {
    std::optional<StartupCapacity> pool;
    // The accounting is used only if its total is positive and its available space lies between 0
    // and that total. Otherwise the pool comes from the mounted volumes, which may yield none
    // either.
    if (const auto& apfs = report.startupAccounting;
        apfs && apfs->total > 0 && apfs->available >= 0 && apfs->total >= apfs->available) {
        pool = StartupCapacity{apfs->total, apfs->available};
    } else {
        pool = StartupCapacity::fromVolumes(report.volumes);
    }
    if (!pool) {
        return std::nullopt;
    }
    Capacity out;
    out.total = pool->total;
    out.available = pool->available;
    out.usedPercent = pool->usedPercent();
    out.usedFraction = pool->usedFraction();
    out.percentText = std::to_string(out.usedPercent) + "%";
    out.availableLine = bytes(pool->available) + " available";
    out.usedLine = bytes(pool->used()) + " used";
    out.totalLine = bytes(pool->total) + " total";
    // Free space here includes blocks that ordinary users can't claim. With 50 GB free and 45 GB
    // available, the line reports the 5 GB between them; with equal figures it is left out.
    if (pool->free && *pool->free > pool->available) {
        out.reservedLine =
            bytes(*pool->free - pool->available) + " reserved for the administrator \u00b7 neither used nor available";
    }
    // Needs both figures from the start-up volume. The strict comparison keeps the difference
    // positive, so the line is never shown for zero bytes.
    if (const auto* volume = startupVolume(report.volumes);
        volume && volume->importantAvailableCapacity && volume->availableCapacity &&
        *volume->importantAvailableCapacity > *volume->availableCapacity) {
        out.purgeableLine = bytes(*volume->importantAvailableCapacity - *volume->availableCapacity) +
                            " reclaimable · Linux may free this when needed";
    }
    // Stays empty without a scan, and also when `make` finds that this scan can't be compared with
    // the pool; both cases get the start-up caption below.
    std::optional<ScanStorageAccounting> accounting;
    if (scan) {
        accounting = ScanStorageAccounting::make(*scan, pool, report.startupAccounting);
    }
    if (accounting) {
        out.caption = accounting->summary() +
                      ". Used space outside the breakdown is unclassified, not unused. Protected "
                      "folders, exclusions and separate system volumes are outside scan coverage. "
                      "File system metadata and snapshots can also contribute; individual amounts are "
                      "unmeasured. Capacity and scan were measured at different times." +
                      apfsVolumeSummary(report);
    } else {
        out.caption =
            "Startup capacity covers the startup storage pool. The scan below covers only its "
            "selected location, so it does not account for the whole disk." +
            apfsVolumeSummary(report);
    }
    // The accounting may exist and still have no breakdown, so the tooltip is chosen separately
    // from the caption.
    std::optional<std::string> breakdown = accounting ? accounting->measuredBreakdown() : std::nullopt;
    out.captionTooltip =
        breakdown ? *breakdown : "Scan the startup volume to compare its file allocations with its capacity.";
    return out;
}

std::string scoreTotal(const diskcore::StorageReadinessScore& score) {
    // Each component is worth up to 25 points, so a total out of 100 is fair only once all four
    // are measured. With three measured, even full marks read "Assessment incomplete".
    if (score.measuredCount() == 4 && score.earnedPoints()) {
        return fixed(*score.earnedPoints(), 0) + " / 100";
    }
    return "Assessment incomplete";
}

std::string scoreCoverage(const diskcore::StorageReadinessScore& score) {
    // Coverage is a fraction: 0.75 is multiplied by 100 and shown as "75%".
    return std::to_string(score.measuredCount()) + " of 4 components measured · " +
           fixed(score.coverage() * 100, 0) + "% coverage";
}

// Keeps one decimal, unlike the rounded total, and tells an unmeasured component ("Unknown") from
// one that earned "0.0 / 25".
std::string componentPoints(const diskcore::StorageScoreComponent& component) {
    return component.points ? fixed(*component.points, 1) + " / 25" : "Unknown";
}

namespace {

// Works on its own copy of the text and returns it. The search is case-sensitive, hence one pair
// for the capitalised word and one for the lower-case word.
std::string spokenOfThisSystem(std::string text) {
    for (const auto& [from, to] : {std::pair<std::string_view, std::string_view>{"Purgeable", "Reclaimable"},
                                   {"purgeable", "reclaimable"}}) {
        // Resumes after the inserted word, whose length differs from the one replaced, so new text
        // is not searched again.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

}  // namespace

// The component's id doubles as its visible title, so a changed id changes what the user reads.
std::string componentTitle(const diskcore::StorageScoreComponent& component) {
    return spokenOfThisSystem(component.id);
}

std::string componentFormula(const diskcore::StorageScoreComponent& component) {
    return spokenOfThisSystem(component.explanation);
}

std::string rate(const metrics::Rate& rate) {
    if (auto perSecond = rate.bytesPerSecond()) {
        // Decimal megabytes, not mebibytes: 1,230,000 bytes per second reads "1.23 MB/s".
        return fixed(*perSecond / 1'000'000.0, 2) + " MB/s";
    }
    // Relies on a rate without a value carrying a reason, since the reason is dereferenced here. A
    // new enumerator needs its own case, or it gets the general sentence after the switch.
    switch (*rate.reason()) {
        case metrics::IOUnavailable::waitingForSample: return "Waiting for two samples";
        case metrics::IOUnavailable::invalidDuration: return "Sample interval unavailable";
        case metrics::IOUnavailable::identityChanged: return "Driver or boot identity changed";
        case metrics::IOUnavailable::missingCounters: return "Driver counters unavailable";
        case metrics::IOUnavailable::counterReset: return "Driver counters reset";
    }
    return "Driver counters unavailable";
}

std::string interval(double seconds) {
    return "Two samples · " + fixed(seconds, 1) + " s interval";
}

std::string inodeLine(std::optional<uint64_t> total, std::optional<uint64_t> free) {
    // A total of 0 is treated as unknown, which also keeps the division below from dividing by
    // zero. The upper bound makes the signed casts fit, and refusing more free than total keeps
    // the unsigned subtraction from wrapping.
    if (!total || *total < 1 || *total > static_cast<uint64_t>(diskcore::kInt64Max) - 1 || !free ||
        *free > *total) {
        return "Inode usage unavailable";
    }
    // For 8 inodes with 5 free, 3 are used and the line ends in "37.5%".
    const uint64_t used = *total - *free;
    return LocaleFormat::grouped(static_cast<int64_t>(used)) + " of " +
           LocaleFormat::grouped(static_cast<int64_t>(*total)) + " inodes used · " +
           fixed(static_cast<double>(used) / static_cast<double>(*total) * 100, 1) + "%";
}

std::vector<diskcore::MountedVolumeInfo> shownVolumes(
    const std::vector<diskcore::MountedVolumeInfo>& volumes) {
    std::vector<diskcore::MountedVolumeInfo> shown;
    for (const auto& volume : volumes) {
        // A system volume is dropped if its capacity is missing or zero. Other volumes stay even
        // without one, and `volumeCapacity` then says so.
        if (volume.isSystem && !(volume.totalCapacity && *volume.totalCapacity > 0)) {
            continue;
        }
        shown.push_back(volume);
    }
    return shown;
}

// The order of the tests is the priority, since a volume can have several of these traits: a
// start-up volume keeps its own symbol whatever else is set, and a network volume is not taken for
// an external drive.
std::string volumeSymbol(const diskcore::MountedVolumeInfo& volume) {
    if (volume.isStartupData) {
        return "internaldrive.fill";
    }
    if (volume.isNetwork) {
        return "network";
    }
    if (volume.isDiskImage) {
        return "doc.zipper";
    }
    if (volume.isSystem) {
        return "gearshape.2";
    }
    // Either trait is enough, so a fixed disk that is not internal also gets the external symbol.
    if (volume.isRemovable || !volume.isInternal) {
        return "externaldrive.fill";
    }
    return "internaldrive";
}

// Unlike the symbol, badges add up: a read-only disk image gets both, in this fixed order.
std::vector<std::string> volumeBadges(const diskcore::MountedVolumeInfo& volume) {
    std::vector<std::string> badges;
    // An unknown encryption state shows no badge, just like a volume known to be unencrypted.
    if (volume.isEncrypted.value_or(false)) {
        badges.emplace_back("Encrypted");
    }
    if (volume.isReadOnly) {
        badges.emplace_back("Read-only");
    }
    if (volume.isDiskImage) {
        badges.emplace_back("Disk image");
    }
    if (volume.isSystem) {
        badges.emplace_back("System");
    }
    return badges;
}

std::string volumeCapacity(const diskcore::MountedVolumeInfo& volume) {
    if (!volume.totalCapacity || !volume.availableCapacity) {
        return "Capacity unavailable";
    }
    return bytes(*volume.availableCapacity) + " free of " + bytes(*volume.totalCapacity);
}

std::optional<std::string> volumePurgeable(const diskcore::MountedVolumeInfo& volume) {
    // Requires the total as well, though it isn't used in the sum, so that no reclaimable figure
    // appears beside "Capacity unavailable".
    if (!volume.totalCapacity || !volume.availableCapacity || !volume.importantAvailableCapacity ||
        *volume.importantAvailableCapacity <= *volume.availableCapacity) {
        return std::nullopt;
    }
    return bytes(*volume.importantAvailableCapacity - *volume.availableCapacity) + " reclaimable";
}

// Cells follow display order. Temperature and the lifetime totals are skipped when the drive gives
// no reading; the other cells are added for every drive.
std::vector<HealthMetric> healthMetrics(const diskcore::NVMeHealthInfo& health) {
    std::vector<HealthMetric> cells;
    // NVMe lets this estimate pass 100, so the value is shown as reported and not capped.
    cells.push_back({"Wear used", std::to_string(health.percentUsed) + "%",
                     "The drive's own endurance estimate. 100% means the rated write endurance is "
                     "consumed; warranty guidance, not a failure prediction."});
    cells.push_back({"Spare blocks", std::to_string(health.availableSparePercent) + "%",
                     "Reserve flash remaining for remapping worn cells. The drive warns at " +
                         std::to_string(health.availableSpareThreshold) + "%."});
    if (health.temperatureCelsius) {
        char text[32];
        // Rounds to whole degrees: 41.6 reads "42 °C".
        std::snprintf(text, sizeof text, "%.0f °C", *health.temperatureCelsius);
        cells.push_back({"Temperature", text, std::nullopt});
    }
    if (health.dataWrittenBytes) {
        cells.push_back({"Lifetime written", bytes(clamped(*health.dataWrittenBytes)), std::nullopt});
    }
    if (health.dataReadBytes) {
        cells.push_back({"Lifetime read", bytes(clamped(*health.dataReadBytes)), std::nullopt});
    }
    cells.push_back({"Power on", LocaleFormat::grouped(clamped(health.powerOnHours)) + " h", std::nullopt});
    cells.push_back({"Unsafe shutdowns", LocaleFormat::grouped(clamped(health.unsafeShutdowns)),
                     "Power losses without a clean flush. High counts can age the drive."});
    cells.push_back({"Media errors", LocaleFormat::grouped(clamped(health.mediaErrors)), std::nullopt});
    return cells;
}

// A health reading takes precedence over the device's capability flag. Without one, the flag tells
// a drive whose SMART data could not be read from one that offers none.
std::string driveVerdict(const diskcore::StorageDeviceInfo& device,
                         const diskcore::NVMeHealthInfo* health) {
    if (health) {
        return health->statusLabel();
    }
    return device.smartCapable ? "SMART read unavailable" : "No SMART interface";
}

// Each row depends on its own reading, so the number of rows varies, while their order is fixed.
// `now` is passed in, which makes the boot time's wording repeatable for a given input.
std::vector<PressureLine> pressureLines(const diskcore::PressureInfo& pressure, diskcore::Date now) {
    std::vector<PressureLine> lines;
    if (pressure.swapTotalBytes) {
        const int64_t total = clamped(*pressure.swapTotalBytes);
        // Missing and zero usage are worded alike as "Not in use"; only the total decides whether
        // the row exists.
        std::string value =
            pressure.swapUsedBytes && *pressure.swapUsedBytes > 0
                ? bytes(clamped(*pressure.swapUsedBytes)) + " used of " + bytes(total)
                : "Not in use · " + bytes(total) + " reserved";
        lines.push_back({"Swap", "arrow.triangle.swap", value,
                         "Swap writes reach the SSD; sustained swap use adds wear."});
    }
    if (pressure.memoryHeadroomPercent) {
        std::string value = std::to_string(*pressure.memoryHeadroomPercent) + "%";
        if (const auto used = pressure.memoryUsedBytes()) {
            value += " \u00b7 " + bytes(clamped(*used)) + " in use";
        }
        lines.push_back({"Memory headroom", "memorychip", value,
                         "Kernel estimate of remaining memory capacity (MemAvailable). In use is total "
                         "\u2212 available, as free and the system monitor count it. Higher means more "
                         "headroom."});
    }
    // A list that was read but is empty gives a row with "0"; only an absent list drops the row.
    // `usefulSignals` differs and ignores an empty list.
    if (pressure.localSnapshotNames) {
        lines.push_back({"Local snapshots", "camera.aperture",
                         std::to_string(pressure.localSnapshotNames->size()),
                         "APFS snapshots share blocks with live data and count as purgeable space, "
                         "not as free."});
    }
    // Needs both counters, as the row shows them in one value.
    if (pressure.ioReadBytesSinceBoot && pressure.ioWriteBytesSinceBoot) {
        lines.push_back({"Disk I/O since boot", "arrow.up.arrow.down",
                         bytes(clamped(*pressure.ioReadBytesSinceBoot)) + " read · " +
                             bytes(clamped(*pressure.ioWriteBytesSinceBoot)) + " written",
                         std::nullopt});
    }
    if (pressure.bootTime) {
        lines.push_back({"Booted", "power", relativeTime(*pressure.bootTime, now), std::nullopt});
    }
    return lines;
}

// Collects only what is worth pointing out, so the result may be empty. `scan` may be null, in
// which case the skipped items are left out.
std::vector<std::string> usefulSignals(const diskcore::SystemStorageReport& report,
                                       const diskcore::ScanResult* scan) {
    std::vector<std::string> signalLines;
    if (scan && scan->skipped >= 1) {
        signalLines.push_back(LocaleFormat::counted(scan->skipped, "item", "items") + " skipped by the latest scan");
    }
    const auto& snapshots = report.pressure.localSnapshotNames;
    if (snapshots && !snapshots->empty()) {
        signalLines.push_back(std::to_string(snapshots->size()) + " local APFS " +
                              plural(snapshots->size(), "snapshot", "snapshots"));
    }
    // `swapIsActive` must imply that the used bytes are present, because they are dereferenced
    // without another test.
    if (report.pressure.swapIsActive()) {
        signalLines.push_back(bytes(clamped(*report.pressure.swapUsedBytes)) + " swap in use");
    }
    return signalLines;
}

// Only a count of exactly 1 takes the singular: "1 Trash item", but "0 Trash items".
std::string trashSummary(int64_t allocated, size_t items) {
    return bytes(allocated) + " in " + LocaleFormat::grouped(static_cast<int64_t>(items)) +
           " Trash " + plural(items, "item", "items");
}

std::string trashTopLevelSummary(int64_t allocated, size_t items) {
    return LocaleFormat::grouped(static_cast<int64_t>(items)) + " top-level " +
           plural(items, "item", "items") + " · " + bytes(allocated) + " allocated";
}

std::optional<std::string> trashSkipped(int64_t skipped) {
    // Negative counts are treated like 0 and give no sentence.
    if (skipped < 1) {
        return std::nullopt;
    }
    return LocaleFormat::counted(skipped, "item", "items") + " skipped; measured size is partial.";
}

}  // namespace zizarer::DashboardTexts
