// SPDX-License-Identifier: MIT
// The full tree of a saved scan: one JSON line per node.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The hidden companion ".<UUID>.tree" beside a saved record: a header line
// (the scan without nodes and allocation details, with the expected counts),
// one line per node in id order without its children, and one line per
// allocation detail (format: docs/formats/scan-tree.md). The reader rebuilds
// the children from the parent links and refuses any file that is damaged,
// truncated, replaced or changed while it is read, or that belongs to another
// scan. No state; both operations run synchronously on the caller's thread
// (off the interface thread) and may throw CancelledError. Failures of its
// own are EngineError of domain "ScanTreeArchive", code 1; JSON decoding
// errors and the snapshot validation's errors pass through.
class ScanTreeArchive {
public:
    static constexpr std::string_view kDomain = "ScanTreeArchive";
    static constexpr int64_t kVersion = 1;
    static constexpr int64_t kMaxNodes = 2'000'000;

    static constexpr std::string_view kCannotCreate = "Could not create the saved scan tree.";
    static constexpr std::string_view kTooManyNodes =
        "Saved scan tree exceeds its two-million-entry limit.";
    static constexpr std::string_view kStorageLimit =
        "Saved scan tree exceeds the history storage limit.";
    static constexpr std::string_view kCannotFinish = "Could not finish the saved scan tree.";
    static constexpr std::string_view kCannotPublish = "Could not publish the saved scan tree.";
    static constexpr std::string_view kSummaryOnly =
        "This older snapshot contains a summary only. Run a new scan to save its full tree.";
    static constexpr std::string_view kUnavailable = "The saved scan tree is unavailable.";
    static constexpr std::string_view kInvalidFile = "Invalid saved scan tree.";
    static constexpr std::string_view kCannotRead = "Could not read the saved scan tree.";
    static constexpr std::string_view kGrew = "Saved scan tree grew beyond its read limit.";
    static constexpr std::string_view kOversizedRecord = "Oversized saved scan record.";
    static constexpr std::string_view kInvalidHeader = "Invalid saved scan header.";
    static constexpr std::string_view kInvalidCounts = "Invalid saved scan record counts.";
    static constexpr std::string_view kInvalidHierarchy = "Invalid saved scan hierarchy.";
    static constexpr std::string_view kInvalidRecord = "Invalid saved scan record.";
    static constexpr std::string_view kInvalidAllocation = "Invalid saved allocation metadata.";
    static constexpr std::string_view kMismatch =
        "The saved scan tree changed or does not match its snapshot.";

    // ".<UUID>.tree", and that name inside `directory`. Pure.
    static std::string fileName(const Uuid& id);
    static std::string url(const Uuid& id, const std::string& directory);

    // Writes the full `scan` for record `id` into `directory` (which must
    // exist), never more than `byteBudget` bytes nor 512 MiB, lines of at most
    // 1 MiB, checking cancellation before every record; publishes by a link
    // that never replaces an existing tree. On any failure nothing is left
    // under the final name and the temporary is removed.
    static void write(const ScanResult& scan, const Uuid& id, const std::string& directory,
                      int64_t byteBudget, const CancellationToken& cancel = {},
                      FileLayer& layer = FileLayer::system());
    static void writeAt(const ScanResult& scan, const Uuid& id, int directoryFd, int64_t byteBudget,
                        const CancellationToken& cancel = {},
                        FileLayer& layer = FileLayer::system());

    // Reopens the full scan of `snapshot` (whose fullTreeVersion must be 1)
    // from `directory`: streams the file in 64 KiB chunks, checks every line,
    // compares the file's size and modification time before and after, and
    // that the header's root and start date equal the snapshot's, then
    // validates the tree (at most 2,000,000 nodes). Children come back in
    // ascending id order. The result owns its nodes and names.
    static ScanResult read(const SavedScanSnapshot& snapshot, const std::string& directory,
                           const CancellationToken& cancel = {},
                           FileLayer& layer = FileLayer::system());
    static ScanResult readAt(const SavedScanSnapshot& snapshot, int directoryFd,
                             const CancellationToken& cancel = {},
                             FileLayer& layer = FileLayer::system());

    static EngineError error(std::string_view message);
};

}  // namespace diskcore
