// SPDX-License-Identifier: MIT
// Everything the model derives from a finished scan before publishing it,
// computed in one pass off the interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/DeveloperEngine.h"
#include "model/ScanStorageAccounting.h"

namespace zizarer {

struct ExplorerServices;

// How many of the root's largest items a derivation keeps.
inline constexpr size_t kRootLeaders = 3;

struct DerivedScanResults {
    std::vector<diskcore::DiskNode> quickWinNodes;
    std::vector<diskcore::DiskNode> appNodes;
    int64_t fileCount = 0;
    std::vector<DeveloperGroup> developerGroups;
    std::shared_ptr<const DeveloperReport> developerReport;
    std::map<int64_t, int64_t> projectGrowth;
    std::map<int64_t, DeveloperFinding> findingsByID;
    std::map<int64_t, std::string> projectNames;
    std::shared_ptr<const StorageMapIndex> mapIndex;
    std::optional<int64_t> volumeFree;
    std::optional<int64_t> volumeCapacity;
    std::optional<ScanStorageAccounting> storageAccounting;
    // The display name of the file system of the mount that holds the root;
    // empty when no listed mount holds it or its type is unknown.
    std::string fileSystem;
    std::shared_ptr<const StorageAllocationIndex> allocationIndex;
    std::vector<int64_t> quickCleanupIDs;
    // The root's largest items (see largestRootItems), at most kRootLeaders.
    std::vector<int64_t> rootLeaders;
    // Where a background rescan puts the owner back: the ids of the nodes
    // whose paths equal the remembered focus and selection paths.
    std::optional<int64_t> restoredFocus;
    std::optional<int64_t> restoredSelection;
    // Monotonic instant at which the derivation began.
    double analysisStart = 0;
};

struct DerivationInput {
    diskcore::SharedScan result;
    // The scan shown before, when it has the same root, and its report.
    diskcore::SharedScan previousScan;
    std::shared_ptr<const DeveloperReport> previousReport;
    std::string scanPath;
    std::optional<std::string> focusPath;
    std::optional<std::string> selectionPath;
    diskcore::Date now;
};

// Builds the derived results of `input.result` (which has at least one
// node). Polls `check` every 256 nodes, per project and inside the engines;
// what it throws propagates. Runs on a worker; reads the services' volume,
// inventory and APFS functions and the home folder.
DerivedScanResults deriveScanResults(const DerivationInput& input, const ExplorerServices& services,
                                     const CancellationCheck& check);

// The node whose path is `path` (its name is compared first), searched in id
// order; none when no node has it. Linear; call it off the interface thread.
std::optional<int64_t> findNodeByPath(const diskcore::ScanResult& scan, const std::string& path,
                                      const CancellationCheck& check);

// The display name of the file system of the mount in `volumes` that holds
// `path` (the deepest mount point that is `path` or above it); empty when
// none does or its type is empty. Pure.
std::string fileSystemHolding(const std::string& path, const std::vector<diskcore::MountedVolumeInfo>& volumes);

// The ids of the root's items that take space, largest allocated size first
// (equal sizes in the order recorded), at most `count` of them. Walks every
// child of the root, polling `check` every 256; call it off the interface
// thread.
std::vector<int64_t> largestRootItems(const diskcore::ScanResult& scan, size_t count, const CancellationCheck& check);

// Application bundles: folders whose names end in ".app", largest allocated
// size first (equal sizes in id order) when `bySize`, else in id order.
std::vector<diskcore::DiskNode> applicationNodes(const diskcore::ScanResult& scan, bool bySize,
                                                 const CancellationCheck& check);

}  // namespace zizarer
