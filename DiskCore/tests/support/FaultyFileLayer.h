// SPDX-License-Identifier: MIT
// A file layer that fails a chosen call, for crash-safety and error tests.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/io/FileLayer.h"

namespace diskcore::test {

// Forwards every call to the system layer; tests override the one call they
// want to change.
class ForwardingFileLayer : public FileLayer {
public:
    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        return system().openAt(dirFd, name, flags, mode);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return system().read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        return system().write(fd, data, size);
    }
    int fsync(int fd) override { return system().fsync(fd); }
    int fstat(int fd, struct stat& status) override { return system().fstat(fd, status); }
    int statAt(int dirFd, const std::string& name, struct stat& status) override {
        return system().statAt(dirFd, name, status);
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd,
               const std::string& to) override {
        return system().linkAt(fromDirFd, from, toDirFd, to);
    }
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        return system().renameAt(fromDirFd, from, toDirFd, to, flags);
    }
    int unlinkAt(int dirFd, const std::string& name, int flags) override {
        return system().unlinkAt(dirFd, name, flags);
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        return system().mkdirAt(dirFd, name, mode);
    }
    int listAt(int dirFd, std::vector<std::string>& names) override {
        return system().listAt(dirFd, names);
    }
};

// Forwards every call to the system layer and counts the calls that `filter`
// accepts (all by default) and, when `onlyFile` is set, that concern a file
// whose name contains it (a call on a descriptor concerns the name it was
// opened under). The call numbered `failAt` fails with `error`; with
// `crash`, that call and every later one fail, so nothing after the "crash"
// (not even clean-up) reaches the disk; with `sticky`, every later counted
// call fails too. Calls may come from several threads (a save writes its two
// companion files at once); read the results once they are done.
class FaultyFileLayer final : public ForwardingFileLayer {
public:
    long failAt = 0;  // 0: never
    int error = EIO;
    bool crash = false;
    bool sticky = false;
    std::function<bool(std::string_view operation)> filter;
    std::string onlyFile;

    long counted() const { return m_count; }
    bool triggered() const { return m_triggered; }
    // The operation of the failed call ("" before any failure).
    const std::string& failedOperation() const { return m_failedOperation; }
    // Every forwarded or failed call, in order, for diagnostics.
    const std::vector<std::string>& log() const { return m_log; }

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override;
    ssize_t read(int fd, void* buffer, size_t size) override;
    ssize_t write(int fd, const void* data, size_t size) override;
    int fsync(int fd) override;
    int fstat(int fd, struct stat& status) override;
    int statAt(int dirFd, const std::string& name, struct stat& status) override;
    int linkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override;
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override;
    int unlinkAt(int dirFd, const std::string& name, int flags) override;
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override;
    int listAt(int dirFd, std::vector<std::string>& names) override;
    int syncFileSystem(int fd) override;
    int statxAt(int dirFd, const std::string& name, int flags, unsigned mask,
                struct statx& status) override;
    int symlinkAt(const std::string& target, int dirFd, const std::string& name) override;
    ssize_t readlinkAt(int dirFd, const std::string& name, char* buffer, size_t size) override;
    int cloneFile(int from, int to) override;
    ssize_t copyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                          size_t size) override;
    ssize_t readAt(int fd, void* buffer, size_t size, off_t offset) override;
    ssize_t readCached(int fd, void* buffer, size_t size) override;
    ssize_t writeAt(int fd, const void* data, size_t size, off_t offset) override;
    off_t seek(int fd, off_t offset, int whence) override;
    int truncate(int fd, off_t size) override;
    int changeOwner(int fd, uid_t owner, gid_t group) override;
    int changeMode(int fd, mode_t mode) override;
    int setTimes(int fd, const struct timespec times[2]) override;
    ssize_t listAttributes(int fd, char* buffer, size_t size) override;
    ssize_t getAttribute(int fd, const std::string& name, void* buffer, size_t size) override;
    int setAttribute(int fd, const std::string& name, const void* value, size_t size) override;
    int advise(int fd, off_t offset, off_t size, int advice) override;
    int fileSystemSpace(int fd, struct statvfs& status) override;
    int fileSystemType(int fd, struct statfs& status) override;

private:
    // True when this call must fail (errno is then set). `file` is the file
    // the call concerns: `name`, or the name a descriptor was opened under.
    bool fails(std::string_view operation, std::string_view name, std::string_view file);
    bool fails(std::string_view operation, std::string_view name) {
        return fails(operation, name, name);
    }
    bool failsOn(std::string_view operation, int fd);

    std::mutex m_lock;
    std::map<int, std::string> m_openedAs;
    long m_count = 0;
    bool m_triggered = false;
    std::string m_failedOperation;
    std::vector<std::string> m_log;
};

}  // namespace diskcore::test
