// SPDX-License-Identifier: MIT
// The one way the Trash, permanent deletion and archive publication open a
// folder, and the one call that opens a path with no link anywhere on it.
#pragma once

#include <string>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// What the callers of openFolderWithoutLinks differ in, on purpose.
struct FolderWalk {
    // A descriptor that only names the folder for the *at calls (O_PATH):
    // folders that may be passed but not listed are fine on the way and at
    // the end. Otherwise the folder is opened for reading (O_RDONLY), as a
    // move or a deletion that may list it needs, and every folder on the way
    // must be readable.
    bool pathOnly = false;
    // A ".." component is refused (EINVAL), so the walk never leaves the
    // path it was given; otherwise it goes to the folder's real parent, as
    // the kernel does.
    bool refuseParent = true;
    // One openat per component instead of one openat2 for the whole path:
    // what the walk falls back to where openat2 is missing; the answers are
    // the same.
    bool stepwise = false;
};

// The folder at the absolute `path`, opened from "/" without following a
// symbolic link anywhere on the way (the last component included). Empty and
// "." components are skipped. Returns an invalid descriptor with errno set on
// failure: EINVAL for a path that is not absolute or a refused "..", ELOOP
// when a component is a link, ENOTDIR when it is not a folder, ENOENT when it
// is missing. The caller owns the descriptor. Any thread.
UniqueFd openFolderWithoutLinks(const std::string& path, FolderWalk walk = {});

// `path` (relative to the working folder unless absolute) opened with
// `flags` (open(2) flags, O_NOFOLLOW excluded) in one openat2 call that
// follows no link, the last component included (ELOOP); "." and ".." are
// taken as the kernel takes them. Where openat2 is missing the answer is an
// invalid descriptor with errno ENOSYS: the caller falls back to its own
// way. The caller owns the descriptor. Any thread.
UniqueFd openWithoutLinks(const std::string& path, int flags);

}  // namespace diskcore
