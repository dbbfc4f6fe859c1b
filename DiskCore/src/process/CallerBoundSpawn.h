// SPDX-License-Identifier: MIT
// A launch whose child dies with the thread that launched it: fork, then in
// the child PR_SET_PDEATHSIG and the same launch rules as SpawnSetup's
// posix_spawn, then execve.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace diskcore {

// One standard stream of the child: a copy of `parentFd`, or the null device
// opened with `nullFlags` when `parentFd` is negative.
struct StreamRedirect {
    int childFd;
    int parentFd;
    int nullFlags;
};

// Starts `executable` with `argv` and `envp` (both null-terminated) in a
// process group of its own, the redirects applied in order, every other
// descriptor closed, no blocked signals, default dispositions and the
// working folder `workingDirectory` (empty keeps ours). The child gets
// SIGKILL when the calling thread ends, and ends at once when this process
// is already gone by then. Throws EngineError::posix with `executable` when
// the child cannot be made or the program cannot be started (the child is
// then reaped).
pid_t spawnDyingWithCaller(const std::string& executable, char* const argv[], char* const envp[],
                           const std::vector<StreamRedirect>& redirects,
                           const std::string& workingDirectory);

}  // namespace diskcore
