// SPDX-License-Identifier: MIT
// The prepared, re-checkable removal of one AppImage (with the user's
// desktop entries that start it) to the Trash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

// Errors of preparation: EngineError with this domain and one of the codes.
struct ApplicationRemovalPlanError {
    static constexpr const char* kDomain = "ApplicationRemovalPlan";
    static constexpr int kIneligiblePath = 1;
    static constexpr int kIncompleteScan = 2;
    // "Only a non-symlink AppImage in Applications can be removed: PATH"
    static EngineError ineligiblePath(const std::string& path);
    // "The application scan was incomplete and cannot be used for removal: PATH"
    static EngineError incompleteScan(const std::string& path);
};

struct ApplicationRemovalPlan {
    struct Entry {
        std::string path;
        FileIdentity identity;  // full, as prepared
    };

    std::string path;  // the AppImage, standardised
    int64_t allocatedBytes = 0;
    // The AppImage's scan re-rooted at its folder: node 0 the folder, node 1
    // the AppImage.
    ScanResult scan;
    std::vector<std::string> allowedRoots;
    FileIdentity identity;  // full identity of the AppImage as prepared
    std::vector<Entry> entries;
    std::string home;

    // Checks that `path` lies inside one of `allowedRoots` (the longest that
    // holds it), with no symbolic link from that root down to it and no
    // AppImage or application bundle folder between, and is a regular file
    // with the AppImage marks; scans it; checks it with the cleanup safety
    // check; and records its identity and that of each entry (each a
    // regular file or link of its own). Throws ApplicationRemovalPlanError
    // codes, the cleanup safety check's errors, EngineError for an entry
    // that cannot be read, and CancelledError. Blocking; any thread.
    static ApplicationRemovalPlan prepare(const std::string& path, const std::vector<std::string>& allowedRoots,
                                          const std::vector<std::string>& entries, const std::string& home,
                                          const CancellationToken& cancel);

    // The eligibility rule again and the cleanup safety check of node 1.
    // Synchronous and cheap; throws as prepare.
    void validateIdentity() const;

    // validateIdentity, then the cleanup preflight of node 1 (a rescan, the
    // in-use check: a running AppImage is refused). Throws its errors and
    // CancelledError.
    void validate(const CancellationToken& cancel) const;

    // Moves the AppImage to the Trash with its prepared identity (the Trash
    // compares it through the parent folder's descriptor; nothing moves
    // when it differs), then each entry with its own. Returns the entries
    // that could not be moved (they stay in place). Throws the Trash's
    // error when the AppImage itself did not move; then nothing moved.
    std::vector<std::string> moveToTrash(TrashMover& trash) const;
};

}  // namespace diskcore
