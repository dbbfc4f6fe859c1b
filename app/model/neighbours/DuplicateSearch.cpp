// SPDX-License-Identifier: MIT
#include "model/neighbours/DuplicateSearch.h"

#include <sys/stat.h>

#include "diskcore/foundation/Error.h"

namespace zizarer::PendingDuplicateFinder {

// Refuses duplicate searches and checks that the copies chosen to survive really will. The finder
// throws on every call, with cancellation tested first so that it wins over the unavailable error.
// The survivor check has two stages: validateCoverage uses only the scan and the staged ids, and
// validateSurvivors repeats that before comparing each kept item with the disk. Both end in
// refuse() at the first failure, so callers get the same error whichever rule failed.
std::vector<DuplicateGroup> find(const diskcore::ScanResult&, const DuplicateSearchOptions&, const DuplicateLog&,
                                 const diskcore::CancellationToken& cancel) {
    cancel.throwIfCancelled();
    throw diskcore::EngineError("DiskAnalysis", 1, "Duplicate search is not available yet.");
}

}  // namespace zizarer::PendingDuplicateFinder

namespace zizarer::PendingSurvivorProtection {

namespace {

[[noreturn]] void refuse() {
    throw diskcore::EngineError("DiskAnalysis", 1, kKeptDuplicateChanged);
}

// Climbs from the node through its parents and stops at the first staged id. With parent links 9
// to 4 to 0 and staged {4}, id 9 is covered at the second step.
bool coveredByStaged(const diskcore::ScanResult& scan, int64_t id, const std::set<int64_t>& staged) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    int64_t current = id;
    while (current >= 0 && current < count) {
        if (staged.count(current)) {
            return true;
        }
        const auto& node = scan.nodes[static_cast<size_t>(current)];
        // Parents must have smaller ids than their children. Insisting on that makes the id fall
        // at every step, so a malformed parent link cannot loop forever.
        if (!node.hasParent() || node.parentId >= current) {
            return false;
        }
        current = node.parentId;
    }
    return false;
}

}  // namespace

void validateCoverage(const diskcore::ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                      const std::set<int64_t>& staged) {
    for (const auto& selection : selections) {
        if (selection.kept.empty()) {
            refuse();
        }
        for (int64_t kept : selection.kept) {
            if (kept < 0 || kept >= static_cast<int64_t>(scan.nodes.size()) || !selection.members.count(kept) ||
                coveredByStaged(scan, kept, staged)) {
                refuse();
            }
        }
    }
}

void validateSurvivors(const diskcore::ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                       const std::set<int64_t>& staged) {
    // Must run first: it proves every kept id is in range, which the unchecked indexing below
    // relies on.
    validateCoverage(scan, selections, staged);
    for (const auto& selection : selections) {
        for (int64_t kept : selection.kept) {
            const auto& node = scan.nodes[static_cast<size_t>(kept)];
            struct stat status {};
            // lstat describes a link itself instead of its target, so a file replaced by a link is
            // caught. Size is compared for non-directories only.
            if (::lstat(scan.path(kept).c_str(), &status) != 0 || S_ISLNK(status.st_mode) ||
                static_cast<uint64_t>(status.st_dev) != node.device ||
                static_cast<uint64_t>(status.st_ino) != node.inode ||
                (!node.isDirectory && status.st_size != node.logicalBytes)) {
                refuse();
            }
        }
    }
}

}  // namespace zizarer::PendingSurvivorProtection
