// SPDX-License-Identifier: MIT
// The saved-scan history folder: save, list, prune and trash saved scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

// What a load found: readable records newest first (equal dates by UUID
// text), how many visible entries could not be read, and whether more than
// 512 visible entries existed (only 512 were examined).
struct SnapshotHistoryListing {
    std::vector<SavedScanSnapshot> snapshots;
    int64_t unreadableCount = 0;
    bool limitReached = false;
};

// Operations on one history folder: per saved scan a summary record
// "<20-digit microseconds>-<UUID>.json" (0600, at most 8 MiB) and up to two
// hidden companions ".<UUID>.index" and ".<UUID>.tree"
// (docs/formats/history-record.md). The store keeps no state, cache or lock:
// every operation works from a listing it takes itself, synchronously on the
// caller's thread. Records are published whole by a link that never replaces
// a name, so a reader, or a crash at any point, sees either the old folder or
// the new record, never a half-written one. Failures of its own are
// EngineError of domain "SnapshotHistory", code 1, with the sentences below;
// POSIX failures carry errno; the snapshot validation's errors ("Snapshot")
// pass through.
class SnapshotHistoryStore {
public:
    static constexpr std::string_view kDomain = "SnapshotHistory";
    static constexpr uint64_t kRecordByteLimit = 8 * 1024 * 1024;
    static constexpr int64_t kRecordLimit = 512;
    static constexpr int64_t kFolderByteLimit = int64_t{1} << 31;
    static constexpr int64_t kFolderMargin = 4096;
    static constexpr size_t kListingLimit = 512;
    static constexpr int64_t kRecordNodeLimit = 999'999;
    static constexpr int64_t kMinimumRetention = 7;
    static constexpr int64_t kMaximumRetention = 30;
    static constexpr size_t kWarningCharacters = 512;

    static constexpr std::string_view kNotDirectory =
        "Snapshot history location is not a regular directory.";
    static constexpr std::string_view kRecordTooLarge =
        "Compact snapshot exceeds the history file limit.";
    static constexpr std::string_view kRecordLimitReached =
        "History reached its 512-scan limit. Move older records to Trash from History before "
        "saving more scans.";
    static constexpr std::string_view kStorageLimitReached =
        "History reached its 2 GB storage limit. Move older records to Trash from History before "
        "saving more scans.";
    static constexpr std::string_view kInvalidEntry = "Invalid or oversized history entry.";
    static constexpr std::string_view kEntryChanged = "History entry changed while reading.";
    static constexpr std::string_view kInvalidFilename = "Invalid history filename.";
    static constexpr std::string_view kIdentityMismatch =
        "Snapshot identity does not match its filename.";
    static constexpr std::string_view kUnavailable = "The saved record is unavailable.";
    static constexpr std::string_view kWarningWithoutCompanions =
        "Summary saved; file comparisons and reopening the full map are unavailable.";
    static constexpr std::string_view kWarningIndexOnly =
        "Summary and file comparisons saved; reopening the full map is unavailable.";

    // Saves the finished `scan`: creates the folder (0700, with parents) if
    // nothing exists at `directory`, builds a record with a new random id,
    // `savedAt` and the compact scan (validated with 999,999 nodes), and with
    // `includeFileIndex` checks the 512-record and 2 GB limits and writes the
    // per-file index and the full tree from the full scan within the
    // remaining budget. A companion that cannot be written is no failure:
    // the record then says so in `archivalWarning`. Returns the record exactly
    // as written. On failure (including CancelledError, observed before the
    // companions, after a companion failed and before the record is written)
    // no file of this save remains. Before anything else a save sweeps what
    // crashed saves and interrupted trashing left: hidden files of the store
    // that belong to no record and are older than ten minutes move to
    // `sweepTrash` (the user's freedesktop Trash when null); they are never
    // deleted, and the 2 GB budget counts only the files of records. Then the
    // Trash drops its own records of items that never moved
    // (TrashMover::dropOrphanRecords). Run it in a background job.
    static SavedScanSnapshot save(const ScanResult& scan, const std::string& directory,
                                  Date savedAt, bool includeFileIndex,
                                  const CancellationToken& cancel = {},
                                  FileLayer& layer = FileLayer::system(),
                                  TrashMover* sweepTrash = nullptr);

    // Lists the folder: a missing folder gives an empty listing; otherwise
    // reads up to 512 visible entries (largest filename timestamps first)
    // and returns the valid records. Entries that cannot be read are counted,
    // never returned. Fails only when the folder is not a directory or
    // cannot be listed.
    static SnapshotHistoryListing load(const std::string& directory,
                                       FileLayer& layer = FileLayer::system());

    // The records a "keep the newest N per scanned folder" setting removes,
    // oldest first; nothing when N is outside 7...30. Touches no file.
    static std::vector<SavedScanSnapshot> excessSnapshots(
        const std::vector<SavedScanSnapshot>& snapshots, int64_t retainingPerRoot);

    // Moves the record `id` and its companions to the Trash through
    // `moveToTrash` (the record first, then its companions, so that a
    // listed record always has what it declares: companions an interruption
    // leaves behind belong to no record and the next save sweeps them). Fails
    // with kNotDirectory, a listing failure, kUnavailable when no record
    // carries the id, or the mover's first failure; what moved before stays
    // moved. Quick; may run on the interface thread.
    static void trash(const Uuid& id, const std::string& directory, TrashMover& moveToTrash,
                      FileLayer& layer = FileLayer::system());
    // The same with the user's freedesktop Trash.
    static void trash(const Uuid& id, const std::string& directory);

    // The record file name for `savedAt` and `id`: whole microseconds since
    // 1970 (truncated toward zero) as "%020lld", "-", the upper-case UUID,
    // ".json". Throws POSIX EINVAL for a date that is not finite or whose
    // microsecond count does not fit 64 bits.
    static std::string recordFileName(Date savedAt, const Uuid& id);

    // The (timestamp, id) of a record file name, or nothing: extension
    // "json" in any case, a stem of at least 38 characters ending in "-" and
    // a UUID (either case), and a signed decimal 64-bit number before it.
    static std::optional<std::pair<int64_t, Uuid>> filenameIdentity(std::string_view name);

    // The folder of the application's saved scans:
    // $XDG_DATA_HOME/Zizarer/Scan History (default ~/.local/share/...).
    static std::string defaultDirectory();

    static EngineError error(std::string_view message);
};

}  // namespace diskcore
