// SPDX-License-Identifier: MIT
// The machine-wide pressure figures: swap, memory headroom, boot time, block
// I/O since boot and local snapshots.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// A plain value; every field starts absent, and a figure that could not be
// read stays absent (never 0). The four swap fields are present together, and
// so are the two I/O totals.
struct PressureInfo {
    std::optional<uint64_t> swapTotalBytes;
    std::optional<uint64_t> swapUsedBytes;
    std::optional<uint64_t> swapFreeBytes;
    // Linux: every swap area but zram lies on dm-crypt.
    std::optional<bool> swapEncrypted;
    // Linux: MemAvailable × 100 ÷ MemTotal, rounded down.
    std::optional<int> memoryHeadroomPercent;
    // Linux additions, read with the headroom: MemTotal and MemAvailable
    // (at most MemTotal), present together.
    std::optional<uint64_t> memoryTotalBytes;
    std::optional<uint64_t> memoryAvailableBytes;
    std::optional<Date> bootTime;
    // Sectors read and written × 512, summed over the block-storage drivers.
    std::optional<uint64_t> ioReadBytesSinceBoot;
    std::optional<uint64_t> ioWriteBytesSinceBoot;
    // The local snapshots of "/" in listing order; absent when the listing
    // could not be run (always on Linux), empty when it listed none.
    std::optional<std::vector<std::string>> localSnapshotNames;

    // Swap in use is known and not 0.
    bool swapIsActive() const { return swapUsedBytes && *swapUsedBytes != 0; }
    // Memory in use as free counts it: total − available; absent without
    // both figures.
    std::optional<uint64_t> memoryUsedBytes() const {
        if (!memoryTotalBytes || !memoryAvailableBytes) {
            return std::nullopt;
        }
        return *memoryTotalBytes - std::min(*memoryAvailableBytes, *memoryTotalBytes);
    }

    friend bool operator==(const PressureInfo&, const PressureInfo&) = default;
};

}  // namespace diskcore
