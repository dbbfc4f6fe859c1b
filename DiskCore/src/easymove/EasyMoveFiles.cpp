// SPDX-License-Identifier: MIT
#include "easymove/EasyMoveFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"
#include "easymove/EasyMoveFlushes.h"

#ifndef STATX_MNT_ID
// Carries out the file system steps of a move through a FileLayer, working from open directory
// descriptors: opening folders, comparing identities, renaming, copying and removing trees.
// copyTree and removeTree each drive a list of open folders, while copyItem and removeItem deal
// with one entry and return a folder when there are children to visit. An entry is compared with
// its expected identity before it is copied or removed, and a mismatch throws. Copied files and
// folders are handed to CopyFlushes, which copyTree finishes before it returns.
#define STATX_MNT_ID 0x00001000U
#endif
#ifndef STATX_ATTR_MOUNT_ROOT
// Defined here for headers that lack it. Whether the running kernel reports the value is a
// separate question, which fromStatx answers from the returned masks.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace diskcore::easymove {
namespace {

// 1 MiB, the size of the read and write buffer. copyData asks copy_file_range for up to 64 times
// as much, 64 MiB, between two cancellation checks.
constexpr size_t kChunk = 1 << 20;

ItemStatus fromStatx(const struct statx& s) {
    ItemStatus out;
    out.identity.device = makedev(s.stx_dev_major, s.stx_dev_minor);
    out.identity.inode = s.stx_ino;
    out.identity.mode = s.stx_mode;
    out.identity.size = static_cast<int64_t>(s.stx_size);
    out.identity.modifiedSeconds = s.stx_mtime.tv_sec;
    out.identity.modifiedNanoseconds = s.stx_mtime.tv_nsec;
    out.identity.changedSeconds = s.stx_ctime.tv_sec;
    out.identity.changedNanoseconds = s.stx_ctime.tv_nsec;
    // statx counts blocks in units of 512 bytes whatever the file system's own block size: 8
    // blocks are 4096 bytes.
    out.allocatedBytes = s.stx_blocks * 512;
    out.links = s.stx_nlink;
    out.owner = s.stx_uid;
    out.group = s.stx_gid;
    out.accessedSeconds = s.stx_atime.tv_sec;
    out.accessedNanoseconds = s.stx_atime.tv_nsec;
    // The mask tells whether the attribute is reported at all. An unreported one ends up as false,
    // the same as a folder that is no mount root.
    out.mountRoot = (s.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                    (s.stx_attributes & STATX_ATTR_MOUNT_ROOT);
    // 0 stands for a mount id the kernel did not report.
    out.mountID = (s.stx_mask & STATX_MNT_ID) ? s.stx_mnt_id : 0;
    return out;
}

constexpr unsigned kMask = STATX_BASIC_STATS | STATX_MNT_ID;

// Reading or setting attributes with these prefixes can need privileges the process lacks. Such a
// refusal drops the attribute and lets the copy go on; the same error for a name beginning with
// "user." still fails it.
bool refusalToSkip(const std::string& name, int error) {
    const bool privileged = name.rfind("security.", 0) == 0 || name.rfind("trusted.", 0) == 0;
    return privileged && (error == EPERM || error == EACCES || error == ENOTSUP);
}

}  // namespace

EngineError tooDeep() {
    return EasyMoveError::unsafe("folders nested " + std::to_string(kMaximumDepth) +
                                 " levels deep or more; choose a smaller folder");
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives an empty list. "." and
// ".." are kept as they stand.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) out.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// O_NOFOLLOW makes a symbolic link fail to open instead of leading elsewhere, and O_NONBLOCK keeps
// the open of a FIFO from waiting for a writer.
int openItem(FileLayer& layer, int dirFd, const std::string& name, bool folder) {
    return layer.openAt(dirFd, name,
                        O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
}

// Allocated on first use and then shared by later calls on this object, so its contents last only
// until the next use.
char* Files::chunk() {
    if (!m_chunk) {
        m_chunk = std::make_unique<char[]>(kChunk);
    }
    return m_chunk.get();
}

// Opens each component relative to the folder before it and without following links, so a link
// anywhere on the way is refused. The descriptor returned stays with the folder reached even if
// its path is renamed later. With `trusted`, every folder passed, "/" included, must also meet the
// folder checks, which are told which one is last.
UniqueFd Files::openDirectory(std::string_view path, bool trusted) {
    UniqueFd current(m_layer.openAt(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) {
        throw EasyMoveError::failedErrno("open root", errno);
    }
    const std::vector<std::string> parts = components(path);
    std::string reached;
    if (trusted) {
        requireTrustedFolder(status(current.get()), "/", parts.empty());
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        UniqueFd next(m_layer.openAt(current.get(), parts[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            // Saved first, because building the message may overwrite errno.
            const int error = errno;
            throw EasyMoveError::unsafe("unreadable directory or symlink ancestor (" + parts[i] + ": " +
                                        errnoDescription(error) + "): " + std::string(path));
        }
        reached += "/" + parts[i];
        if (trusted) {
            const ItemStatus folder = status(next.get());
            requireTrustedFolder(folder, reached, i + 1 == parts.size());
            requireOrdinaryFolder(current.get(), parts[i], folder, reached, i + 1 == parts.size());
        }
        current = std::move(next);
    }
    return current;
}

std::vector<std::string> Files::names(int dirFd) {
    std::vector<std::string> out;
    if (m_layer.listAt(dirFd, out) != 0) {
        throw EasyMoveError::failedErrno("read directory", errno);
    }
    // The order matters to removeItem, which compares this list with a sorted one of its own.
    std::sort(out.begin(), out.end());
    return out;
}

// Only ENOENT counts as absent. Any other error throws, so that an unreadable item is not taken
// for a free name by requireAbsent.
std::optional<ItemStatus> Files::optionalStatus(int dirFd, const std::string& name) {
    struct statx s {};
    if (m_layer.statxAt(dirFd, name, AT_SYMLINK_NOFOLLOW, kMask, s) != 0) {
        if (errno == ENOENT) {
            return std::nullopt;
        }
        throw EasyMoveError::failedErrno("read " + name, errno);
    }
    return fromStatx(s);
}

ItemStatus Files::status(int fd) {
    struct statx s {};
    // AT_EMPTY_PATH with an empty name reads the open descriptor itself, whatever its path leads
    // to by now.
    if (m_layer.statxAt(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, kMask, s) != 0) {
        throw EasyMoveError::failedErrno("read identity", errno);
    }
    return fromStatx(s);
}

std::optional<EasyMoveIdentity> Files::optionalIdentity(int dirFd, const std::string& name) {
    auto s = optionalStatus(dirFd, name);
    return s ? std::optional(s->identity) : std::nullopt;
}

void Files::requireAbsent(int dirFd, const std::string& name) {
    if (optionalStatus(dirFd, name)) {
        throw EasyMoveError::occupied(name);
    }
}

// Opens the folder that holds `path`, not `path` itself, and requires it to be the one recorded
// earlier. The caller then works relative to the descriptor, so later changes to the path do not
// redirect it.
UniqueFd Files::checkedParent(std::string_view path, const EasyMoveIdentity& expected, bool trusted) {
    const std::string parent(paths::parent(path));
    UniqueFd fd = openDirectory(parent, trusted);
    if (!identity(fd.get()).sameItem(expected)) {
        throw EasyMoveError::changed(parent);
    }
    return fd;
}

void Files::syncFolder(int dirFd, std::string_view step) {
    if (m_layer.fsync(dirFd) != 0) {
        throw EasyMoveError::failedErrno(step, errno);
    }
}

void Files::rename(int fromDir, const std::string& from, int toDir, const std::string& to) {
    // RENAME_NOREPLACE has the kernel refuse a taken name in the same step as the rename, which an
    // absence check beforehand cannot do.
    if (m_layer.renameAt(fromDir, from, toDir, to, RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            throw EasyMoveError::occupied(to);
        }
        throw EasyMoveError::failedErrno("move item", errno);
    }
    // Syncing both folders makes the rename last through a crash. A failure here throws although
    // the item has already moved, so an exception from this method does not mean that it is still
    // in its old place.
    syncFolder(fromDir, "sync move");
    if (toDir != fromDir) {
        syncFolder(toDir, "sync move");
    }
}

std::string Files::linkTarget(int dirFd, const std::string& name) {
    char buffer[1025] = {};
    const ssize_t n = m_layer.readlinkAt(dirFd, name, buffer, 1024);
    if (n < 0) {
        throw EasyMoveError::failedErrno("read source link", errno);
    }
    // readlink cuts a long target without saying so. A result that fills all 1024 bytes may be
    // cut, so 1023 bytes is the longest target accepted.
    if (n >= 1024) {
        throw EasyMoveError::failedErrno("read source link", ENAMETOOLONG);
    }
    return std::string(buffer, static_cast<size_t>(n));
}

void Files::requireSpace(int dirFd, int64_t allocatedBytes, bool planning) {
    struct statvfs space {};
    if (m_layer.fileSystemSpace(dirFd, space) != 0) {
        throw EasyMoveError::failedErrno("read free space", errno);
    }
    const long double available = static_cast<long double>(space.f_bavail) * space.f_frsize;
    // One percent is added and rounded up: 150 allocated bytes need 152. The available side uses
    // f_bavail, which leaves out blocks reserved for privileged users.
    const long double needed = std::ceil(static_cast<long double>(allocatedBytes) * 1.01L);
    if (needed <= available) {
        return;
    }
    const std::string reason = "not enough free space on the destination (needs " +
                               DiskFormat::bytes(static_cast<int64_t>(needed)) + ", " +
                               DiskFormat::bytes(static_cast<int64_t>(available)) + " available)";
    throw planning ? EasyMoveError::unsafe(reason) : EasyMoveError::failed(reason);
}

// Hard links inside the copied tree: the first copy of each (device, inode)
// with more than one name, by its path below the copy's top.
struct Files::CopyState {
    int topDir = -1;
    std::string topName;
    std::map<std::pair<uint64_t, uint64_t>, std::string> linked;
    // The device the copy lands on (a file of that device is cloned first),
    // and whether copy_file_range still works between the two file systems
    // (it is not tried again once refused).
    uint64_t targetDevice = 0;
    bool ranges = true;
    // Called with the top's identity once it is created and before it is filled; may be empty.
    std::function<void(const EasyMoveIdentity&)> made;
    // The manifest the source must still match. When null, each item is looked up just before it
    // is opened instead.
    const EasyMoveManifest* walked = nullptr;
    // The copy's flushes, and the folder the item being copied goes into
    // (nullptr for the top).
    CopyFlushes* flushes = nullptr;
    CopyFlushes::Folder* into = nullptr;
};

// One folder of a copy on its way down: the source and its new copy open,
// the children still to copy.
struct Files::CopyFolder {
    // Borrowed from the parent entry in the list of open folders, or from the caller for the top.
    // A parent is popped after its children, so the descriptor stays open for as long as it is
    // needed.
    int fromDir = -1;
    std::string from;
    EasyMoveIdentity expected;
    // Read before the folder is listed, so it still holds the access time from before the copy.
    // copyMetadata takes owner, mode and times from here.
    ItemStatus opened;
    UniqueFd source;
    UniqueFd target;
    std::string relative;
    std::vector<std::string> children;
    size_t next = 0;
    CopyFlushes::Folder* flushed = nullptr;
};

namespace {

// How many threads flush a copy: none (each item flushed before the next is
// copied) on a single processor. The threads mostly wait for the disk.
size_t flushThreads() { return std::thread::hardware_concurrency() > 1 ? 8 : 0; }

}  // namespace

// Copies children before finishing their folder and returns once the flushes are done. On failure,
// the part already copied stays under `to`; removing it is left to the caller.
void Files::copyTree(int fromDir, const std::string& from, int toDir, const std::string& to,
                     const std::function<void(const EasyMoveIdentity&)>& made, const EasyMoveManifest* walked) {
    CopyState state;
    state.topDir = toDir;
    state.topName = to;
    state.made = made;
    state.walked = walked;
    state.targetDevice = status(toDir).identity.device;
    CopyFlushes flushes(m_layer, flushThreads());
    state.flushes = &flushes;
    // The open folders from the top down: a list of the copy's own instead of
    // recursion, so that any tree the walk accepts fits a small stack.
    std::vector<CopyFolder> folders;
    try {
        if (std::optional<CopyFolder> top = copyItem(fromDir, from, toDir, to, "", state, 0)) {
            folders.push_back(std::move(*top));
        }
        while (!folders.empty()) {
            CopyFolder& folder = folders.back();
            if (folder.next == folder.children.size()) {
                // Done after the children, since creating them changes the folder's modification
                // time, and a read-only mode set earlier could stop them from being created.
                copyMetadata(folder.source.get(), folder.target.get(), folder.opened, "copy folder metadata");
                flushes.close(folder.flushed, std::move(folder.target));
                // Adding or removing an entry changes a folder's times, so this comparison catches
                // a source folder altered while its children were copied.
                requireCopiedSource(folder.fromDir, folder.from, folder.source.get(), folder.expected);
                folders.pop_back();
                continue;
            }
            const std::string& child = folder.children[folder.next++];
            state.into = folder.flushed;
            // The list's size is the child's depth: with just the top open, at depth 0, its
            // children are at depth 1.
            std::optional<CopyFolder> inner =
                copyItem(folder.source.get(), child, folder.target.get(), child,
                         folder.relative.empty() ? child : folder.relative + "/" + child, state, folders.size());
            if (inner) {
                // This may reallocate the list, after which `folder` no longer refers to anything
                // valid. The next round fetches it again.
                folders.push_back(std::move(*inner));
            }
        }
        // On return, every item copied is on disk.
        flushes.finish();
    } catch (...) {
        // A flush that failed before this failure is what the copy reports.
        flushes.settle();
        throw;
    }
}

// Two looks for two kinds of change: the descriptor shows whether the item read was modified, and
// the name shows whether another item has taken its place.
void Files::requireCopiedSource(int fromDir, const std::string& from, int source, const EasyMoveIdentity& expected) {
    if (!(identity(source) == expected)) {
        throw EasyMoveError::changed(from);
    }
    auto again = optionalIdentity(fromDir, from);
    if (!again || !(*again == expected)) {
        throw EasyMoveError::changed(from);
    }
}

// Copies a file completely and returns nullopt, or creates a folder and returns it open with its
// children still to copy. The order is fixed: find the expected identity, open, compare, and only
// then create anything at the destination.
std::optional<Files::CopyFolder> Files::copyItem(int fromDir, const std::string& from, int toDir,
                                                 const std::string& to, const std::string& relative,
                                                 CopyState& state, size_t depth) {
    checkCancelled();
    // Below the top, the copy's names are in a folder it has just made; the
    // exclusive creations refuse a name taken meanwhile all the same.
    if (relative.empty()) {
        requireAbsent(toDir, to);
    }
    EasyMoveIdentity expected;
    if (state.walked) {
        // The walk just before the copy looked at this item: the item opened
        // must be the one it saw, unchanged since.
        auto entry = state.walked->find(relative);
        if (entry == state.walked->end()) {
            throw EasyMoveError::changed(from);
        }
        expected = entry->second.identity;
    } else {
        auto found = optionalStatus(fromDir, from);
        if (!found) {
            throw EasyMoveError::changed(from);
        }
        expected = found->identity;
    }
    // The top is at depth 0, so a folder at depth kMaximumDepth is refused while a file at that
    // depth is still copied.
    if (expected.isFolder() && depth >= static_cast<size_t>(kMaximumDepth)) {
        throw tooDeep();
    }
    UniqueFd source(openItem(m_layer, fromDir, from, expected.isFolder()));
    if (!source) {
        if (errno == ENOENT) {
            throw EasyMoveError::changed(from);
        }
        throw EasyMoveError::failedErrno("open copy source", errno);
    }
    // Taken from the descriptor, so the comparison covers the very item that will be read, even if
    // the name was given to another one after the lookup.
    const ItemStatus opened = status(source.get());
    if (!(opened.identity == expected)) {
        throw EasyMoveError::changed(from);
    }
    if (expected.isFolder()) {
        // 0700 keeps other users out while the folder fills and lets its owner create entries.
        // copyMetadata sets the real mode at the end.
        if (m_layer.mkdirAt(toDir, to, 0700) != 0) {
            if (errno == EEXIST) {
                throw EasyMoveError::occupied(to);
            }
            throw EasyMoveError::failedErrno("create destination folder", errno);
        }
        UniqueFd target(m_layer.openAt(toDir, to, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!target) {
            throw EasyMoveError::failedErrno("open destination folder", errno);
        }
        if (relative.empty()) {
            announceTop(toDir, to, target.get(), true, state);
        }
        CopyFolder folder;
        folder.flushed = state.flushes->folder(state.into);
        folder.fromDir = fromDir;
        folder.from = from;
        folder.expected = expected;
        folder.opened = opened;
        folder.children = names(source.get());
        folder.source = std::move(source);
        folder.target = std::move(target);
        folder.relative = relative;
        return folder;
    }
    if (expected.isRegularFile()) {
        // Files with a single name skip the lookup. For an inode named "a" and "b/c", "a" is
        // copied and recorded first, then "b/c" becomes a link to that copy.
        const auto key = std::make_pair(expected.device, expected.inode);
        auto first = opened.links > 1 ? state.linked.find(key) : state.linked.end();
        if (first != state.linked.end()) {
            // Another name of a file already copied: the copy keeps the link,
            // made once that file (and everything before it) is on disk.
            state.flushes->finish();
            // Recorded paths start below the top, while linkAt works from the folder that holds
            // it: top "T" and recorded "b/c" give "T/b/c".
            const std::string firstPath = state.topName + "/" + first->second;
            if (m_layer.linkAt(state.topDir, firstPath, toDir, to) != 0) {
                if (errno == EEXIST) {
                    throw EasyMoveError::occupied(to);
                }
                throw EasyMoveError::failedErrno("copy destination file", errno);
            }
        } else {
            // O_EXCL refuses a name that appeared meanwhile, and 0600 keeps the contents private
            // until copyMetadata sets the mode.
            UniqueFd target(m_layer.openAt(toDir, to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!target) {
                if (errno == EEXIST) {
                    throw EasyMoveError::occupied(to);
                }
                throw EasyMoveError::failedErrno("create destination file", errno);
            }
            if (relative.empty()) {
                announceTop(toDir, to, target.get(), false, state);
            }
            copyData(source.get(), target.get(), expected.size, expected.device == state.targetDevice, state);
            copyMetadata(source.get(), target.get(), opened, "copy destination file");
            // The descriptor passes to the flushes here and must not be used afterwards. The data
            // may reach the disk later, at the latest in finish().
            state.flushes->file(std::move(target), state.into);
            if (opened.links > 1) {
                state.linked.emplace(key, relative);
            }
        }
    } else {
        throw EasyMoveError::unsafe("copy source contains a symbolic link or special file");
    }
    requireCopiedSource(fromDir, from, source.get(), expected);
    return std::nullopt;
}

void Files::announceTop(int toDir, const std::string& to, int fd, bool folder, CopyState& state) {
    if (!state.made) {
        return;
    }
    try {
        // Read from the descriptor, so the caller learns the identity of the item that is about to
        // be filled.
        state.made(identity(fd));
    } catch (...) {
        // A folder goes only while empty; a file's name may have been
        // given to another file meanwhile, so it stays.
        if (folder) {
            m_layer.unlinkAt(toDir, to, AT_REMOVEDIR);
        }
        throw;
    }
}

// Tries to clone the whole file, then falls back to copying its data stretches and leaving the
// holes out. For a 10 MiB file with data in the first 4 KiB and the last 2 MiB, copyRange runs
// twice, for 0 to 4 KiB and for 8 to 10 MiB.
void Files::copyData(int from, int to, int64_t size, bool sameFileSystem, CopyState& state) {
    if (sameFileSystem && m_layer.cloneFile(from, to) == 0) {
        return;
    }
    bool& ranges = state.ranges;
    auto copyRange = [&](off_t start, off_t end) {
        off_t in = start;
        off_t out = start;
        while (in < end) {
            checkCancelled();
            const size_t want = static_cast<size_t>(std::min<off_t>(end - in, off_t(kChunk) * 64));
            if (ranges) {
                const ssize_t n = m_layer.copyFileRange(from, &in, to, &out, want);
                // The call has moved `in` and `out` forward by itself, so the loop carries on from
                // there.
                if (n > 0) continue;
                if (n == 0) return;  // the source shrank: the identity check reports it
                // These four mean that the call does not work for this pair of files. Others, such
                // as ENOSPC, are real failures that plain writing would not cure.
                if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                    throw EasyMoveError::failedErrno("copy destination file", errno);
                }
                // Belongs to the whole copy, so later files go straight to reading and writing.
                // This stretch goes on at the same offset.
                ranges = false;
            }
            char* buffer = chunk();
            const ssize_t n = m_layer.readAt(from, buffer, std::min(kChunk, size_t(end - in)), in);
            if (n < 0) {
                throw EasyMoveError::failedErrno("copy destination file", errno);
            }
            if (n == 0) return;
            size_t done = 0;
            // A write may take less than it was given: if 600000 of 1048576 bytes are written, the
            // next turn writes the other 448576.
            while (done < size_t(n)) {
                const ssize_t w = m_layer.writeAt(to, buffer + done, size_t(n) - done, in + off_t(done));
                // A write of 0 bytes sets no errno and would repeat forever, so it is reported as
                // EIO.
                if (w <= 0) {
                    throw EasyMoveError::failedErrno("copy destination file", w < 0 ? errno : EIO);
                }
                done += size_t(w);
            }
            in += n;
            out = in;
        }
    };
    off_t position = 0;
    while (position < size) {
        off_t data = m_layer.seek(from, position, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO) break;  // the rest is a hole
            if (errno != EINVAL && errno != EOPNOTSUPP) {
                throw EasyMoveError::failedErrno("copy destination file", errno);
            }
            // The file system cannot tell data from holes here, so the rest is copied as plain
            // data.
            copyRange(position, size);
            break;
        }
        off_t hole = m_layer.seek(from, data, SEEK_HOLE);
        // Capped at the expected size, so that bytes appended during the copy are left out.
        // requireCopiedSource then reports the change.
        if (hole < 0 || hole > size) hole = size;
        copyRange(data, hole);
        position = hole;
    }
    // A hole at the end was never written, so the length is set here. A file with 4 KiB of data
    // and a size of 10 MiB grows from 4 KiB to 10 MiB without using more blocks for data.
    if (m_layer.truncate(to, size) != 0) {
        throw EasyMoveError::failedErrno("copy destination file", errno);
    }
}

// The order matters. Changing the owner can clear the set-user and set-group bits, so the mode
// follows it; attributes come before a mode that may forbid writing them; the times come last,
// once the contents are complete.
void Files::copyMetadata(int from, int to, const ItemStatus& source, std::string_view step) {
    // A refused owner change does not fail the copy. The second try passes -1, which leaves the
    // owner as it is.
    if (m_layer.changeOwner(to, source.owner, source.group) != 0 && errno == EPERM) {
        // Not permitted to give the file away: keep at least the group where allowed.
        m_layer.changeOwner(to, static_cast<uid_t>(-1), source.group);
    }
    // Without a buffer the call returns the size needed. ENOTSUP means that the file system has no
    // attributes, and the block below is skipped.
    ssize_t size = m_layer.listAttributes(from, nullptr, 0);
    if (size < 0 && errno != ENOTSUP) {
        throw EasyMoveError::failedErrno(step, errno);
    }
    if (size > 0) {
        std::vector<char> list(static_cast<size_t>(size));
        size = m_layer.listAttributes(from, list.data(), list.size());
        if (size < 0) {
            throw EasyMoveError::failedErrno(step, errno);
        }
        // The list holds names that each end in a zero byte: for "user.a" and "user.b", 14 bytes
        // in all, `i` goes 0, 7, 14.
        for (size_t i = 0; i < size_t(size);) {
            const std::string name(list.data() + i);
            i += name.size() + 1;
            if (name.empty()) continue;
            std::vector<char> value(256);
            ssize_t length;
            // The buffer grows from 256 to 1024 to 4096 bytes and so on until the value fits; one
            // of 3000 bytes is read on the third try.
            while ((length = m_layer.getAttribute(from, name, value.data(), value.size())) < 0 && errno == ERANGE) {
                value.resize(value.size() * 4);
            }
            if (length < 0) {
                if (refusalToSkip(name, errno)) continue;
                throw EasyMoveError::failedErrno(step, errno);
            }
            if (m_layer.setAttribute(to, name, value.data(), size_t(length)) != 0) {
                if (refusalToSkip(name, errno)) continue;
                throw EasyMoveError::failedErrno(step, errno);
            }
        }
    }
    // The mask drops the file type bits: 0100644 becomes 0644.
    if (m_layer.changeMode(to, source.identity.mode & 07777) != 0) {
        throw EasyMoveError::failedErrno(step, errno);
    }
    const struct timespec times[2] = {
        {static_cast<time_t>(source.accessedSeconds), static_cast<long>(source.accessedNanoseconds)},
        {static_cast<time_t>(source.identity.modifiedSeconds),
         static_cast<long>(source.identity.modifiedNanoseconds)}};
    if (m_layer.setTimes(to, times) != 0) {
        throw EasyMoveError::failedErrno(step, errno);
    }
}

// One folder of a removal on its way down: open and checked, with its
// children (as the manifest lists them) still to remove.
struct Files::RemoveFolder {
    // Borrowed from the parent's entry in the list or from the caller, as in CopyFolder.
    int dirFd = -1;
    std::string name;
    std::string relative;
    EasyMoveIdentity expected;
    UniqueFd fd;
    std::vector<std::string> children;
    size_t next = 0;
};

// Removes the item that the manifest lists under `relative`, children before their folder. The
// first mismatch throws and leaves the rest in place, but entries removed by then are not brought
// back.
void Files::removeTree(int dirFd, const std::string& name, const EasyMoveManifest& manifest,
                       const std::string& relative) {
    std::set<std::pair<uint64_t, uint64_t>> unlinked;
    // The open folders from the top down: a list of the removal's own
    // instead of recursion, so that any tree the walk accepts fits a small
    // stack.
    std::vector<RemoveFolder> folders;
    if (std::optional<RemoveFolder> top = removeItem(dirFd, name, manifest, relative, unlinked)) {
        folders.push_back(std::move(*top));
    }
    while (!folders.empty()) {
        RemoveFolder& folder = folders.back();
        if (folder.next == folder.children.size()) {
            auto after = optionalIdentity(folder.dirFd, folder.name);
            if (!after) {
                throw EasyMoveError::changed(folder.name);
            }
            // Removing the children has changed the folder's times, so full equality with the
            // manifest can no longer be asked for.
            if (!after->sameItem(folder.expected)) {
                throw EasyMoveError::failed("remove empty obsolete folder: changed during removal");
            }
            // AT_REMOVEDIR fails on a folder that is not empty, so an entry added since the
            // listing is kept and stops the removal.
            if (m_layer.unlinkAt(folder.dirFd, folder.name, AT_REMOVEDIR) != 0) {
                throw EasyMoveError::failedErrno("remove empty obsolete folder", errno);
            }
            folders.pop_back();
            continue;
        }
        const std::string& child = folder.children[folder.next++];
        std::optional<RemoveFolder> inner =
            removeItem(folder.fd.get(), child, manifest,
                       folder.relative.empty() ? child : folder.relative + "/" + child, unlinked);
        if (inner) {
            folders.push_back(std::move(*inner));
        }
    }
}

// Unlinks a file and returns nullopt, or returns a checked folder whose children must go first. An
// item that the manifest does not list is not touched.
std::optional<Files::RemoveFolder> Files::removeItem(int dirFd, const std::string& name,
                                                     const EasyMoveManifest& manifest, const std::string& relative,
                                                     std::set<std::pair<uint64_t, uint64_t>>& unlinked) {
    checkCancelled();
    auto entry = manifest.find(relative);
    if (entry == manifest.end()) {
        throw EasyMoveError::changed(name);
    }
    const EasyMoveIdentity& expected = entry->second.identity;
    // Removing one name of a hard-linked file changes the status-change time
    // of its other names: for an inode this removal already unlinked, the
    // times of that change are not held against it.
    const bool unlinkedBefore = unlinked.count({expected.device, expected.inode}) > 0;
    auto matches = [&](const EasyMoveIdentity& now) {
        if (!unlinkedBefore) return now == expected;
        EasyMoveIdentity a = now;
        a.changedSeconds = expected.changedSeconds;
        a.changedNanoseconds = expected.changedNanoseconds;
        return a == expected;
    };
    auto now = optionalIdentity(dirFd, name);
    if (!now || !matches(*now)) {
        throw EasyMoveError::changed(name);
    }
    if (expected.isFolder()) {
        UniqueFd fd(m_layer.openAt(dirFd, name, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
        if (!fd) {
            throw EasyMoveError::failedErrno("open verified obsolete copy", errno);
        }
        // The name could have been given to another folder between the look above and the open, so
        // the opened one is compared as well.
        if (!(identity(fd.get()) == expected)) {
            throw EasyMoveError::changed(name);
        }
        const std::string prefix = relative.empty() ? std::string() : relative + "/";
        std::vector<std::string> children;
        // Keys that share a prefix stand together in the sorted map. For "a" with the keys "a/b",
        // "a/b/c" and "a/d", the loop collects "b" and "d" and passes over the deeper one. At the
        // top the prefix is empty, and the entry for the top itself is skipped.
        for (auto it = manifest.lower_bound(prefix); it != manifest.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) break;
            if (it->first == relative) continue;
            const std::string rest = it->first.substr(prefix.size());
            if (rest.find('/') == std::string::npos) children.push_back(rest);
        }
        std::sort(children.begin(), children.end());
        // The lists must match both ways. An extra entry or a lost one stops the removal before
        // anything in this folder is unlinked.
        if (names(fd.get()) != children) {
            throw EasyMoveError::changed(name);
        }
        RemoveFolder folder;
        folder.dirFd = dirFd;
        folder.name = name;
        folder.relative = relative;
        folder.expected = expected;
        folder.fd = std::move(fd);
        folder.children = std::move(children);
        return folder;
    }
    if (expected.isRegularFile()) {
        // The look above, just before the removal, is the file's last one.
        if (m_layer.unlinkAt(dirFd, name, 0) != 0) {
            throw EasyMoveError::failedErrno("remove verified obsolete file", errno);
        }
        unlinked.insert({expected.device, expected.inode});
        return std::nullopt;
    }
    throw EasyMoveError::failed("remove verified obsolete file: not a file or folder");
}

}  // namespace diskcore::easymove
