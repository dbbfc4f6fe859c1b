// SPDX-License-Identifier: MIT
// What a live removal measurement found: the report and its JSON form, and
// the per-file fact the measurement walk hands to its accumulator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Json.h"

namespace diskcore {

// Byte and file counts of one chosen path or of the whole selection. Values
// are never negative and stop at INT64_MAX (the report is then incomplete).
struct LiveRemovalTotals {
    int64_t files = 0;
    int64_t sizeBytes = 0;
    int64_t freesBytes = 0;
    int64_t heldElsewhereBytes = 0;
    int64_t uncertainBytes = 0;

    friend bool operator==(const LiveRemovalTotals&, const LiveRemovalTotals&) = default;
};

// One measured chosen path: its canonical form, "folder", "file" or
// "unavailable" (then its totals are zero), and what removing it alone does.
struct LiveRemovalPath {
    std::string path;
    std::string kind;
    LiveRemovalTotals totals;

    friend bool operator==(const LiveRemovalPath&, const LiveRemovalPath&) = default;
};

// A chosen path inside another chosen path; it is counted under `within`.
struct LiveRemovalNestedPath {
    std::string path;
    std::string within;

    friend bool operator==(const LiveRemovalNestedPath&, const LiveRemovalNestedPath&) = default;
};

struct LiveRemovalReport {
    // The fixed warning every report carries.
    static const std::string& standardWarning();

    Date measuredAt{};
    double elapsed = 0;
    std::vector<LiveRemovalPath> paths;
    LiveRemovalTotals total;
    std::vector<std::string> missing;
    std::vector<LiveRemovalNestedPath> nested;
    int64_t skippedEntries = 0;
    bool cloneMetadata = false;
    bool incomplete = false;
    std::string warning;

    friend bool operator==(const LiveRemovalReport&, const LiveRemovalReport&) = default;
};

// What the walk learned about one regular-file name. Never leaves the engine.
struct LiveRemovalFact {
    // unshared: the blocks are the file's own; shared: the file may share
    // blocks with another file; unavailable: whether it shares could not be
    // read on a file system where it might.
    enum class Sharing { unshared, shared, unavailable };

    int64_t pathIndex = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t allocatedBytes = 0;
    uint32_t linkCount = 1;
    std::optional<int64_t> privateBytes;
    Sharing sharing = Sharing::unshared;
    std::optional<uint64_t> cloneVolumeID;
    std::optional<uint64_t> cloneID;
    std::optional<uint32_t> cloneReferenceCount;

    friend bool operator==(const LiveRemovalFact&, const LiveRemovalFact&) = default;
};

namespace liveremovaljson {

// The JSON object of a report: keys are the field names, `measuredAt` a
// number of seconds since 2001-01-01 UTC. Path texts that are not valid UTF-8
// are repaired (U+FFFD) when the JSON is dumped.
json::Json encode(const LiveRemovalReport& report);

// Reads a report back. Every key of every object is required; unknown keys
// are ignored. Throws EngineError("JSONDecoder", 1, …) on a missing key or a
// value of the wrong type.
LiveRemovalReport decodeReport(const json::Json& value);

}  // namespace liveremovaljson

}  // namespace diskcore
