// SPDX-License-Identifier: MIT
#include "diskcore/volumes/MountTableWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/foundation/Error.h"

namespace diskcore {
namespace {

constexpr const char* kTable = "/proc/self/mountinfo";

std::string readAll(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        throw EngineError::posix(errno, kTable);
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError::posix(errno, kTable);
        }
        if (n == 0) {
            return text;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

std::shared_ptr<const std::vector<MountEntry>> MountTableWatch::table() {
    std::lock_guard lock(m_mutex);
    struct stat space {};
    const bool spaceKnown = ::stat("/proc/self/ns/mnt", &space) == 0;
    const bool sameSpace =
        spaceKnown && space.st_dev == m_namespaceDevice && space.st_ino == m_namespaceInode;
    if (m_fd && m_table && sameSpace) {
        // poll clears the mark as it reports it: a change after this call
        // marks the table again for the next question.
        struct pollfd watched = {m_fd.get(), POLLPRI, 0};
        int ready = ::poll(&watched, 1, 0);
        while (ready < 0 && errno == EINTR) {
            ready = ::poll(&watched, 1, 0);
        }
        if (ready == 0) {
            return m_table;
        }
    }
    m_table.reset();
    if (!m_fd || !sameSpace) {
        // Opened now, the table's mark starts clear for what is read below.
        m_fd = UniqueFd(::open(kTable, O_RDONLY | O_CLOEXEC));
        if (!m_fd) {
            throw EngineError::posix(errno, kTable);
        }
        m_namespaceDevice = spaceKnown ? space.st_dev : 0;
        m_namespaceInode = spaceKnown ? space.st_ino : 0;
    }
    std::string text;
    try {
        text = readAll(m_fd.get());
    } catch (...) {
        m_fd.reset();
        throw;
    }
    ++m_reads;
    auto table = std::make_shared<const std::vector<MountEntry>>(MountInfo::parse(text));
    // Without a namespace to compare, every question reads the table.
    if (spaceKnown) {
        m_table = table;
    }
    return table;
}

std::vector<std::string> MountTableWatch::mountsAtOrBelow(std::string_view realPath) {
    return MountInfo::mountsAtOrBelow(*table(), realPath);
}

int MountTableWatch::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

}  // namespace diskcore
