// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateSurvivorProtection.h"

#include "diskcore/cleanup/CleanupSafety.h"

namespace diskcore::DuplicateSurvivorProtection {

// Refuses duplicate selections whose kept files would not outlast the staged removals.
// validateCoverage judges this from the scan's node tree alone; validateSurvivors runs it first,
// then passes each kept file's path and node to a SurvivorCheck, by default
// CleanupSafety::validate. Coverage failures are thrown as the one error built here, while
// whatever the check throws passes through.
EngineError changed() {
    return EngineError(kDomain, 1,
                       "A kept duplicate is staged, covered by a staged folder, missing or changed. Review "
                       "Duplicates and Cleanup again.");
}

SurvivorCheck defaultCheck() {
    return [](const std::string& path, const DiskNode& expected, const std::string& root) {
        CleanupSafety::validate(path, expected, root);
    };
}

void validateCoverage(const ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                      const std::set<int64_t>& staged) {
    const auto valid = [&](int64_t id) { return id >= 0 && static_cast<size_t>(id) < scan.nodes.size(); };
    for (const DuplicateSurvivorSelection& selection : selections) {
        if (selection.kept.empty()) {
            throw changed();
        }
        for (int64_t id : selection.kept) {
            if (!selection.members.contains(id)) {
                throw changed();
            }
        }
        for (int64_t id : selection.members) {
            if (!valid(id)) {
                throw changed();
            }
            const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
            if (node.isDirectory || node.isSymlink) {
                throw changed();
            }
        }
        // Staging a folder covers everything below it, so the walk climbs from the kept file to
        // its root. With folder 9 staged and the chain 12, 9, 0, the second step throws.
        for (int64_t id : selection.kept) {
            int64_t current = id;
            for (;;) {
                if (!valid(current) || staged.contains(current)) {
                    throw changed();
                }
                const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
                if (!node.hasParent()) {
                    break;
                }
                // Parents must have smaller ids than their children. The falling id is what ends
                // this loop, even if the parent links form a cycle.
                if (node.parentId >= current) {
                    throw changed();
                }
                current = node.parentId;
            }
        }
    }
}

void validateSurvivors(const ScanResult& scan, const std::vector<DuplicateSurvivorSelection>& selections,
                       const std::set<int64_t>& staged, const SurvivorCheck& verify, const CancellationToken& cancel) {
    // Has to come first: the unchecked indexing below relies on its range check.
    validateCoverage(scan, selections, staged);
    const std::string root = scan.rootPath;
    // As a set, a file kept by several selections is checked once.
    std::set<int64_t> kept;
    for (const DuplicateSurvivorSelection& selection : selections) {
        kept.insert(selection.kept.begin(), selection.kept.end());
    }
    for (int64_t id : kept) {
        cancel.throwIfCancelled();
        verify(scan.path(id), scan.nodes[static_cast<size_t>(id)], root);
    }
}

}  // namespace diskcore::DuplicateSurvivorProtection
