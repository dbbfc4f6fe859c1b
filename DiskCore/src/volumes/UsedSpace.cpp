// SPDX-License-Identifier: MIT
#include "diskcore/volumes/UsedSpace.h"

namespace diskcore {

// Works out used bytes and a df-style percentage from a volume's sizes, answering nullopt when a
// size is missing, negative or contradictory, or when the percentage would divide by zero.
std::optional<int64_t> usedSpace(std::optional<int64_t> total, std::optional<int64_t> available,
                                 std::optional<int64_t> free) {
    if (!total || !available || *available < 0 || *available > *total) {
        return std::nullopt;
    }
    // A free value outside available..total is ignored, and available stands in for it.
    const int64_t unused = free && *free >= *available && *free <= *total ? *free : *available;
    return *total - unused;
}

std::optional<int> dfUsedPercent(int64_t used, int64_t available) {
    if (used < 0 || available < 0) {
        return std::nullopt;
    }
    const auto base = static_cast<unsigned __int128>(used) + static_cast<unsigned __int128>(available);
    if (base == 0) {
        return std::nullopt;
    }
    const auto scaled = static_cast<unsigned __int128>(used) * 100;
    // Rounds up: 1 used and 2 available give 100 / 3 = 33 remainder 1, so 34.
    return static_cast<int>(scaled / base + (scaled % base != 0 ? 1 : 0));
}

}  // namespace diskcore
