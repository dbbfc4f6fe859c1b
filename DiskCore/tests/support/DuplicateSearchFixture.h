// SPDX-License-Identifier: MIT
// A duplicate search over a scanned fixture, and its groups as names.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "diskcore/duplicates/DuplicateFinder.h"

namespace diskcore::test {

// The search with `readers` readers, no digest cache and no log, reading
// through `layer`; its counts go to `statistics` when given.
inline std::vector<DuplicateGroup> searchDuplicates(const ScanResult& scan, int64_t readers, FileLayer& layer,
                                                    const CancellationToken& cancel = CancellationToken(),
                                                    DuplicateSearchStatistics* statistics = nullptr) {
    DigestCache cache;
    DuplicateSearchEnvironment environment;
    environment.layer = &layer;
    environment.cache = &cache;
    environment.statistics = statistics;
    return DuplicateFinder::find(scan, DuplicateSearchOptions(100, readers, false), nullptr, cancel, environment);
}

// Each group's members relative to the scan root, sorted.
inline std::set<std::vector<std::string>> groupNames(const ScanResult& scan,
                                                     const std::vector<DuplicateGroup>& groups) {
    std::set<std::vector<std::string>> names;
    for (const auto& group : groups) {
        std::vector<std::string> members;
        for (int64_t id : group.nodeIDs()) {
            members.push_back(scan.path(id).substr(scan.rootPath.size() + 1));
        }
        std::sort(members.begin(), members.end());
        names.insert(members);
    }
    return names;
}

}  // namespace diskcore::test
