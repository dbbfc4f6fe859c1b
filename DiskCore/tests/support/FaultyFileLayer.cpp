// SPDX-License-Identifier: MIT
#include "support/FaultyFileLayer.h"

namespace diskcore::test {

// Passes file operations on to the system layer and makes chosen ones fail on the way. Each
// wrapper first asks fails(), directly or through failsOn() when it has only a descriptor; a yes
// becomes -1 with errno set, and the real operation does not run. openAt() records which name a
// descriptor was opened under, which lets failures be confined to one file. The count, the log and
// the recorded names are shared by all wrappers and guarded by one lock.
bool FaultyFileLayer::fails(std::string_view operation, std::string_view name,
                            std::string_view file) {
    std::lock_guard lock(m_lock);
    // Written before any decision, so the log also holds calls that the filter leaves out. Calls
    // on a descriptor are logged with an empty name.
    m_log.push_back(std::string(operation) + " " + std::string(name));
    // After the first injected failure a crash lets nothing more through: the filter, the chosen
    // file and the count no longer matter, and these calls get no " FAILED" mark.
    if (m_triggered && crash) {
        errno = error;
        return true;
    }
    // `onlyFile` matches as a part of the name, so "a.txt" also covers "data.txt". When it is
    // empty, no call is left out on account of its file.
    const bool otherFile = !onlyFile.empty() && file.find(onlyFile) == std::string_view::npos;
    if ((filter && !filter(operation)) || otherFile) {
        return false;
    }
    // Only calls that passed the filter and the file check are counted, so `failAt` numbers the
    // matching operations, starting from 1.
    ++m_count;
    // With `failAt` 3 the third matching call fails and the fourth works again, unless `sticky`
    // makes it and the later ones fail too. With 0 nothing fails but counting goes on, so a dry
    // run can tell how many points there are.
    if (failAt > 0 && (m_count == failAt || (sticky && m_count > failAt))) {
        m_triggered = true;
        // Overwritten by each further failure of a sticky run, so it names the latest one.
        m_failedOperation = std::string(operation);
        // The last line is still this call's own, because the lock has been held since it was
        // added.
        m_log.back() += " FAILED";
        // Set last, since the string work above may allocate and change errno.
        errno = error;
        return true;
    }
    return false;
}

// Looks up the name the descriptor was opened under. The lookup has a scope of its own so that the
// lock is released before fails() takes it again.
bool FaultyFileLayer::failsOn(std::string_view operation, int fd) {
    std::string file;
    {
        std::lock_guard lock(m_lock);
        auto opened = m_openedAs.find(fd);
        // A descriptor not opened through openAt() keeps an empty name, and so counts as another
        // file whenever `onlyFile` is set.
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
        // The system hands out closed descriptor numbers again, so the newest name must replace
        // the former one.
        m_openedAs[fd] = name;
    }
    return fd;
}
ssize_t FaultyFileLayer::read(int fd, void* buffer, size_t size) {
    return failsOn("read", fd) ? -1 : system().read(fd, buffer, size);
}
ssize_t FaultyFileLayer::write(int fd, const void* data, size_t size) {
    // An injected failure writes nothing at all; partial writes are not imitated.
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
    // Logged under the new name, as in renameAt(), so a test looks for the destination and not the
    // source.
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

int FaultyFileLayer::statxAt(int dirFd, const std::string& name, int flags, unsigned mask,
                             struct statx& status) {
    // A separate operation from "stat": a filter for one does not catch the other.
    return fails("statx", name) ? -1 : system().statxAt(dirFd, name, flags, mask, status);
}
int FaultyFileLayer::symlinkAt(const std::string& target, int dirFd, const std::string& name) {
    return fails("symlink", name) ? -1 : system().symlinkAt(target, dirFd, name);
}
ssize_t FaultyFileLayer::readlinkAt(int dirFd, const std::string& name, char* buffer,
                                    size_t size) {
    return fails("readlink", name) ? -1 : system().readlinkAt(dirFd, name, buffer, size);
}
int FaultyFileLayer::cloneFile(int from, int to) {
    // Judged by the destination, as in copyFileRange(), so `onlyFile` has to name the file being
    // written, not the one read.
    return failsOn("clone", to) ? -1 : system().cloneFile(from, to);
}
ssize_t FaultyFileLayer::copyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                                       size_t size) {
    return failsOn("copy_file_range", to) ? -1
                                          : system().copyFileRange(from, fromOffset, to, toOffset, size);
}
ssize_t FaultyFileLayer::readAt(int fd, void* buffer, size_t size, off_t offset) {
    // Counted as "pread", apart from the sequential "read".
    return failsOn("pread", fd) ? -1 : system().readAt(fd, buffer, size, offset);
}
ssize_t FaultyFileLayer::readCached(int fd, void* buffer, size_t size) {
    // Shares the name "read" with read(), so a filter on the operation cannot tell the two apart
    // and both advance the same count.
    return failsOn("read", fd) ? -1 : system().readCached(fd, buffer, size);
}
ssize_t FaultyFileLayer::writeAt(int fd, const void* data, size_t size, off_t offset) {
    return failsOn("pwrite", fd) ? -1 : system().writeAt(fd, data, size, offset);
}
off_t FaultyFileLayer::seek(int fd, off_t offset, int whence) {
    return failsOn("seek", fd) ? -1 : system().seek(fd, offset, whence);
}
int FaultyFileLayer::truncate(int fd, off_t size) {
    return failsOn("truncate", fd) ? -1 : system().truncate(fd, size);
}
int FaultyFileLayer::changeOwner(int fd, uid_t owner, gid_t group) {
    return failsOn("fchown", fd) ? -1 : system().changeOwner(fd, owner, group);
}
int FaultyFileLayer::changeMode(int fd, mode_t mode) {
    return failsOn("fchmod", fd) ? -1 : system().changeMode(fd, mode);
}
int FaultyFileLayer::setTimes(int fd, const struct timespec times[2]) {
    return failsOn("futimens", fd) ? -1 : system().setTimes(fd, times);
}
ssize_t FaultyFileLayer::listAttributes(int fd, char* buffer, size_t size) {
    return failsOn("flistxattr", fd) ? -1 : system().listAttributes(fd, buffer, size);
}
ssize_t FaultyFileLayer::getAttribute(int fd, const std::string& name, void* buffer, size_t size) {
    // The attribute's name is not passed on, so neither the log nor the filter can single out one
    // attribute.
    return failsOn("fgetxattr", fd) ? -1 : system().getAttribute(fd, name, buffer, size);
}
int FaultyFileLayer::setAttribute(int fd, const std::string& name, const void* value, size_t size) {
    return failsOn("fsetxattr", fd) ? -1 : system().setAttribute(fd, name, value, size);
}
int FaultyFileLayer::advise(int fd, off_t offset, off_t size, int advice) {
    return failsOn("fadvise", fd) ? -1 : system().advise(fd, offset, size, advice);
}
int FaultyFileLayer::fileSystemSpace(int fd, struct statvfs& status) {
    return failsOn("fstatvfs", fd) ? -1 : system().fileSystemSpace(fd, status);
}
int FaultyFileLayer::fileSystemType(int fd, struct statfs& status) {
    return failsOn("fstatfs", fd) ? -1 : system().fileSystemType(fd, status);
}

}  // namespace diskcore::test
