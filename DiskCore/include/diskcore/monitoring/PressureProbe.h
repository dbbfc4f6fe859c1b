// SPDX-License-Identifier: MIT
// Reads how much pressure the machine is under.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/monitoring/PressureInfo.h"
#include "diskcore/volumes/LinuxVolumeSource.h"

namespace diskcore {

// Swap totals as the kernel reports them.
struct SwapUsage {
    uint64_t total = 0;
    uint64_t avail = 0;
    uint64_t used = 0;
    // Non-zero when the swap is encrypted.
    int32_t encrypted = 0;

    friend bool operator==(const SwapUsage&, const SwapUsage&) = default;
};

// One line of /proc/swaps.
struct SwapArea {
    std::string path;  // octal escapes decoded
    std::string type;  // "partition" or "file"

    friend bool operator==(const SwapArea&, const SwapArea&) = default;
};

// Byte totals of one block-storage driver; a counter the driver does not
// report is absent.
struct DriverByteCounters {
    std::optional<uint64_t> read;
    std::optional<uint64_t> written;
};

struct BlockIOTotals {
    uint64_t read = 0;
    uint64_t written = 0;

    friend bool operator==(const BlockIOTotals&, const BlockIOTotals&) = default;
};

// A namespace of static operations without state. Every operation is
// synchronous, never throws (but std::bad_alloc) and may run on any thread,
// several at once; a figure that cannot be read is absent. The operations
// without `roots` read the live /proc, /sys and /dev.
class PressureProbe {
public:
    using Roots = LinuxVolumeSource::Roots;

    // Swap, headroom, boot time, block I/O and local snapshots, in that order.
    static PressureInfo collect();
    static PressureInfo collect(const Roots& roots);

    // `btime` of <proc>/stat: whole seconds since 1970.
    static std::optional<Date> bootTime();
    static std::optional<Date> bootTime(const Roots& roots);

    // SwapTotal and SwapFree of <proc>/meminfo (used = total − free, never
    // below 0) with the encryption of the areas in <proc>/swaps; absent when
    // either file cannot be read or lacks a figure.
    static std::optional<SwapUsage> swapUsage(const Roots& roots);

    // MemAvailable × 100 ÷ MemTotal of <proc>/meminfo; absent without both
    // or with a MemTotal of 0.
    static std::optional<int> memoryHeadroomPercent(const Roots& roots);
    // MemTotal and MemAvailable (capped at MemTotal) of <proc>/meminfo, in
    // bytes; absent without both or with a MemTotal of 0.
    static std::optional<std::pair<uint64_t, uint64_t>> memoryFigures(const Roots& roots);

    // Sectors read and written × 512 of <sys>/block/<disk>/stat over the
    // block-storage drivers (`driverNames`); absent when none has a counter.
    static std::optional<BlockIOTotals> blockIOStats(const Roots& roots);

    // Linux has no local snapshots of a volume: always absent, nothing runs.
    static std::optional<std::vector<std::string>> localSnapshots(std::string_view volume);

    // The block-storage drivers: the disks of <sys>/block with a `device`
    // link (virtio disks too; not dm, loop, zram, md), sorted by name.
    static std::vector<std::string> driverNames(const Roots& roots);

    // --- Pure rules, exposed for tests -------------------------------------

    // `btime` of a /proc/stat text.
    static std::optional<Date> parseBootTime(std::string_view procStat);
    // The value of `key` ("SwapTotal") of a /proc/meminfo text, in bytes.
    static std::optional<uint64_t> meminfoBytes(std::string_view meminfo, std::string_view key);
    // The areas of a /proc/swaps text (the heading line skipped).
    static std::vector<SwapArea> parseSwapAreas(std::string_view procSwaps);
    // The sum of the drivers' counters: present when at least one counter
    // exists; a total without any counter of its kind is 0.
    static std::optional<BlockIOTotals> sumDrivers(const std::vector<DriverByteCounters>& drivers);
    // The kept lines of a snapshot listing: split at line feeds, trimmed of
    // spaces and tabs, without empty lines and lines whose lower-cased text
    // begins with "snapshots".
    static std::vector<std::string> parseSnapshotListing(std::string_view output);
};

}  // namespace diskcore
