// SPDX-License-Identifier: MIT
// Turns a folder or a whole volume into a ScanResult.
#pragma once

#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/ScanProgress.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

struct ScanOptions {
    // The folder, volume or single item to scan (absolute; a relative path is
    // taken from the working folder).
    std::string root;
    ScanBackend backend = ScanBackend::Parallel;
    // Readers of the parallel backend: 0 or less is automatic (4 for an
    // ordinary folder, 16 for a volume root, bounded by the cores), more
    // than 64 is 64.
    int parallelism = 0;
    // The owner's excluded folders (their symlink-resolved forms match too).
    std::vector<std::string> excludedFolders;
    // Folders skipped to avoid a privacy prompt (matched as written).
    std::vector<std::string> promptAvoidanceFolders;
    // Test seam: builds each directory reader. Empty means the real readers.
    DirectoryReaderFactory readerFactory;
};

namespace DiskScanner {

// Scans `options.root` on the calling thread (run it in a background job;
// the parallel backend adds its own reader threads) and returns the tree.
//
// The root is taken as given when it is "/"; otherwise its parent folder is
// resolved through symbolic links and its own last component is kept, so a
// root that is itself a link yields a one-node tree. A root inside an
// excluded, privacy-prompt or sensitive place returns at once with no nodes
// and one evidence entry. Everything below the root that cannot be read is
// recorded in the result, never thrown. Progress reaches `progress` on the
// calling thread: the first report for the root, then at most one per
// 100 ms, and a final forced one.
//
// Throws CancelledError when `cancellation` is set before or during the
// scan (nothing partial is returned), and EngineError (POSIX, errno) when
// the root itself cannot be examined.
ScanResult scan(const ScanOptions& options, const CancellationToken& cancellation,
                const ScanProgressCallback& progress = {});

// The root as a scan settles it: "/" unchanged; otherwise made absolute
// (against the working folder), its parent folder resolved through symbolic
// links and its last component kept as given, so a root that is itself a
// link is not followed.
std::string settledRoot(const std::string& given);

// The automatic reader count for a root on a machine with `cores` cores:
// min(cores, 16) for every root, "/", the top of a mounted volume and an
// ordinary folder alike. Readers scale with the cores on Linux file systems
// (the kernel's lookups, not one disk head, are the work of a warm scan), and
// beyond 16 the single consumer building the tree is the limit. The root's
// path and device are taken for callers that decide per root.
int automaticWorkers(const std::string& rootPath, uint64_t rootDevice, int cores);

// The active processor cores of this process (at least 1).
int activeCores();

}  // namespace DiskScanner

}  // namespace diskcore
