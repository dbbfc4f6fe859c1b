// SPDX-License-Identifier: MIT
#include "model/StartupCapacity.h"

#include "diskcore/volumes/UsedSpace.h"

namespace zizarer {

// Turns a volume's raw readings into a capacity and derives the used share from it. fromVolumes()
// picks one volume and hands its readings to validated(), which refuses an absent or impossible
// total or available but merely drops an impossible free. used() then feeds both the fraction and
// the percent.
std::optional<StartupCapacity> StartupCapacity::validated(std::optional<int64_t> total,
                                                          std::optional<int64_t> available,
                                                          std::optional<int64_t> free) {
    if (!total || !available || *total < 1 || *available < 0 || *available > *total) {
        return std::nullopt;
    }
    if (free && (*free < *available || *free > *total)) {
        free.reset();
    }
    return StartupCapacity{*total, *available, free};
}

int64_t StartupCapacity::used() const {
    return diskcore::usedSpace(total, available, free).value_or(total - available);
}

double StartupCapacity::usedFraction() const {
    const int64_t inUse = used();
    // Total 100, free 20 and available 15 give 80 used and a base of 95, so about 0.842; the 5
    // reserved bytes stay out.
    const double base = static_cast<double>(inUse) + static_cast<double>(available);
    return base > 0 ? static_cast<double>(inUse) / base : 1.0;
}

int StartupCapacity::usedPercent() const { return diskcore::dfUsedPercent(used(), available).value_or(100); }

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
    // Once a volume is chosen, readings that fail the check give none; no other volume is tried.
    return validated(chosen->totalCapacity, chosen->availableCapacity, chosen->freeCapacity);
}

}  // namespace zizarer
