// SPDX-License-Identifier: MIT
#include "model/neighbours/CleanupChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/FolderExclusions.h"

namespace zizarer {

// Guards cleanup in two ways: one part refuses a selection that no longer fits the scan or the
// disk, the other picks folders that can be rebuilt. `validate` checks ids and exclusions, then
// overlaps, then the disk, and throws at the first failure through the factories of
// `CleanupPreflightError`, which pair a kind with its sentence. `quickCleanupIDs` filters findings
// through `isRegenerableFolder`.
CleanupPreflightError::CleanupPreflightError(Kind kind, std::string message, std::string path,
                                             diskcore::CleanupIncompleteReview review)
    : diskcore::EngineError("CleanupPreflight", 1, std::move(message)),
      m_kind(kind),
      m_path(std::move(path)),
      m_review(std::move(review)) {}

CleanupPreflightError CleanupPreflightError::excludedFolder(const std::string& path) {
    return {Kind::excludedFolder,
            std::string(diskcore::paths::lastComponent(path)) +
                " is excluded or contains an excluded folder. Remove the exclusion in Settings before reviewing "
                "cleanup again.",
            path};
}
CleanupPreflightError CleanupPreflightError::invalidNodeID(int64_t id) {
    return {Kind::invalidNodeID, "Cleanup candidate " + std::to_string(id) + " is not present in the scan."};
}
CleanupPreflightError CleanupPreflightError::rootNode(int64_t id) {
    return {Kind::rootNode, "The scan root (node " + std::to_string(id) + ") cannot be staged for cleanup."};
}
CleanupPreflightError CleanupPreflightError::overlappingNodes(int64_t a, int64_t b) {
    return {Kind::overlappingNodes, "Cleanup candidates " + std::to_string(a) + " and " + std::to_string(b) +
                                        " overlap. Select only one parent path."};
}
CleanupPreflightError CleanupPreflightError::incompleteRescan(const std::string& path,
                                                              diskcore::CleanupIncompleteReview review) {
    // Built before the return moves `review` away, since the sentence reads its count: 1 gives "1
    // excluded or unreadable item", 3 gives "items".
    std::string message = std::string(diskcore::paths::lastComponent(path)) + " contains " +
                          std::to_string(review.skipped) + " excluded or unreadable " +
                          (review.skipped == 1 ? "item" : "items") +
                          ". Review the skipped locations before continuing.";
    return {Kind::incompleteRescan, std::move(message), path, std::move(review)};
}
CleanupPreflightError CleanupPreflightError::missingRecord(const std::string& path) {
    return {Kind::missingRecord, "The cleanup candidate changed: missing " + path + ".", path};
}
CleanupPreflightError CleanupPreflightError::changedRecord(const std::string& path) {
    return {Kind::changedRecord, "The cleanup candidate changed: " + path + ".", path};
}

namespace CleanupPreflight {

void validate(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan, const AcknowledgedReviews&,
              const std::vector<std::string>& excludedFolders, const std::set<int64_t>&, const std::string&,
              const diskcore::CancellationToken& cancel) {
    cancel.throwIfCancelled();
    diskcore::FolderExclusions exclusions(excludedFolders, true);
    std::vector<std::string> paths;
    for (int64_t id : ids) {
        // Must come before `scan.path` and the later indexing of `scan.nodes`. With 5 nodes, ids 1
        // to 4 pass and 0 is refused below as the root.
        if (id < 0 || id >= static_cast<int64_t>(scan.nodes.size())) {
            throw CleanupPreflightError::invalidNodeID(id);
        }
        if (id == 0) {
            throw CleanupPreflightError::rootNode(id);
        }
        std::string path = scan.path(id);
        if (exclusions.blocksCleanup(path)) {
            throw CleanupPreflightError::excludedFolder(path);
        }
        // Each id either adds one path or throws, so `paths[i]` belongs to `ids[i]` in the loops
        // below.
        paths.push_back(path);
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        for (size_t j = 0; j < ids.size(); ++j) {
            // Tests both directions of a pair, because /a/b lies in /a but not the reverse. A
            // duplicated id ends here too, its paths being the same. The smaller position is named
            // first, so the message follows the order of selection.
            if (i != j && diskcore::paths::isSameOrDescendant(paths[i], paths[j])) {
                throw CleanupPreflightError::overlappingNodes(ids[std::min(i, j)], ids[std::max(i, j)]);
            }
        }
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        cancel.throwIfCancelled();
        struct stat info {};
        // `lstat` does not follow links, so a staged symlink is compared by its own inode. Any
        // failure counts as missing, not just absence.
        if (::lstat(paths[i].c_str(), &info) != 0) {
            throw CleanupPreflightError::missingRecord(paths[i]);
        }
        const auto& node = scan.nodes[static_cast<size_t>(ids[i])];
        // Device and inode tell whether the path still leads to the scanned item; a different one
        // put in its place is refused.
        if (static_cast<uint64_t>(info.st_dev) != node.device || static_cast<uint64_t>(info.st_ino) != node.inode ||
            S_ISDIR(info.st_mode) != node.isDirectory) {
            throw CleanupPreflightError::changedRecord(paths[i]);
        }
    }
}

}  // namespace CleanupPreflight

namespace CleanupGuidance {

bool isRegenerableFolder(const std::string& path, const std::string& home) {
    static constexpr std::array<std::string_view, 10> kNames{
        "node_modules", "__pycache__", ".venv",       "venv",         ".pytest_cache",
        ".mypy_cache",  ".gradle",     "DerivedData", ".parcel-cache", ".next"};
    std::string_view name = diskcore::paths::lastComponent(path);
    // These names count at any location, even with an empty `home`.
    if (std::find(kNames.begin(), kNames.end(), name) != kNames.end()) {
        return true;
    }
    // An empty home would turn the prefixes below into /Library/Caches and /.cache at the top of
    // the disk.
    if (home.empty()) {
        return false;
    }
    for (const char* caches : {"/Library/Caches", "/.cache"}) {
        std::string folder = home + caches;
        // The length test leaves out the cache folder itself: with home /home/u, /home/u/.cache
        // fails while /home/u/.cache/pip passes.
        if (path.size() > folder.size() && diskcore::paths::isSameOrDescendant(path, folder)) {
            return true;
        }
    }
    return false;
}

std::vector<int64_t> quickCleanupIDs(const diskcore::ScanResult& scan, const std::vector<DeveloperFinding>& findings,
                                     const std::string& home) {
    std::vector<int64_t> ids;
    for (const auto& finding : findings) {
        // Unlike in `validate`, an unusable id is skipped rather than thrown; the root goes with
        // it.
        if (finding.id <= 0 || finding.id >= static_cast<int64_t>(scan.nodes.size())) {
            continue;
        }
        // Sessions are dropped whatever their path, even under a cache folder.
        if (finding.category == DeveloperCategory::claudeSessions ||
            finding.category == DeveloperCategory::codexSessions) {
            continue;
        }
        if (scan.nodes[static_cast<size_t>(finding.id)].isDirectory &&
            isRegenerableFolder(scan.path(finding.id), home)) {
            ids.push_back(finding.id);
        }
    }
    // `unique` removes only neighbours, so the sort must come first: 9, 4, 9 becomes 4, 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace CleanupGuidance

}  // namespace zizarer
