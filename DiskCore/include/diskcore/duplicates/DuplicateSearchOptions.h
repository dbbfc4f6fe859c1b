// SPDX-License-Identifier: MIT
// The knobs of one duplicate search.
#pragma once

#include <cstdint>

namespace diskcore {

// A plain value, freely copied between threads. The constructor clamps the
// two numbers; the fields may be changed afterwards without clamping (every
// producer goes through the constructor).
struct DuplicateSearchOptions {
    // Share of the eligible size groups examined, 1 to 100 percent.
    int64_t coveragePercent = 100;
    // Full-content digests computed at once, 1 to 8.
    int64_t hashConcurrency = 4;
    // Whether full digests use the process-wide digest cache.
    bool useHashCache = true;

    DuplicateSearchOptions(int64_t coverage, int64_t concurrency, bool useCache)
        : coveragePercent(coverage < 1 ? 1 : (coverage > 100 ? 100 : coverage)),
          hashConcurrency(concurrency < 1 ? 1 : (concurrency > 8 ? 8 : concurrency)),
          useHashCache(useCache) {}
};

}  // namespace diskcore
