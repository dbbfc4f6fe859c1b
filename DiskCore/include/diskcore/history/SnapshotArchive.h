// SPDX-License-Identifier: MIT
// Compaction, validation and import of whole scans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// Operations shared by everything that stores a scan or reads one back. No
// state; every operation may run on any thread. Failures are EngineError of
// domain "Snapshot", code 1, with one of the sentences below.
class SnapshotArchive {
public:
    static constexpr std::string_view kDomain = "Snapshot";
    // No validation accepts more nodes than this, whatever the caller asks.
    static constexpr int64_t kNodeCap = 2'000'000;
    // Imported scans and history records.
    static constexpr int64_t kRecordNodeLimit = 999'999;
    static constexpr uint64_t kImportByteLimit = 64ull * 1024 * 1024;

    static constexpr std::string_view kBadRoot = "Invalid snapshot root or item count.";
    static constexpr std::string_view kBadItem = "Invalid snapshot item or hierarchy.";
    static constexpr std::string_view kDuplicateNames = "Snapshot contains duplicate names.";
    static constexpr std::string_view kOrphan = "Snapshot contains an orphaned item.";
    static constexpr std::string_view kBadAllocation =
        "Snapshot contains invalid file-allocation metadata.";
    static constexpr std::string_view kTooLarge = "Snapshot exceeds the 64 MB import limit.";

    // The scan reduced to its root and the root's direct children: node 0 is
    // the root with children 1...n, nodes 1...n are the root's children in
    // its order, renumbered, with parent 0 and no children of their own; no
    // allocation details. Child ids outside the node list are dropped. A scan
    // without nodes is returned unchanged. The result has its own name arena,
    // so it does not keep the full scan's names alive. Never throws.
    static ScanResult compact(const ScanResult& scan);

    // Checks that `scan` is a well-formed tree of at most `maximumNodes` (and
    // never more than 2,000,000) nodes: ids equal to indexes, sizes not
    // negative, names non-empty (below the root without "/" and not "." or
    // ".."), parents before children, each child listed once by its own
    // parent, canonically distinct names within a folder, and valid
    // allocation details. Names whose stored form carries U+FFFD (raw bytes
    // that were not UTF-8) are exempt from the duplicate-name rule: distinct
    // raw names can share that stored form. Throws the first failing check's
    // sentence. Linear in the number of nodes.
    static void validate(const ScanResult& scan, int64_t maximumNodes);

    // Imports a scan from a JSON file in the ScanResult form (a final
    // symbolic link is followed, since the owner names the file): refuses
    // anything but a regular file (POSIX EINVAL), reads at most 64 MiB + 1
    // bytes whatever size the file system reports and fails with kTooLarge
    // beyond 64 MiB, decodes
    // (JSONDecoder errors pass through), validates with 999,999 nodes and
    // returns the compact form. File errors are POSIX errors.
    static ScanResult read(const std::string& path);

    // The error of this namespace for `message`.
    static EngineError invalid(std::string_view message);
};

}  // namespace diskcore
