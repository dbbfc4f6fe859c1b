// SPDX-License-Identifier: MIT
// Findings per classified root and the projects that hold them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/developer/DeveloperGroup.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One classified subtree root as the report presents it. `id` is the root's
// node id in the scan the report was built from.
struct DeveloperFinding {
    int64_t id = 0;
    DeveloperCategory category = DeveloperCategory::claudeSessions;
    int64_t allocatedBytes = 0;
    std::optional<int64_t> projectID;
    std::string tool;
    std::string evidence;
    std::string consequence;
    std::string confidence;  // "High" or "Medium"
    Date lastModified{};

    friend bool operator==(const DeveloperFinding&, const DeveloperFinding&) = default;
};

// A project folder that holds at least one finding. `allocatedBytes` is the
// sum of its findings (not the folder's size); `categoryBytes` holds only the
// categories that occur; `findingIDs` follow the report's finding order.
struct DeveloperProject {
    int64_t id = 0;
    std::string name;  // the folder's name as scanned, letter case kept
    int64_t allocatedBytes = 0;
    std::map<DeveloperCategory, int64_t> categoryBytes;
    std::vector<int64_t> findingIDs;

    friend bool operator==(const DeveloperProject&, const DeveloperProject&) = default;
};

// The developer report of one scan: findings largest first (equal sizes by
// ascending id) and projects in the same order. Plain values, built
// deterministically from the scan and its groups; never persisted.
struct DeveloperReport {
    std::vector<DeveloperFinding> findings;
    std::vector<DeveloperProject> projects;

    // Builds the report from `scan` and the groups the classification gave
    // for it (the first group that lists a root wins; ids outside the node
    // list and roots without a byte entry are skipped). Calls `check` before
    // node 0, 256, 512, ... and before root 0, 256, 512, ...; what it throws
    // propagates unchanged and no report results. Byte sums saturate. Reads
    // names and positions only; pure, any thread. Throws EngineError
    // ("DeveloperReport", 1) only for a scan of more than 2^31 - 1 nodes.
    static DeveloperReport build(const ScanResult& scan, const std::vector<DeveloperGroup>& groups,
                                 const CancellationCheck& check);
    // The same, reusing the lower-cased names of `names` (ignored when its
    // size differs from the node count).
    static DeveloperReport build(const ScanResult& scan, const ScanNameIndex& names,
                                 const std::vector<DeveloperGroup>& groups,
                                 const CancellationCheck& check);
    // The same without a check; never throws.
    static DeveloperReport build(const ScanResult& scan, const std::vector<DeveloperGroup>& groups);

    friend bool operator==(const DeveloperReport&, const DeveloperReport&) = default;
};

}  // namespace diskcore
