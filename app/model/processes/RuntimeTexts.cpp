// SPDX-License-Identifier: MIT
#include "model/processes/RuntimeTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "diskcore/scan/DiskFormat.h"

namespace zizarer {

namespace {
// Turns process, drive and event values into display strings and keeps no state between calls.
// Missing or unusable figures become a fixed text, and the rate functions bound their value before
// passing it to `bytes`, which does the formatting. This constant is the largest count that
// survives the conversion to a signed 64-bit integer.
constexpr uint64_t kLargest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}

std::string RuntimeTexts::percent(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        return kUnavailable;
    }
    // A huge finite value can need more room than this; snprintf then cuts the text at 63
    // characters and still terminates it.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%%", *value);
    return text;
}

std::string RuntimeTexts::bytes(std::optional<uint64_t> value) {
    if (!value) {
        return kUnavailable;
    }
    // The minimum is taken before the cast, since a larger unsigned value would turn negative.
    return diskcore::DiskFormat::bytes(static_cast<int64_t>(std::min(*value, kLargest)), false);
}

std::string RuntimeTexts::rate(const std::optional<diskcore::StorageDashboardMetrics::Rate>& rate) {
    const std::optional<double> measured = rate ? rate->bytesPerSecond() : std::nullopt;
    if (!measured || std::isnan(*measured)) {
        return kUnavailable;
    }
    // NaN has to be gone by now because clamp would let it through to the integer cast. Infinity
    // becomes 9.2e18, just below 2^63, and -5 becomes 0.
    const double clamped = std::clamp(*measured, 0.0, 9.2e18);
    return bytes(static_cast<uint64_t>(clamped)) + "/s";
}

std::string RuntimeTexts::byteRate(std::optional<double> bytesPerSecond) {
    if (!bytesPerSecond || std::isnan(*bytesPerSecond)) {
        return kUnavailable;
    }
    return bytes(static_cast<uint64_t>(std::clamp(*bytesPerSecond, 0.0, 9.2e18))) + "/s";
}

std::string RuntimeTexts::diskTotal(const diskcore::RuntimeProcess& process, bool read) {
    // Counters that are present win over the administrator flag.
    if (process.diskIO) {
        return bytes(read ? process.diskIO->readBytes : process.diskIO->writtenBytes) + " since it started";
    }
    return process.diskIONeedsAdministrator ? kNeedsAdministrator : "unavailable";
}

std::string RuntimeTexts::topDiskProcess(const std::vector<diskcore::RuntimeProcess>& processes) {
    const diskcore::RuntimeProcess* top = nullptr;
    double most = 0;
    for (const auto& process : processes) {
        if (!process.diskIO) {
            continue;
        }
        // Each side is floored at zero separately, so a negative rate cannot cancel the other:
        // read -5 and write 20 count as 20.
        const double traffic = std::max(0.0, process.diskIO->readRate.value_or(0)) +
                               std::max(0.0, process.diskIO->writeRate.value_or(0));
        // The strict comparison keeps the first process on a tie and leaves `top` null when
        // nothing has traffic.
        if (std::isfinite(traffic) && traffic > most) {
            most = traffic;
            top = &process;
        }
    }
    if (!top) {
        return "Top disk I/O: none";
    }
    // `top` is only set for a process with `diskIO`, so the dereference holds.
    return "Top disk I/O: " + top->name + " \u00b7 read " + byteRate(top->diskIO->readRate.value_or(0)) +
           " \u00b7 write " + byteRate(top->diskIO->writeRate.value_or(0));
}

std::string RuntimeTexts::widgetNote(const std::vector<diskcore::RuntimeProcess>& processes) {
    const auto refused = std::count_if(processes.begin(), processes.end(),
                                       [](const auto& process) { return process.diskIONeedsAdministrator; });
    std::string note = "GPU unavailable on Linux";
    if (refused > 0) {
        note += " \u00b7 disk I/O of " + std::to_string(refused) + (refused == 1 ? " process " : " processes ") +
                kNeedsAdministrator;
    }
    return note;
}

std::string RuntimeTexts::status(size_t rows, bool individual, size_t processes, int inaccessible) {
    const auto count = [](size_t n, const char* singular, const char* plural) {
        return std::to_string(n) + (n == 1 ? singular : plural);
    };
    // Only the first count follows `individual`: 1 row, grouped, with 12 processes and 3
    // inaccessible gives "1 group shown · 12 processes · 3 inaccessible".
    return count(rows, individual ? " process" : " group", individual ? " processes" : " groups") + " shown \u00b7 " +
           count(processes, " process", " processes") + " \u00b7 " + std::to_string(inaccessible) + " inaccessible";
}

std::string RuntimeTexts::confirmationTitle(const diskcore::RuntimeProcess& process, bool force) {
    return std::string(force ? "Force quit" : "End") + " " + process.name + " (PID " +
           std::to_string(process.id.pid) + ")?";
}

// A value of 50 gives 0.53; 100 and above give 1.
double RuntimeTexts::heatOpacity(double value) { return 0.06 + 0.94 * std::min(value / 100.0, 1.0); }

std::string RuntimeTexts::driveLine(const diskcore::DriveCapacity& drive) {
    // Truncated rather than rounded, so a ratio of 0.999 shows 99. A total of zero or less skips
    // the ratio and shows 0.
    const int64_t share = drive.totalBytes > 0 ? static_cast<int64_t>(std::trunc(100.0 * drive.freeRatio())) : 0;
    std::string line = diskcore::DiskFormat::bytes(drive.freeBytes, false) + " free of " +
                       diskcore::DiskFormat::bytes(drive.totalBytes, false) + " \u00b7 " + std::to_string(share) +
                       "% free";
    // The blocks kept for root count in the total but neither as used nor
    // as free: say how many, so the share reads as df's.
    if (drive.usedBytes && *drive.usedBytes >= 0 && drive.totalBytes - *drive.usedBytes > drive.freeBytes) {
        // With a total of 100, 60 used and 35 free, 5 are reserved.
        line += " \u00b7 " + diskcore::DiskFormat::bytes(drive.totalBytes - *drive.usedBytes - drive.freeBytes, false) +
                " reserved";
    }
    return line;
}

std::string RuntimeTexts::eventText(const diskcore::DriveSpaceEvent& event) {
    // Any kind other than `pressureChanged` is worded as a drop, so a new kind needs its own
    // branch.
    if (event.kind == diskcore::DriveSpaceEvent::Kind::pressureChanged) {
        return "Free-space pressure changed to " + std::string(diskcore::toString(event.pressure));
    }
    return "Available space dropped by " + diskcore::DiskFormat::bytes(event.droppedBytes, false);
}

}  // namespace zizarer
