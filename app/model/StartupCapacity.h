// SPDX-License-Identifier: MIT
// Total and available bytes of the start-up data volume.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "diskcore/volumes/MountedVolumeInfo.h"

namespace zizarer {

struct StartupCapacity {
    int64_t total = 0;
    int64_t available = 0;

    // The capacity of the volume flagged as the start-up data volume, else of
    // the one mounted at "/"; none unless 0 < total and 0 <= available <=
    // total. Pure; any thread.
    static std::optional<StartupCapacity> fromVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes);

    // The same validity rule for two raw readings (absent stays absent).
    static std::optional<StartupCapacity> validated(std::optional<int64_t> total, std::optional<int64_t> available);

    // (total - available) / total, unrounded (the usage bar's fill).
    double usedFraction() const;
    // The used share in whole percent, halves rounded away from zero; the
    // available percent is what is left, so the two always add up to 100.
    int usedPercent() const;
    int availablePercent() const { return 100 - usedPercent(); }

    friend bool operator==(const StartupCapacity&, const StartupCapacity&) = default;
};

}  // namespace zizarer
