// SPDX-License-Identifier: MIT
// Total and available bytes of the start-up data volume.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diskcore/volumes/MountedVolumeInfo.h"

namespace zizarer {

// Used space and its share read as `df` prints them: used = total − free
// (every free block, the administrator's reserve included), and the share
// of used + available that is used, so the reserve counts neither as used
// nor as available. Without `free`, used is total − available.
struct StartupCapacity {
    int64_t total = 0;
    int64_t available = 0;  // what the owner can still write
    // Every free block (statvfs f_bfree); absent where only the available
    // space is known. Kept only when available <= free <= total.
    std::optional<int64_t> free;

    // The capacity of the volume flagged as the start-up data volume, else of
    // the one mounted at "/"; none unless 0 < total and 0 <= available <=
    // total. Pure; any thread.
    static std::optional<StartupCapacity> fromVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes);

    // The same validity rule for raw readings (absent stays absent); a
    // `free` outside available...total is dropped.
    static std::optional<StartupCapacity> validated(std::optional<int64_t> total, std::optional<int64_t> available,
                                                    std::optional<int64_t> free = std::nullopt);

    // total − free, else total − available.
    int64_t used() const;
    // used ÷ (used + available), unrounded (the usage bar's fill); 1 when
    // nothing is used or available (every block reserved).
    double usedFraction() const;
    // The used share in whole percent, rounded up as `df` rounds it; the
    // available percent is what is left, so the two always add up to 100.
    int usedPercent() const;
    int availablePercent() const { return 100 - usedPercent(); }

    friend bool operator==(const StartupCapacity&, const StartupCapacity&) = default;
};

}  // namespace zizarer
