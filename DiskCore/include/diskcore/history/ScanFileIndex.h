// SPDX-License-Identifier: MIT
// The per-file index of a saved scan: one JSON line per file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/history/ScanFileDiff.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The hidden companion ".<UUID>.index" beside a saved record: a header line
// (version, root, started, partial, entryCount) and one line per file or
// symbolic link of the scan with its path relative to the root, sizes,
// modification date and link flag (format: docs/formats/scan-index.md).
// Directories appear only as path prefixes. No state; every operation runs
// synchronously on the caller's thread (run them off the interface thread:
// an index may be 512 MiB) and may throw CancelledError. Failures of its own
// are EngineError of domain "ScanFileIndex", code 1, with the sentences below;
// JSON decoding errors ("JSONDecoder") and the consumer's errors pass through.
class ScanFileIndex {
public:
    static constexpr std::string_view kDomain = "ScanFileIndex";
    static constexpr int64_t kVersion = 1;
    static constexpr int64_t kMaxEntries = 2'000'000;

    static constexpr std::string_view kCannotCreate = "Could not create the per-file index.";
    static constexpr std::string_view kTooManyNodes = "Per-file index exceeds its entry limit.";
    static constexpr std::string_view kBadHierarchy = "Invalid scan hierarchy.";
    static constexpr std::string_view kStorageLimit =
        "Per-file index exceeds its storage limit. Manage older records in History before saving "
        "more.";
    static constexpr std::string_view kCannotFinish = "Could not finish the per-file index.";
    static constexpr std::string_view kCannotPublish = "Could not publish the per-file index.";
    static constexpr std::string_view kUnavailable =
        "This snapshot has no readable per-file index. Older snapshots contain top-level totals "
        "only.";
    static constexpr std::string_view kInvalidFile = "Invalid per-file index.";
    static constexpr std::string_view kCannotRead = "Could not read the per-file index.";
    static constexpr std::string_view kGrew = "Index grew beyond its read limit.";
    static constexpr std::string_view kRecordTooLarge = "Index record is too large.";
    static constexpr std::string_view kUnsupportedVersion = "Unsupported per-file index version.";
    static constexpr std::string_view kTooManyRecords = "Index contains too many records.";
    static constexpr std::string_view kInvalidRecord = "Invalid index record.";
    static constexpr std::string_view kIncomplete = "Incomplete per-file index.";
    static constexpr std::string_view kDifferentRoots = "Choose two scans of the same folder.";
    static constexpr std::string_view kDuplicatePath = "Duplicate path in the per-file index.";
    static constexpr std::string_view kMismatch = "The per-file index does not match its snapshot.";

    // The first line of an index.
    struct Header {
        int64_t version = kVersion;
        std::string root;
        Date started;
        bool partial = false;
        int64_t entryCount = 0;
    };

    using EntryConsumer = std::function<void(const ScanFileEntry&)>;
    using HeaderConsumer = std::function<void(const Header&)>;

    // ".<UUID>.index", and that name inside `directory`. Pure.
    static std::string fileName(const Uuid& id);
    static std::string url(const Uuid& id, const std::string& directory);

    // Writes the index of the full `scan` for record `id` into `directory`
    // (which must exist: the writer creates no folder), never more than
    // `byteBudget` bytes nor 512 MiB, under a hidden temporary name that is
    // published by a link which never replaces an existing index. On any
    // failure (cancellation included, checked every 256 nodes) nothing is
    // left under the final name and the temporary is removed.
    static void write(const ScanResult& scan, const Uuid& id, const std::string& directory,
                      int64_t byteBudget, const CancellationToken& cancel = {},
                      FileLayer& layer = FileLayer::system());

    // Streams the index of record `id`: every valid entry goes to `entry` in
    // file order (the entry object is reused between calls; copy what you
    // keep); returns the header once the whole file was read and found
    // complete. A throw from `entry` ends the read with that error. Reads in
    // chunks of 64 KiB, lines of at most 1 MiB, checking cancellation before
    // each chunk. Opens without following a symbolic link; only a regular
    // file of at most 512 MiB is read.
    static Header read(const Uuid& id, const std::string& directory, const EntryConsumer& entry,
                       const CancellationToken& cancel = {},
                       FileLayer& layer = FileLayer::system());

    // The same, in the folder open as `directoryFd` (the history store
    // passes the descriptor it verified).
    static void writeAt(const ScanResult& scan, const Uuid& id, int directoryFd, int64_t byteBudget,
                        const CancellationToken& cancel = {},
                        FileLayer& layer = FileLayer::system());
    static Header readAt(const Uuid& id, int directoryFd, const EntryConsumer& entry,
                         const CancellationToken& cancel = {},
                         FileLayer& layer = FileLayer::system());
    // The same, handing the header to `header` as soon as it is read (before
    // the first entry), so a consumer can size itself.
    static Header readAt(const Uuid& id, int directoryFd, const HeaderConsumer& header,
                         const EntryConsumer& entry, const CancellationToken& cancel = {},
                         FileLayer& layer = FileLayer::system());

    // Compares the indexes of two saved scans of one folder file by file:
    // the changes whose path contains `search` (case-insensitively; empty
    // matches all), the first `limit` of them in the order met (0 or less
    // keeps none) sorted by the magnitude of their logical change and then
    // by path, the exact match count, and net byte totals over every change.
    // Paths that differ only by Unicode canonical equivalence are one path.
    // The earlier index is held in memory (up to 2,000,000 entries), the
    // later one is streamed. Throws kDifferentRoots before touching a file,
    // kDuplicatePath, kMismatch, or the reader's errors; CancelledError when
    // `cancel` is set, checked as the reader does and every 4,096 paths of the
    // earlier index when looking for the removed ones.
    static ScanFileDiff compare(const SavedScanSnapshot& before, const SavedScanSnapshot& after,
                                const std::string& directory, std::string_view search,
                                int64_t limit, const CancellationToken& cancel = {},
                                FileLayer& layer = FileLayer::system());

    // The same comparison with no search and no limit, its changes left in
    // the order met (the later index's order, then the removed paths), for
    // callers that filter one comparison many times.
    static ScanFileDiff compareInReadingOrder(const SavedScanSnapshot& before,
                                              const SavedScanSnapshot& after,
                                              const std::string& directory,
                                              const CancellationToken& cancel = {},
                                              FileLayer& layer = FileLayer::system());
    // What compare() with `search` and `limit` returns, computed from such a
    // reading-order result without reading a file: equal changes, counts and
    // totals. Checks cancellation every 4,096 changes. Pure otherwise.
    static ScanFileDiff filter(const ScanFileDiff& readingOrder, std::string_view search,
                               int64_t limit, const CancellationToken& cancel = {});

    // Whether a scan counts as partial in its index header: something was
    // skipped, an error was recorded, or its root is marked incomplete.
    static bool isPartial(const ScanResult& scan);

    static EngineError error(std::string_view message);
};

}  // namespace diskcore
