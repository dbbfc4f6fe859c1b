// SPDX-License-Identifier: MIT
// Stand-in for the cleanup safety checks: the preflight that re-checks
// staged items against the disk, and the guidance on regenerable folders.
// The real cleanup subsystem replaces this file.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/CleanupIncompleteReview.h"
#include "diskcore/scan/ScanResult.h"
#include "model/DeveloperEngine.h"

namespace zizarer {

// A preflight refusal. `kind` says which; the message is the owner's
// sentence. `incompleteRescan` carries the review of what could not be read.
class CleanupPreflightError : public diskcore::EngineError {
public:
    enum class Kind { excludedFolder, invalidNodeID, rootNode, overlappingNodes, incompleteRescan, missingRecord,
                      changedRecord };

    static CleanupPreflightError excludedFolder(const std::string& path);
    static CleanupPreflightError invalidNodeID(int64_t id);
    static CleanupPreflightError rootNode(int64_t id);
    static CleanupPreflightError overlappingNodes(int64_t a, int64_t b);
    static CleanupPreflightError incompleteRescan(const std::string& path, diskcore::CleanupIncompleteReview review);
    static CleanupPreflightError missingRecord(const std::string& path);
    static CleanupPreflightError changedRecord(const std::string& path);

    Kind kind() const { return m_kind; }
    const std::string& path() const { return m_path; }
    const diskcore::CleanupIncompleteReview& review() const { return m_review; }

private:
    CleanupPreflightError(Kind kind, std::string message, std::string path = {},
                          diskcore::CleanupIncompleteReview review = {});

    Kind m_kind;
    std::string m_path;
    diskcore::CleanupIncompleteReview m_review;
};

using AcknowledgedReviews = std::map<int64_t, diskcore::CleanupIncompleteReview>;

namespace CleanupPreflight {

// Checks that every id names a node of `scan` other than the root, that no
// two overlap, that none is or holds an excluded folder, and (stand-in for
// the full rescan) that each item still exists on disk with its scanned
// device and inode. Returns normally when all pass; throws
// CleanupPreflightError otherwise and CancelledError when `cancel` is set.
// Blocking; call it off the interface thread.
void validate(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
              const AcknowledgedReviews& acknowledgedIncomplete, const std::vector<std::string>& excludedFolders,
              const std::set<int64_t>& regenerableIDs, const std::string& home,
              const diskcore::CancellationToken& cancel);

}  // namespace CleanupPreflight

namespace CleanupGuidance {

// True for folders their tools rebuild: dependency folders, Python caches
// and environments, build outputs and package-manager caches (under
// ~/Library/Caches and ~/.cache). Pure; any thread.
bool isRegenerableFolder(const std::string& path, const std::string& home);

// The sorted, unique root ids of findings whose folders are regenerable.
std::vector<int64_t> quickCleanupIDs(const diskcore::ScanResult& scan, const std::vector<DeveloperFinding>& findings,
                                     const std::string& home);

}  // namespace CleanupGuidance

}  // namespace zizarer
