// SPDX-License-Identifier: MIT
// Live reports of a running scan, and how the scanner reads directories.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// A running total for one direct child of the scan root.
struct ScanLiveLocation {
    int64_t id = 0;
    std::string name;
    int64_t allocatedBytes = 0;

    friend bool operator==(const ScanLiveLocation&, const ScanLiveLocation&) = default;
};

// One progress report.
struct ScanProgress {
    int64_t entries = 0;
    std::string path;
    int64_t allocatedBytes = 0;
    int64_t logicalBytes = 0;
    int64_t files = 0;
    int64_t skipped = 0;
    double elapsed = 0;
    std::optional<uint64_t> processDiskReadBytes;
    std::vector<ScanLiveLocation> locations;
};

// Receives progress on the scan's own thread; it must be safe to call there.
using ScanProgressCallback = std::function<void(const ScanProgress&)>;

// How the scanner reads directories: `bulk` (one reader, getdents64 + statx),
// `foundation` (one reader, directory listing + lstat per entry) and
// `parallel` (a pool of bulk readers).
enum class ScanBackend { Bulk, Foundation, Parallel };

// "bulk", "foundation", "parallel".
std::string_view toString(ScanBackend backend);
// Exact match, case included; any other text gives nothing.
std::optional<ScanBackend> scanBackendFromString(std::string_view text);

}  // namespace diskcore
