// SPDX-License-Identifier: MIT
// The mount table kept for a run of many checks and read again only when the
// kernel reports a change.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/volumes/MountInfo.h"

namespace diskcore {

// Reading and parsing /proc/self/mountinfo costs far more than the checks of
// one item that need it. A watch keeps /proc/self/mountinfo open and the
// table it read; the kernel marks the open table (poll's POLLPRI) whenever a
// mount or an unmount changes this mount namespace, so every question first
// asks poll, without waiting, and reads the table again only when it was
// marked, when the process has moved to another mount namespace, or when the
// last read failed. An answer is therefore as current as a fresh read at the
// moment of the question. Any thread; questions are serialised.
class MountTableWatch {
public:
    MountTableWatch() = default;
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    // The table as it is now (read at the first call). Throws EngineError
    // (POSIX) when it cannot be read; the next call tries again.
    std::shared_ptr<const std::vector<MountEntry>> table();

    // MountInfo::mountsAtOrBelow against table(); throws what table() throws.
    std::vector<std::string> mountsAtOrBelow(std::string_view realPath);

    // How many times the table was read (and parsed).
    int reads() const;

private:
    mutable std::mutex m_mutex;
    UniqueFd m_fd;
    dev_t m_namespaceDevice = 0;
    ino_t m_namespaceInode = 0;
    std::shared_ptr<const std::vector<MountEntry>> m_table;
    int m_reads = 0;
};

}  // namespace diskcore
