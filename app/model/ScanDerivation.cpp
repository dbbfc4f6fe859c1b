// SPDX-License-Identifier: MIT
#include "model/ScanDerivation.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/NodeRanking.h"
#include "model/CleanupEngine.h"
#include "model/ExplorerServices.h"
#include "model/StartupCapacity.h"

namespace zizarer {
namespace {

// Turns a finished scan into the values the interface shows: applications, quick wins, developer
// findings, project growth, storage figures, map indexes and the restored focus and selection.
// deriveScanResults drives it, with one pass over the nodes for what needs only a name or a type,
// then the engine's combined derivation, then the steps that read its report. The smaller searches
// can also be called alone. Long walks poll the cancellation check, which may be empty and is
// expected to stop the work by throwing.
constexpr std::array<std::string_view, 6> kQuickWinNames{"Downloads", "node_modules", "DerivedData",
                                                        "Caches",    "build",        "Logs"};

// Case-sensitive, and a name that is just ".app" passes too.
bool endsWithApp(std::string_view name) {
    return name.size() >= 4 && name.substr(name.size() - 4) == ".app";
}

// Polls at 0, 256, 512 and so on, which keeps the check's cost out of most iterations.
void pollEvery256(const CancellationCheck& check, size_t id) {
    if (check && id % 256 == 0) {
        check();
    }
}

// Matches projects by path because node ids belong to a single scan. A project that went from 300
// to 450 bytes gets 150, and one that shrank gets a negative number. A project without a
// predecessor has no entry, which differs from a growth of 0. Without both the previous scan and
// its report the map is empty.
std::map<int64_t, int64_t> projectGrowth(const DerivationInput& input, const DeveloperReport& report,
                                         const CancellationCheck& check) {
    std::map<int64_t, int64_t> growth;
    if (!input.previousScan || !input.previousReport) {
        return growth;
    }
    std::map<std::string, int64_t> previous;
    for (const auto& project : input.previousReport->projects) {
        previous.emplace(input.previousScan->path(project.id), project.allocatedBytes);
    }
    for (const auto& project : report.projects) {
        if (check) {
            check();
        }
        auto it = previous.find(input.result->path(project.id));
        if (it != previous.end()) {
            growth[project.id] = project.allocatedBytes - it->second;
        }
    }
    return growth;
}

std::optional<ScanStorageAccounting> storageAccounting(const diskcore::ScanResult& result,
                                                       const std::vector<diskcore::MountedVolumeInfo>& volumes,
                                                       const ExplorerServices& services) {
    // Accounting for the volume as a whole makes sense only when the scan covers it from its root;
    // a scan of another folder gets none.
    if (result.rootPath != "/" && result.rootPath != "/System/Volumes/Data") {
        return std::nullopt;
    }
    std::optional<diskcore::StartupAPFSAccounting> apfs;
    for (const auto& volume : volumes) {
        if (volume.isStartupData) {
            if (services.apfsAccounting) {
                apfs = services.apfsAccounting(volume);
            }
            break;
        }
    }
    auto accounting = ScanStorageAccounting::make(result, StartupCapacity::fromVolumes(volumes), std::move(apfs));
    if (accounting) {
        accounting->fileSystem = fileSystemHolding(result.rootPath, volumes);
    }
    return accounting;
}

}  // namespace

// The longest mount point containing the path wins: for /home/a with volumes at / and /home, the
// second is taken (5 characters against 1), whatever their order in the list. The result is empty
// when no volume contains the path or the holder names no type.
std::string fileSystemHolding(const std::string& path, const std::vector<diskcore::MountedVolumeInfo>& volumes) {
    const diskcore::MountedVolumeInfo* holder = nullptr;
    for (const auto& volume : volumes) {
        const std::string mountPoint = volume.mountPoint.empty() ? std::string("/") : volume.mountPoint;
        if (diskcore::paths::isSameOrDescendant(path, mountPoint) &&
            (!holder || mountPoint.size() > holder->mountPoint.size())) {
            holder = &volume;
        }
    }
    return holder && !holder->fsType.empty() ? holder->fsDisplayName() : std::string();
}

std::optional<int64_t> findNodeByPath(const diskcore::ScanResult& scan, const std::string& path,
                                      const CancellationCheck& check) {
    std::string_view last = diskcore::paths::lastComponent(path);
    for (size_t id = 0; id < scan.nodes.size(); ++id) {
        pollEvery256(check, id);
        const auto& node = scan.nodes[id];
        // The cheap name comparison comes first, so a full path is built only for nodes with the
        // right last component. The root is compared by its full path alone.
        if (id == 0 ? scan.path(0) == path : (node.name == last && scan.path(static_cast<int64_t>(id)) == path)) {
            return static_cast<int64_t>(id);
        }
    }
    return std::nullopt;
}

// Keeps a short list sorted from large to small while walking the root's children, rather than
// sorting them all. With a count of 2 and sizes 5, 9, 5, 7 the list goes 5, then 9 5; the second 5
// would land at position 2 and is left out; 7 lands at position 1 and pushes out the first 5,
// leaving 9 7. Items with no allocated bytes are skipped, so fewer than `count` may come back.
std::vector<int64_t> largestRootItems(const diskcore::ScanResult& scan, size_t count, const CancellationCheck& check) {
    std::vector<int64_t> largest;
    if (scan.nodes.empty() || count == 0) {
        return largest;
    }
    const auto bytesOf = [&](int64_t id) { return scan.nodes[static_cast<size_t>(id)].allocatedBytes; };
    // Counts children for the polling, since the children's ids could skip the multiples of 256.
    size_t walked = 0;
    for (int64_t id : scan.children(0)) {
        pollEvery256(check, walked++);
        const int64_t bytes = bytesOf(id);
        if (bytes <= 0) {
            continue;
        }
        // After every kept item at least as large: equal sizes keep their
        // recorded order.
        const auto at =
            std::find_if(largest.begin(), largest.end(), [&](int64_t kept) { return bytesOf(kept) < bytes; });
        if (static_cast<size_t>(at - largest.begin()) < count) {
            largest.insert(at, id);
            if (largest.size() > count) {
                largest.pop_back();
            }
        }
    }
    return largest;
}

// Returns copies of the nodes, in scan order unless `bySize` is set; equal sizes then still keep
// their scan order.
std::vector<diskcore::DiskNode> applicationNodes(const diskcore::ScanResult& scan, bool bySize,
                                                 const CancellationCheck& check) {
    std::vector<diskcore::DiskNode> apps;
    for (size_t id = 0; id < scan.nodes.size(); ++id) {
        pollEvery256(check, id);
        const auto& node = scan.nodes[id];
        if (node.isDirectory && endsWithApp(node.name)) {
            apps.push_back(node);
        }
    }
    if (bySize) {
        std::stable_sort(apps.begin(), apps.end(),
                         [](const auto& a, const auto& b) { return a.allocatedBytes > b.allocatedBytes; });
    }
    return apps;
}

DerivedScanResults deriveScanResults(const DerivationInput& input, const ExplorerServices& services,
                                     const CancellationCheck& check) {
    const diskcore::ScanResult& result = *input.result;
    DerivedScanResults out;
    out.analysisStart = diskcore::monotonicSeconds();
    diskcore::NodeRanking ranking(6, true);
    for (size_t id = 0; id < result.nodes.size(); ++id) {
        pollEvery256(check, id);
        const auto& node = result.nodes[id];
        // Whatever is not a directory counts as a file. The ".app" test comes before the quick-win
        // names, so a folder lands in at most one of the two lists.
        if (!node.isDirectory) {
            out.fileCount += 1;
        } else if (endsWithApp(node.name)) {
            out.appNodes.push_back(node);
        } else if (std::find(kQuickWinNames.begin(), kQuickWinNames.end(), node.name) != kQuickWinNames.end()) {
            ranking.insert(node);
        }
    }
    std::stable_sort(out.appNodes.begin(), out.appNodes.end(),
                     [](const auto& a, const auto& b) { return a.allocatedBytes > b.allocatedBytes; });
    // The engine lower-cases every name once for the classification, the
    // report and the map index.
    diskcore::DerivedScan indexes = diskcore::deriveAll(result, input.now, check);
    out.developerGroups = std::move(indexes.developerGroups);
    auto report = std::make_shared<DeveloperReport>(std::move(indexes.developerReport));
    // Needs this scan's report, as do the two maps and the quick cleanup below, so the report is
    // moved into `out` only after its last use.
    out.projectGrowth = projectGrowth(input, *report, check);
    for (const auto& finding : report->findings) {
        out.findingsByID.emplace(finding.id, finding);
    }
    for (const auto& project : report->projects) {
        out.projectNames.emplace(project.id, project.name);
    }
    // One list serves both the accounting and the file system name, so the two agree. Without the
    // service it is empty and the name stays blank.
    const auto volumes =
        services.mountedVolumes ? services.mountedVolumes() : std::vector<diskcore::MountedVolumeInfo>{};
    out.storageAccounting = storageAccounting(result, volumes, services);
    out.fileSystem = fileSystemHolding(result.rootPath, volumes);
    out.mapIndex = std::make_shared<StorageMapIndex>(std::move(indexes.storageMap));
    if (services.volumeCapacity) {
        auto capacity = services.volumeCapacity(input.scanPath);
        out.volumeFree = capacity.available;
        out.volumeCapacity = capacity.total;
    }
    out.allocationIndex = std::make_shared<StorageAllocationIndex>(std::move(indexes.allocation));
    out.quickCleanupIDs = CleanupGuidance::quickCleanupIDs(result, report->findings, services.home);
    out.quickWinNodes = ranking.sorted();
    out.rootLeaders = largestRootItems(result, kRootLeaders, check);
    out.developerReport = std::move(report);
    if (input.focusPath && *input.focusPath != result.rootPath) {
        // A focus whose folder is gone falls back to the root, node 0, because some folder must be
        // shown. A selection that is gone just stays empty.
        out.restoredFocus = findNodeByPath(result, *input.focusPath, check).value_or(0);
    }
    if (input.selectionPath) {
        out.restoredSelection = findNodeByPath(result, *input.selectionPath, check);
    }
    return out;
}

}  // namespace zizarer
