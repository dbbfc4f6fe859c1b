// SPDX-License-Identifier: MIT
// Stand-in for the scan history store: saved records, the listing, saving,
// loading and reopening a full tree. It keeps one summary file and one full
// tree file per saved scan. The history subsystem replaces this file (its
// record format differs; nothing written here is meant to be kept).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

struct SavedScanSnapshot {
    std::string id;  // upper-case UUID
    diskcore::Date savedAt;
    diskcore::ScanResult scan;  // the root and its direct children
    std::optional<int64_t> fileIndexVersion;
    std::optional<int64_t> fullTreeVersion;
    std::optional<std::string> archivalWarning;
};

struct SnapshotHistoryListing {
    std::vector<SavedScanSnapshot> snapshots;  // newest savedAt first, then id
    int64_t unreadableCount = 0;
    bool limitReached = false;
};

namespace SnapshotHistoryStore {

// Writes the record and (with `includeFileIndex`) the full tree into
// `directory` (created 0700 when missing). Returns the record as written.
// Throws EngineError with a sentence on failure. Blocking.
SavedScanSnapshot save(const diskcore::ScanResult& scan, const std::string& directory, diskcore::Date savedAt,
                       bool includeFileIndex);

// Lists the records; a missing folder gives an empty listing. Throws when
// `directory` exists but is not a folder or cannot be listed. Blocking.
SnapshotHistoryListing load(const std::string& directory);

// The records a "keep the newest N per scanned folder" setting removes,
// oldest first; nothing when N is outside 7...30. Pure.
std::vector<SavedScanSnapshot> excessSnapshots(const std::vector<SavedScanSnapshot>& snapshots,
                                               int64_t retainingPerRoot);

// Moving records to the Trash: the stand-in throws "Moving saved scans to
// the Trash is not available yet." (it never deletes).
void trash(const std::string& id, const std::string& directory);

// $XDG_DATA_HOME/Zizarer/Scan History (default ~/.local/share/…).
std::string defaultDirectory();

}  // namespace SnapshotHistoryStore

namespace ScanTreeArchive {

// The full scan of `snapshot`. Throws "This older snapshot contains a
// summary only. Run a new scan to save its full tree." when the record has
// no tree, "The saved scan tree is unavailable." when it is missing,
// "Invalid saved scan tree." when it is damaged or belongs to another scan,
// and CancelledError when `cancel` is set. Blocking.
diskcore::ScanResult read(const SavedScanSnapshot& snapshot, const std::string& directory,
                          const diskcore::CancellationToken& cancel);

}  // namespace ScanTreeArchive

}  // namespace zizarer
