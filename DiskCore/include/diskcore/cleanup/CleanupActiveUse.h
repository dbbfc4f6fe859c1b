// SPDX-License-Identifier: MIT
// Refuses a cleanup, move or removal while something of the current user
// still uses one of the paths.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/cleanup/SharedProcessUse.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/process/ProcessRunner.h"

namespace diskcore::CleanupActiveUse {

inline constexpr const char* kDomain = "CleanupActiveUse";
// The refusal when the evidence could not be gathered completely (see validate).
inline constexpr const char* kIncompleteMessage =
    "The current-use check could not finish completely. Nothing was approved for cleanup; keep these items and "
    "try again.";

// Where the evidence comes from; tests put fakes in place of both.
struct Sources {
    const ProcessTable& table = LinuxProcessTable::shared();
    const ProcessRunner& runner = ChildProcessRunner::shared();
    uid_t uid = 0;                // the user whose processes count
    std::string temporaryFolder;  // working folder of `ps`
    // When set, the open-file evidence of step 1 is this shared snapshot
    // (taken from its own table and user) instead of a walk of `table`.
    std::shared_ptr<SharedProcessUse> shared = nullptr;
};

// The real sources for the current real user and $TMPDIR (or /tmp), with the
// evidence of the newest live SharedEvidenceScope, if any, else that of the
// newest StagingEvidenceScope alive on this thread, if any.
Sources systemSources();

// In this order, refuses when:
//  1. a process of the user holds a file at or under one of `paths` open,
//     has its working or root folder or executable there, or maps a file
//     there (the /proc process table, read every time, even for no paths,
//     or the shared snapshot of `sources`, taken again when too old or, with
//     a process-set check, when the processes changed). A use
//     counts by its path and by identity: the path's own device and inode
//     (lstat) among those of the file used and of the folders above it as
//     its process sees them, so a file used under another name (a bind
//     mount, another mount of the volume, a hard link) is still found:
//     "<last component> is in use by <command> (PID <n>). Quit that process
//     before cleanup." for the first path in order that has a user;
//  2. a path lies in recognised tool data whose owning tool runs
//     (ToolStorage, given the executables of the user's processes from
//     /proc/PID/exe as its listing);
//  3. npx cache entries the paths touch may be used by a running npx tool
//     (NpxCacheReview; `ps -ww -U <uid> -o pid=,command=` run for it, only
//     when there are such entries).
// Evidence that could not be gathered completely (the process table, or ps
// failing, running over 15 seconds or printing over 8 MiB or invalid UTF-8)
// refuses with "The current-use check could not finish completely. Nothing
// was approved for cleanup; keep these items and try again." The npx and
// tool-storage refusals pass through unchanged; CancelledError when `cancel`
// is set. Blocks while it reads; call it off the main thread. Keeps no state
// of its own.
void validate(const std::vector<std::string>& paths, std::string_view home,
              const CancellationToken& cancel, const Sources& sources = systemSources());

}  // namespace diskcore::CleanupActiveUse
