// SPDX-License-Identifier: MIT
// What a fresh rescan of one cleanup candidate left unread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace diskcore {

struct CleanupIncompleteReview {
    int64_t skipped = 0;
    std::vector<std::string> details;
    bool canAcknowledge = false;
    std::string evidenceRootPath;
    std::vector<ScanIncompleteEvidence> evidence;
    uint64_t device = 0;
    uint64_t inode = 0;

    // A review with only a count and ready-made lines; it cannot be
    // acknowledged.
    static CleanupIncompleteReview withDetails(int64_t skipped, std::vector<std::string> details);

    // The review of a rescan of `rootPath`: its skip count, its evidence and
    // whether that list was truncated, and the candidate's recorded identity.
    // It can be acknowledged only when nothing was truncated, every skip has
    // its evidence, and every reason is a sensitive-path or unreadable one.
    static CleanupIncompleteReview fromRescan(int64_t skipped, std::vector<ScanIncompleteEvidence> evidence,
                                              bool truncated, const std::string& rootPath, uint64_t device,
                                              uint64_t inode);

    friend bool operator==(const CleanupIncompleteReview&, const CleanupIncompleteReview&) = default;
};

}  // namespace diskcore
