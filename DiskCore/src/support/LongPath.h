// SPDX-License-Identifier: MIT
// Opening a path longer than the kernel takes in one call.
#pragma once

#include <string>

namespace diskcore {

// open(path, flags), also for an absolute `path` of PATH_MAX bytes or more:
// such a path is opened in pieces shorter than PATH_MAX, each relative to
// the folder the previous piece opened (the folders on the way are followed
// as the kernel follows them in one path; `flags` apply to the last piece).
// Returns the descriptor, or -1 with errno. Any thread.
int openLongPath(const std::string& path, int flags);

}  // namespace diskcore
