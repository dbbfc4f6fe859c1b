// SPDX-License-Identifier: MIT
// Measures on the live disk what removing up to 20 paths together would free.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/cleanup/LiveRemovalReport.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore::RemovalMeasurement {

// The entry limit both callers pass.
inline constexpr int64_t kStandardEntryLimit = 5'000'000;
// Hard-linked files and clone families tracked at most.
inline constexpr int64_t kMaximumTracked = 500'000;
// Chosen paths accepted at most.
inline constexpr size_t kMaximumPaths = 20;
// How deep a folder the walks over a chosen tree read (a root is at depth 0):
// the measurement skips a folder this deep or deeper, Easy Move refuses a
// tree holding one.
inline constexpr int kMaximumDepth = 128;

// Walks every chosen path afresh through verified descriptors (openat with
// O_NOFOLLOW, device, inode and type compared after each open) and returns
// the report; nothing on disk changes. Paths are canonicalised (see
// `canonicalPath`), duplicates dropped, nested ones counted under the path
// that holds them; then roots are folded by identity: a root that is another
// root, or lies inside one, by the device and inode of itself or of one of
// its folders (a folder and its bind mount) is nested in it too. Only folders
// and mount points fold by their own device and inode: two names of one file
// stay two roots (both chosen release it), and a mount-point root holds no
// other root. Excluded and
// sensitive places, symbolic links, special files, other mounts (including
// bind mounts), a root that is itself a mount point (removing it frees
// nothing), unreadable entries, folders at depth 128 or more and anything
// that changed while it was read are counted in `skippedEntries`, never read,
// and mark the report incomplete.
//
// On btrfs and XFS the shared extents of each file (FIEMAP) count as
// uncertain bytes; Linux reports no clone identity. Hard links are settled
// exactly.
//
// Throws EngineError("RemovalMeasurement", 1, …): "Choose 1–20 absolute local
// file or folder paths." for 0 or more than 20 paths, a relative path, a path
// with a NUL byte or `maximumEntries` below 1; "The live measurement
// exceeded its entry limit. Choose fewer paths." when directories entered
// plus entries examined pass `maximumEntries`; and the accumulator's
// refusals. Throws CancelledError once `cancel` is set (polled at every
// root, directory and entry). No report is returned on failure, and every
// descriptor is closed.
//
// Runs on the calling thread, helped by `parallelism` - 1 reader threads
// ("zz.measure"); 0 or less picks the scanner's automatic count, 1 walks
// on the caller's thread alone. Any thread may call; calls share nothing.
LiveRemovalReport measure(const std::vector<std::string>& paths,
                          const std::vector<std::string>& excludedFolders, int64_t maximumEntries,
                          const CancellationToken& cancel, int parallelism = 0);

// The canonical form of an absolute path: standardised; "/" stays "/";
// otherwise the parent folder has its symbolic links resolved and the last
// component is kept as written, so a chosen link stays a link.
std::string canonicalPath(std::string_view path);

// Canonical chosen paths split into the measured roots (ascending, without
// duplicates) and the paths nested in one of them (ascending by path, each
// naming the nearest kept root that holds it). Only a following "/" makes a
// path nested; every path but "/" lies within "/".
struct PathSelection {
    std::vector<std::string> roots;
    std::vector<LiveRemovalNestedPath> nested;
};
PathSelection separateNested(std::vector<std::string> canonicalPaths);

}  // namespace diskcore::RemovalMeasurement
