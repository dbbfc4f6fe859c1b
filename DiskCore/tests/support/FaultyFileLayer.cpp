// SPDX-License-Identifier: MIT
#include "support/FaultyFileLayer.h"

namespace diskcore::test {

bool FaultyFileLayer::fails(std::string_view operation, std::string_view name,
                            std::string_view file) {
    std::lock_guard lock(m_lock);
    m_log.push_back(std::string(operation) + " " + std::string(name));
    if (m_triggered && crash) {
        errno = error;
        return true;
    }
    const bool otherFile = !onlyFile.empty() && file.find(onlyFile) == std::string_view::npos;
    if ((filter && !filter(operation)) || otherFile) {
        return false;
    }
    ++m_count;
    if (failAt > 0 && (m_count == failAt || (sticky && m_count > failAt))) {
        m_triggered = true;
        m_failedOperation = std::string(operation);
        m_log.back() += " FAILED";
        errno = error;
        return true;
    }
    return false;
}

bool FaultyFileLayer::failsOn(std::string_view operation, int fd) {
    std::string file;
    {
        std::lock_guard lock(m_lock);
        auto opened = m_openedAs.find(fd);
        if (opened != m_openedAs.end()) {
            file = opened->second;
        }
    }
    return fails(operation, "", file);
}

int FaultyFileLayer::openAt(int dirFd, const std::string& name, int flags, mode_t mode) {
    if (fails("open", name)) {
        return -1;
    }
    int fd = system().openAt(dirFd, name, flags, mode);
    if (fd >= 0) {
        std::lock_guard lock(m_lock);
        m_openedAs[fd] = name;
    }
    return fd;
}
ssize_t FaultyFileLayer::read(int fd, void* buffer, size_t size) {
    return failsOn("read", fd) ? -1 : system().read(fd, buffer, size);
}
ssize_t FaultyFileLayer::write(int fd, const void* data, size_t size) {
    return failsOn("write", fd) ? -1 : system().write(fd, data, size);
}
int FaultyFileLayer::fsync(int fd) {
    return failsOn("fsync", fd) ? -1 : system().fsync(fd);
}
int FaultyFileLayer::fstat(int fd, struct stat& status) {
    return failsOn("fstat", fd) ? -1 : system().fstat(fd, status);
}
int FaultyFileLayer::statAt(int dirFd, const std::string& name, struct stat& status) {
    return fails("stat", name) ? -1 : system().statAt(dirFd, name, status);
}
int FaultyFileLayer::linkAt(int fromDirFd, const std::string& from, int toDirFd,
                            const std::string& to) {
    return fails("link", to) ? -1 : system().linkAt(fromDirFd, from, toDirFd, to);
}
int FaultyFileLayer::renameAt(int fromDirFd, const std::string& from, int toDirFd,
                              const std::string& to, unsigned flags) {
    return fails("rename", to) ? -1 : system().renameAt(fromDirFd, from, toDirFd, to, flags);
}
int FaultyFileLayer::unlinkAt(int dirFd, const std::string& name, int flags) {
    return fails("unlink", name) ? -1 : system().unlinkAt(dirFd, name, flags);
}
int FaultyFileLayer::mkdirAt(int dirFd, const std::string& name, mode_t mode) {
    return fails("mkdir", name) ? -1 : system().mkdirAt(dirFd, name, mode);
}
int FaultyFileLayer::listAt(int dirFd, std::vector<std::string>& names) {
    return fails("list", "") ? -1 : system().listAt(dirFd, names);
}

int FaultyFileLayer::syncFileSystem(int fd) {
    return failsOn("syncfs", fd) ? -1 : system().syncFileSystem(fd);
}

}  // namespace diskcore::test
