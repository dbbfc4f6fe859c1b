// SPDX-License-Identifier: MIT
// Stand-in for the duplicate search engine: its records, its options (with
// their clamping) and a finder that reports it is not available yet. The
// duplicates subsystem replaces this file.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

struct DuplicateGroup {
    std::string id;
    std::vector<int64_t> nodeIDs;
    int64_t wastedBytes = 0;

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;
};

struct DuplicateSurvivorSelection {
    std::set<int64_t> members;
    std::set<int64_t> kept;

    friend bool operator==(const DuplicateSurvivorSelection&, const DuplicateSurvivorSelection&) = default;
};

struct DuplicateSearchOptions {
    int64_t coveragePercent = 100;
    int64_t hashConcurrency = 4;
    bool useHashCache = true;

    // Clamps the coverage to 1...100 and the concurrency to 1...8.
    DuplicateSearchOptions(int64_t coverage, int64_t concurrency, bool useCache)
        : coveragePercent(coverage < 1 ? 1 : (coverage > 100 ? 100 : coverage)),
          hashConcurrency(concurrency < 1 ? 1 : (concurrency > 8 ? 8 : concurrency)),
          useHashCache(useCache) {}
};

// One line of the search's log, from any thread.
using DuplicateLog = std::function<void(const std::string&)>;

namespace DuplicateFinder {

// The groups of identical files, most wasted bytes first. The stand-in
// throws EngineError "Duplicate search is not available yet." (domain
// "DiskAnalysis"); CancelledError when `cancel` is set. Blocking.
std::vector<DuplicateGroup> find(const diskcore::ScanResult& scan, const DuplicateSearchOptions& options,
                                 const DuplicateLog& log, const diskcore::CancellationToken& cancel);

}  // namespace DuplicateFinder

}  // namespace zizarer
