// SPDX-License-Identifier: MIT
#include "model/StartupCapacity.h"

#include <cmath>

namespace zizarer {

std::optional<StartupCapacity> StartupCapacity::validated(std::optional<int64_t> total,
                                                          std::optional<int64_t> available) {
    if (!total || !available || *total < 1 || *available < 0 || *available > *total) {
        return std::nullopt;
    }
    return StartupCapacity{*total, *available};
}

double StartupCapacity::usedFraction() const {
    if (total <= 0) {
        return 0;
    }
    return static_cast<double>(total - available) / static_cast<double>(total);
}

int StartupCapacity::usedPercent() const { return static_cast<int>(std::lround(usedFraction() * 100)); }

std::optional<StartupCapacity> StartupCapacity::fromVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes) {
    const diskcore::MountedVolumeInfo* chosen = nullptr;
    for (const auto& volume : volumes) {
        if (volume.isStartupData) {
            chosen = &volume;
            break;
        }
    }
    if (!chosen) {
        for (const auto& volume : volumes) {
            if (volume.mountPoint == "/") {
                chosen = &volume;
                break;
            }
        }
    }
    if (!chosen) {
        return std::nullopt;
    }
    return validated(chosen->totalCapacity, chosen->availableCapacity);
}

}  // namespace zizarer
