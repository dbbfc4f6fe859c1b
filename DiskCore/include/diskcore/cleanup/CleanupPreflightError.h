// SPDX-License-Identifier: MIT
// The refusals of the cleanup preflight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/CleanupIncompleteReview.h"

namespace diskcore {

// An EngineError of domain "CleanupPreflightError" whose code is its case;
// the message is the sentence the owner reads. The review of an incomplete
// rescan travels with the error so the caller can show it and store the
// owner's acknowledgement.
class CleanupPreflightError : public EngineError {
public:
    enum class Case {
        excludedFolder = 1,
        invalidNodeID,
        rootNode,
        overlappingNodes,
        incompleteRescan,
        missingRecord,
        changedRecord,
    };

    static constexpr const char* kDomain = "CleanupPreflightError";

    // "<last component> is excluded or contains an excluded folder. Remove
    // the exclusion in Settings before reviewing cleanup again."
    static CleanupPreflightError excludedFolder(const std::string& path);
    // "Cleanup candidate <id> is not present in the scan."
    static CleanupPreflightError invalidNodeID(int64_t id);
    // "The scan root (node <id>) cannot be staged for cleanup."
    static CleanupPreflightError rootNode(int64_t id);
    // "Cleanup candidates <first> and <second> overlap. Select only one parent path."
    static CleanupPreflightError overlappingNodes(int64_t first, int64_t second);
    // "<last component> contains <n> excluded or unreadable item(s). Review
    // the skipped locations before continuing."
    static CleanupPreflightError incompleteRescan(const std::string& path,
                                                  CleanupIncompleteReview review);
    // "The cleanup candidate changed: missing <relative path>."
    static CleanupPreflightError missingRecord(const std::string& relativePath);
    // "The cleanup candidate changed: <relative path>."
    static CleanupPreflightError changedRecord(const std::string& relativePath);

    Case kind() const noexcept { return m_case; }
    // The path of excludedFolder and incompleteRescan, the relative path of
    // missingRecord and changedRecord; empty otherwise.
    const std::string& path() const noexcept { return m_path; }
    // Present for incompleteRescan only.
    const std::optional<CleanupIncompleteReview>& review() const noexcept { return m_review; }

private:
    CleanupPreflightError(Case kind, std::string message, std::string path = {},
                          std::optional<CleanupIncompleteReview> review = std::nullopt);

    Case m_case;
    std::string m_path;
    std::optional<CleanupIncompleteReview> m_review;
};

}  // namespace diskcore
