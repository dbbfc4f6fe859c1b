// SPDX-License-Identifier: MIT
// The protected lists of this process's user, made once and kept until what
// they are made from changes or their owner invalidates them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "model/agents/AgentProtectedPaths.h"

namespace zizarer {

// Making the lists resolves some twenty paths and reads user-dirs.dirs; a
// removal request checks every item against them, so they are made once per
// home, config home and user-dirs.dirs (its identity, size and change time)
// rather than per item or per call. A folder of the lists replaced by a link
// afterwards is seen after invalidate() (the access model calls it when a
// policy is taken and when access is switched on); native Cleanup re-checks
// every item before it moves in any case.
//
// Not thread-safe: the owner's thread only (the access model's is the
// interface thread).
class AgentProtectedPathsCache {
public:
    // The lists AgentProtectedPaths::current() would make now, made again
    // only when $HOME (or the password entry's home), $XDG_CONFIG_HOME or
    // the user-dirs.dirs file changed since the last call, or after
    // invalidate(). The application folder is read once. The reference is
    // valid until the next call to current() or invalidate().
    const AgentProtectedPaths& current();
    // The next current() makes the lists afresh.
    void invalidate() { m_paths.reset(); }

private:
    // What the lists are made from.
    struct Inputs {
        std::string home;
        std::string userDirsFile;
        bool userDirsExists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        int64_t changedNanoseconds = 0;

        friend bool operator==(const Inputs&, const Inputs&) = default;
    };
    static Inputs inputsNow();

    std::optional<std::string> m_application;
    Inputs m_inputs;
    std::optional<AgentProtectedPaths> m_paths;
};

}  // namespace zizarer
