// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/CleanupPreflightError.h"

#include "diskcore/foundation/Paths.h"

namespace diskcore {

CleanupPreflightError::CleanupPreflightError(Case kind, std::string message, std::string path,
                                             std::optional<CleanupIncompleteReview> review)
    : EngineError(kDomain, static_cast<int>(kind), std::move(message)),
      m_case(kind),
      m_path(std::move(path)),
      m_review(std::move(review)) {}

CleanupPreflightError CleanupPreflightError::excludedFolder(const std::string& path) {
    return {Case::excludedFolder,
            std::string(paths::lastComponent(path)) +
                " is excluded or contains an excluded folder. Remove the exclusion in Settings "
                "before reviewing "
                "cleanup again.",
            path};
}

CleanupPreflightError CleanupPreflightError::invalidNodeID(int64_t id) {
    return {Case::invalidNodeID,
            "Cleanup candidate " + std::to_string(id) + " is not present in the scan."};
}

CleanupPreflightError CleanupPreflightError::rootNode(int64_t id) {
    return {Case::rootNode,
            "The scan root (node " + std::to_string(id) + ") cannot be staged for cleanup."};
}

CleanupPreflightError CleanupPreflightError::overlappingNodes(int64_t first, int64_t second) {
    return {Case::overlappingNodes, "Cleanup candidates " + std::to_string(first) + " and " +
                                        std::to_string(second) +
                                        " overlap. Select only one parent path."};
}

CleanupPreflightError CleanupPreflightError::incompleteRescan(const std::string& path,
                                                              CleanupIncompleteReview review) {
    const int64_t skipped = review.skipped;
    std::string message = std::string(paths::lastComponent(path)) + " contains " +
                          std::to_string(skipped) + " excluded or unreadable " +
                          (skipped == 1 ? "item" : "items") +
                          ". Review the skipped locations before continuing.";
    return {Case::incompleteRescan, std::move(message), path, std::move(review)};
}

CleanupPreflightError CleanupPreflightError::missingRecord(const std::string& relativePath) {
    return {Case::missingRecord, "The cleanup candidate changed: missing " + relativePath + ".",
            relativePath};
}

CleanupPreflightError CleanupPreflightError::changedRecord(const std::string& relativePath) {
    return {Case::changedRecord, "The cleanup candidate changed: " + relativePath + ".",
            relativePath};
}

}  // namespace diskcore
