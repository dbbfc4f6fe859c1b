// SPDX-License-Identifier: MIT
// The recurring-scan schedule as it is stored between launches.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/foundation/Date.h"

namespace diskcore {
class DefaultsStore;
}

namespace zizarer {

// How often a scheduled scan is due; the raw value is minutes.
enum class ScanScheduleInterval { fiveMinutes = 5, fifteenMinutes = 15, hourly = 60 };

namespace ScanScheduleIntervals {
// In picker order.
inline constexpr std::array<ScanScheduleInterval, 3> all{ScanScheduleInterval::fiveMinutes,
                                                         ScanScheduleInterval::fifteenMinutes,
                                                         ScanScheduleInterval::hourly};
// Exactly 5, 15 or 60.
std::optional<ScanScheduleInterval> fromRaw(int64_t minutes);
inline int rawValue(ScanScheduleInterval interval) { return static_cast<int>(interval); }
// "Every 5 minutes", "Every 15 minutes", "Every hour".
std::string title(ScanScheduleInterval interval);
inline double seconds(ScanScheduleInterval interval) { return rawValue(interval) * 60.0; }
}  // namespace ScanScheduleIntervals

// The approved folder: its resolved path, the bookmark that reopens it (on
// Linux the path's raw bytes), and its identity at approval.
struct ScanScheduleFolder {
    std::string path;
    std::string bookmark;  // bytes, at most 32,768
    uint64_t device = 0;   // the full st_dev of lstat
    uint64_t inode = 0;
    bool allowProtectedFolder = false;

    friend bool operator==(const ScanScheduleFolder&, const ScanScheduleFolder&) = default;
};

// The whole persisted schedule. Written only by the scheduler.
struct ScanScheduleRecord {
    static constexpr const char* kKey = "recurringFullScan.v1";
    static constexpr size_t kMaximumBytes = 65'536;

    bool enabled = false;
    ScanScheduleInterval interval = ScanScheduleInterval::hourly;
    std::optional<ScanScheduleFolder> folder;
    std::optional<diskcore::Date> nextRun;
    std::optional<diskcore::Date> lastRun;
    std::optional<std::string> lastResult;
    std::optional<diskcore::Date> pendingStartedAt;
    std::optional<bool> requireIdle;
    std::optional<int64_t> idleMinutes;

    friend bool operator==(const ScanScheduleRecord&, const ScanScheduleRecord&) = default;

    // The compact JSON object (absent fields left out, times as seconds
    // since 2001, the bookmark in standard Base64). Pure.
    std::string encode() const;
    // The record of `json`, or none when it is not a valid record (a missing
    // required key, a wrong type, an interval other than 5, 15 or 60, an
    // incomplete folder, bad Base64). Unknown keys are ignored. Pure.
    static std::optional<ScanScheduleRecord> decode(const std::string& json);

    // The stored record, or the initial one when nothing valid is stored
    // (also when the stored text is longer than 65,536 bytes). Never throws.
    static ScanScheduleRecord load(const diskcore::DefaultsStore& defaults);
    // Stores the record; false when it could not be written (the stored
    // value is then unchanged).
    bool save(diskcore::DefaultsStore& defaults) const;
};

}  // namespace zizarer
