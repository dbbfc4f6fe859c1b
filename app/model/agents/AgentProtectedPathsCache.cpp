// SPDX-License-Identifier: MIT
#include "model/agents/AgentProtectedPathsCache.h"

#include <sys/stat.h>

#include <utility>

#include "diskcore/foundation/Paths.h"

namespace zizarer {

// Keeps one set of protected lists and remakes it only when its inputs change. Each call to
// current() takes a new snapshot of the home folder, the path of user-dirs.dirs and that file's
// status, and compares it with the snapshot the kept lists were made from.
AgentProtectedPathsCache::Inputs AgentProtectedPathsCache::inputsNow() {
    Inputs in;
    in.home = diskcore::paths::homeDirectory();
    in.userDirsFile = AgentProtectedPaths::userDirsFile(in.home);
    struct stat status {};
    // On failure the fields keep their defaults, so a file that appears or vanishes also changes
    // the snapshot.
    if (::stat(in.userDirsFile.c_str(), &status) == 0) {
        in.userDirsExists = true;
        in.device = status.st_dev;
        in.inode = status.st_ino;
        in.size = status.st_size;
        // The change time moves with every write and rename, even one that
        // restores the modification time.
        in.changedNanoseconds =
            static_cast<int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    }
    return in;
}

const AgentProtectedPaths& AgentProtectedPathsCache::current() {
    Inputs now = inputsNow();
    if (!m_paths || !(now == m_inputs)) {
        if (!m_application) {
            m_application = AgentProtectedPaths::applicationFolder();
        }
        m_paths = AgentProtectedPaths::forHome(now.home, *m_application, now.userDirsFile);
        // Stored last: if forHome() throws, the old snapshot stays and the next call tries again.
        m_inputs = std::move(now);
    }
    return *m_paths;
}

}  // namespace zizarer
