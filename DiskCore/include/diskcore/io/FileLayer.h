// SPDX-License-Identifier: MIT
// The POSIX file calls of the stores, behind an interface that tests replace.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace diskcore {

// Thin wrappers of the *at system calls the stores and the Trash use. Every
// call returns what the system call returns (-1 with errno set on failure), so
// a fake can fail any single step of a write or a move and the caller's error
// handling runs exactly as it would for a real failure. Names are relative to
// the given directory descriptor (or absolute, or relative to AT_FDCWD).
//
// The system layer is stateless and may be used from any thread; fakes
// document their own rules.
class FileLayer {
public:
    virtual ~FileLayer() = default;

    virtual int openAt(int dirFd, const std::string& name, int flags, mode_t mode = 0) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
    virtual ssize_t write(int fd, const void* data, size_t size) = 0;
    virtual int fsync(int fd) = 0;
    virtual int fstat(int fd, struct stat& status) = 0;
    // fstatat without following a final symbolic link.
    virtual int statAt(int dirFd, const std::string& name, struct stat& status) = 0;
    virtual int linkAt(int fromDirFd, const std::string& from, int toDirFd,
                       const std::string& to) = 0;
    // renameat2; `flags` 0 or RENAME_NOREPLACE.
    virtual int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                         unsigned flags) = 0;
    virtual int unlinkAt(int dirFd, const std::string& name, int flags = 0) = 0;
    virtual int mkdirAt(int dirFd, const std::string& name, mode_t mode) = 0;
    // Every name in the directory but "." and "..", in the order the file
    // system lists them; hidden names included. Returns 0 or -1 with errno.
    virtual int listAt(int dirFd, std::vector<std::string>& names) = 0;
    // syncfs: everything written to the file system holding `fd` reaches the
    // disk (many new files at once, for the price of about one fsync).
    virtual int syncFileSystem(int fd) { return ::syncfs(fd); }

    // The calls a tree copy, its verification and its removal need. The
    // defaults are the real system calls, so a fake overrides only what it
    // changes. Each returns what the call returns (-1 with errno set).
    // statx(dirFd, name, flags, mask): AT_EMPTY_PATH with "" for `dirFd` itself.
    virtual int statxAt(int dirFd, const std::string& name, int flags, unsigned mask,
                        struct statx& status);
    virtual int symlinkAt(const std::string& target, int dirFd, const std::string& name);
    virtual ssize_t readlinkAt(int dirFd, const std::string& name, char* buffer, size_t size);
    // ioctl(FICLONE): `to` shares every extent of `from` (same file system only).
    virtual int cloneFile(int from, int to);
    virtual ssize_t copyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                                  size_t size);
    virtual ssize_t readAt(int fd, void* buffer, size_t size, off_t offset);
    // read() of what the page cache holds only (preadv2 with RWF_NOWAIT at
    // the file position): -1 with EAGAIN when the data must come from the
    // device.
    virtual ssize_t readCached(int fd, void* buffer, size_t size);
    virtual ssize_t writeAt(int fd, const void* data, size_t size, off_t offset);
    virtual off_t seek(int fd, off_t offset, int whence);
    virtual int truncate(int fd, off_t size);
    virtual int changeOwner(int fd, uid_t owner, gid_t group);
    virtual int changeMode(int fd, mode_t mode);
    // futimens: [0] access, [1] modification time.
    virtual int setTimes(int fd, const struct timespec times[2]);
    // flistxattr / fgetxattr / fsetxattr (flags 0).
    virtual ssize_t listAttributes(int fd, char* buffer, size_t size);
    virtual ssize_t getAttribute(int fd, const std::string& name, void* buffer, size_t size);
    virtual int setAttribute(int fd, const std::string& name, const void* value, size_t size);
    // posix_fadvise, reporting like the others (-1 with errno).
    virtual int advise(int fd, off_t offset, off_t size, int advice);
    // sync_file_range(SYNC_FILE_RANGE_WRITE) of the whole file: starts the
    // writeback of its dirty pages without waiting for it. Not a flush:
    // nothing is durable until an fsync of the file.
    virtual int startWriteback(int fd);
    virtual int fileSystemSpace(int fd, struct statvfs& status);
    virtual int fileSystemType(int fd, struct statfs& status);
    // Whether the block device `device` (of a file status) says it is
    // rotational (sysfs queue/rotational, of the disk of a partition); false
    // for one without the flag (tmpfs, network and FUSE file systems).
    virtual bool rotational(uint64_t device);

    // The real system calls.
    static FileLayer& system();
};

// Publishes the finished temporary `from` as `to` in `dirFd` without ever
// replacing an existing name: a hard link, or, where the file system has no
// hard links (FUSE, exFAT...), renameat2(RENAME_NOREPLACE). Returns 0 or -1
// with errno (EEXIST when `to` exists). After the rename fallback `from` no
// longer exists; after a link both names do and the caller removes `from`.
int publishWithoutReplacing(FileLayer& layer, int dirFd, const std::string& from,
                            const std::string& to);

// write() until every byte is written; EINTR is repeated. Returns 0, or -1
// with errno set (EIO when a call wrote nothing).
int writeFully(FileLayer& layer, int fd, const char* data, size_t size);

}  // namespace diskcore
