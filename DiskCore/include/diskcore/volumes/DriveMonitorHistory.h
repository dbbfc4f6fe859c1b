// SPDX-License-Identifier: MIT
// The drive monitor's records and bookkeeping: one reading of all drives
// becomes chart points, alert events and new baselines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/volumes/DriveCapacity.h"

namespace diskcore {

// What the owner chose.
struct DriveMonitorSettings {
    // Points are recorded, events detected and the history saved.
    bool enabled = false;
    // A drop of at least this many bytes since the baseline alerts; below 1
    // acts as 1.
    int64_t thresholdBytes = 1;
    // A drop of at least this percentage of the capacity alerts; a finite
    // value below 0.01 acts as 0.01, a non-finite one as 1.0.
    double thresholdPercent = 1.0;
    std::set<std::string> excludedDriveIDs;
};

struct DriveSpaceEvent {
    enum class Kind { spaceDropped, pressureChanged };

    Uuid id;
    Date timestamp;
    std::string driveID;
    std::string driveName;
    Kind kind = Kind::spaceDropped;
    int64_t freeBytes = 0;
    // Bytes lost since the drive's baseline, never negative.
    int64_t droppedBytes = 0;
    DrivePressure pressure = DrivePressure::normal;

    // "spaceDropped", "pressureChanged"; nothing for any other string.
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindNamed(std::string_view raw);

    friend bool operator==(const DriveSpaceEvent&, const DriveSpaceEvent&) = default;
};

struct DriveSpacePoint {
    Date timestamp;
    std::string driveID;
    int64_t freeBytes = 0;

    friend bool operator==(const DriveSpacePoint&, const DriveSpacePoint&) = default;
};

// The whole monitor state. A value: no locks; its owner serialises changes.
// Invariants: every capacity in `latest` and `baselines` is valid; `latest`
// is unique by id; after an ingest `baselines` holds only ids of that reading.
struct DriveMonitorHistory {
    static constexpr std::size_t eventLimit = 256;
    static constexpr std::size_t pointLimit = 1440;
    static constexpr std::size_t restoredCapacityLimit = 64;

    std::vector<DriveSpaceEvent> events;  // oldest first
    std::vector<DriveSpacePoint> points;  // oldest first, all drives interleaved
    std::vector<DriveCapacity> latest;    // the valid readings of the last ingest
    std::map<std::string, DriveCapacity> baselines;

    // Applies one reading (in reading order) taken at `date` and returns the
    // events it created, in creation order, even those the event cap drops
    // at once. Invalid readings and later duplicates of an id are skipped. A
    // drive seen for the first time, resized, excluded, unverified, or read
    // with monitoring off only moves its baseline. Never fails.
    std::vector<DriveSpaceEvent> ingest(const std::vector<DriveCapacity>& reading, Date date,
                                        const DriveMonitorSettings& settings);
    void clearEvents() { events.clear(); }
    // Empties `baselines` and `latest`: the next ingest only records
    // baselines.
    void resetBaselines();
    // The clean-up of a history just read from its file: the last 256
    // events, the last 1,440 points, the first 64 valid distinct capacities
    // of `latest`, and no baselines (they are written but never read back).
    void boundPersistedData();

    // The file form: one compact JSON object with "events", "points",
    // "latest" and "baselines" in that order, dates as seconds since
    // 2001-01-01, "/" written as "\/".
    std::string encoded() const;
    // Reads the file form; members in any order, unknown ones ignored. A
    // missing member, a wrong type or an unknown enumeration string throws
    // EngineError("DriveMonitorHistory", 1, …). `boundPersistedData` is not
    // applied here.
    static DriveMonitorHistory decoded(std::string_view text);

    friend bool operator==(const DriveMonitorHistory&, const DriveMonitorHistory&) = default;
};

// What one sample hands back.
struct DriveMonitorResult {
    DriveMonitorHistory history;
    // Created by this sample, in creation order, never trimmed.
    std::vector<DriveSpaceEvent> newEvents;
    // The sentence to show when the history failed to load or to save.
    std::optional<std::string> persistenceError;
};

}  // namespace diskcore
