// SPDX-License-Identifier: MIT
#include "diskcore/scan/DirectoryReader.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/LongPath.h"

namespace diskcore {
namespace {

// Lists a directory and collects type, sizes, time and identity of its entries. The fast way is
// listNames(), which reads getdents64 records and keeps the directory open, followed by examine(),
// which asks statx about a range of those names. Where the system lacks a call or a field, they
// return nothing or throw ExamineAgain, and childEntries() starts over with readdir and lstat. On
// file systems whose files can share blocks, the extent map tells how much of a file is private.
// The names are views into the listing's storage, so the listing must outlive them.
constexpr char kMalformedRecord[] = "getdents64 returned a malformed directory record";

// These errors mean that the call is not available here, so another way may still work. Other
// errors concern the directory itself and are reported.
bool isFallbackErrno(int e) { return e == ENOSYS || e == EOPNOTSUPP || e == ENOTSUP; }

// The kernel counts in units of 512 bytes whatever the block size of the file system: 8 blocks are
// 4096 bytes. The limit is tested before multiplying, so a huge count is capped instead of
// overflowing.
int64_t allocatedFromBlocks(uint64_t blocks) {
    if (blocks > static_cast<uint64_t>(kInt64Max) / 512) {
        return kInt64Max;
    }
    return static_cast<int64_t>(blocks * 512);
}

int64_t nonNegative(int64_t v) { return v < 0 ? 0 : v; }

// Allocation facts of the regular file `name` in `dirfd` (or at `path` when
// dirfd is AT_FDCWD), provided it is still the file with `device`/`inode`.
AllocationDetails allocationDetails(int dirfd, const char* name, bool canShare, int64_t allocated,
                                    uint64_t device, uint64_t inode) {
    if (!canShare) {
        // Blocks of this file system belong to one file: all of it is private.
        return AllocationDetails{0, allocated, false};
    }
    // The name may have changed since its status was read: O_NOFOLLOW refuses a link, and
    // O_NONBLOCK keeps the open from hanging on a FIFO.
    UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        return {};
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != device ||
        static_cast<uint64_t>(st.st_ino) != inode) {
        return {};  // replaced between the two calls
    }
    auto extents = storageExtents(fd.get());
    if (!extents) {
        return {};
    }
    return allocationFromExtents(allocated, *extents);
}


// An entry counts as sharing when an extent is marked shared or when less is private than
// allocated, such as 4096 of 8192 bytes. If the private size is unknown, the mark alone decides.
void applyDetails(EntryMetadata& entry, const AllocationDetails& details) {
    entry.fullCloneID = details.fullCloneID;
    entry.privateBytes = details.privateBytes;
    entry.sharesStorage =
        details.maySharesBlocks || (details.privateBytes && *details.privateBytes < entry.allocatedBytes);
}

}  // namespace

// Reads the extent map in batches of 64. Returns nothing when the file system refuses the request
// or the end is not reached after 4096 batches (262144 extents), because a partial map would make
// shared blocks look private.
std::optional<std::vector<StorageExtent>> storageExtents(int fd) {
    constexpr unsigned kBatch = 64;
    // fiemap ends in an array without a size, so the buffer adds room for the extents behind it.
    alignas(fiemap) char storage[sizeof(fiemap) + kBatch * sizeof(fiemap_extent)];
    std::vector<StorageExtent> extents;
    uint64_t start = 0;
    for (int round = 0; round < 4096; ++round) {
        // Cleared for each round, as the kernel wrote its reply into the same buffer and expects
        // unused fields to be zero.
        std::memset(storage, 0, sizeof storage);
        auto* map = reinterpret_cast<fiemap*>(storage);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_extent_count = kBatch;
        if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0) {
            return std::nullopt;
        }
        // No extents from here on: an empty file, or nothing but a hole up to the end.
        if (map->fm_mapped_extents == 0) {
            return extents;
        }
        bool last = false;
        for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            extents.push_back({e.fe_length, (e.fe_flags & FIEMAP_EXTENT_SHARED) != 0});
            // The next batch begins where this extent ends: one at 8192 with a length of 4096
            // continues at 12288.
            start = e.fe_logical + e.fe_length;
            last = last || (e.fe_flags & FIEMAP_EXTENT_LAST) != 0;
        }
        if (last) {
            return extents;
        }
    }
    return std::nullopt;
}

bool fileSystemCanShareBlocks(long magic) {
    // The mask undoes sign extension: a magic number with its top bit set can arrive as a negative
    // long.
    switch (static_cast<unsigned long>(magic) & 0xFFFFFFFFul) {
        case 0x9123683Eul:  // btrfs
        case 0x58465342ul:  // XFS
        case 0xCA451A4Eul:  // bcachefs
        case 0x7461636Ful:  // OCFS2
            return true;
        default:
            return false;
    }
}

// Private is what remains of the allocation after the shared extents: 12288 allocated with 4096
// shared leaves 8192. The result stops at zero, since extent lengths can add up to more than the
// allocated blocks, for example with compression.
AllocationDetails allocationFromExtents(int64_t allocatedBytes, const std::vector<StorageExtent>& extents) {
    uint64_t shared = 0;
    bool any = false;
    for (const auto& e : extents) {
        if (e.shared) {
            any = true;
            shared = shared > UINT64_MAX - e.length ? UINT64_MAX : shared + e.length;
        }
    }
    int64_t allocated = nonNegative(allocatedBytes);
    int64_t privateBytes = shared >= static_cast<uint64_t>(allocated) ? 0 : allocated - static_cast<int64_t>(shared);
    return AllocationDetails{0, privateBytes, any};
}

// The buffer is left uninitialized, because getdents64 fills it before anything is read from it.
DirectoryReader::DirectoryReader(ScanBackend backend, CancellationToken cancellation)
    : m_backend(backend),
      m_cancellation(std::move(cancellation)),
      m_buffer(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

DirectoryReaderFactory DirectoryReader::factory() {
    return [](ScanBackend backend, const CancellationToken& cancellation) {
        return std::make_unique<DirectoryReader>(backend, cancellation);
    };
}

// Asks through the descriptor, or by path when fd is negative. The first successful answer is kept
// and serves this reader's later directories as well.
bool DirectoryReader::canShareBlocks(int fd, const std::string& path) {
    if (!m_canShare) {
        struct statfs fs{};
        int result = fd >= 0 ? ::fstatfs(fd, &fs) : ::statfs(path.c_str(), &fs);
        if (result != 0) {
            return false;  // asked again for the next directory
        }
        m_canShare = fileSystemCanShareBlocks(static_cast<long>(fs.f_type));
    }
    return *m_canShare;
}

// An empty answer from bulkChildEntries() means that the fast way does not work here, so the slow
// one is tried. Real errors are thrown and pass through without a second attempt.
DirectoryListing DirectoryReader::childEntries(const std::string& path) {
    if (m_backend == ScanBackend::Foundation) {
        return foundationChildEntries(path);
    }
    if (auto entries = bulkChildEntries(path)) {
        return std::move(*entries);
    }
    return foundationChildEntries(path);
}

// Goes over the buffer twice: first to add up the space the names need, then to check the records
// and keep the names. The views added to names point into the listing, not into the buffer, which
// the next read overwrites.
void DirectoryReader::parseNames(const char* buffer, size_t length, DirectoryListing& listing,
                                 std::vector<std::string_view>& names) {
    constexpr size_t kNameOffset = offsetof(struct dirent64, d_name);
    // Room for every name of the buffer at once (records are larger than
    // their names, so their total length is enough); the bounds are checked
    // below.
    size_t nameBytes = 0;
    for (size_t at = 0; at + offsetof(struct dirent64, d_name) <= length;) {
        uint16_t recordLength;
        std::memcpy(&recordLength, buffer + at + offsetof(struct dirent64, d_reclen), sizeof recordLength);
        // The first pass just stops at a bad record; the second one meets the same record and
        // throws.
        if (recordLength <= kNameOffset || recordLength > length - at) {
            break;
        }
        nameBytes += std::min<size_t>(strnlen(buffer + at + kNameOffset, recordLength - kNameOffset) + 1,
                                      recordLength - kNameOffset);
        at += recordLength;
    }
    listing.reserveNames(nameBytes);
    size_t offset = 0;
    for (size_t record = 0; offset < length; ++record) {
        // Cancellation is checked once per 256 records, which keeps its cost small.
        if (record % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        if (length - offset < kNameOffset + 1) {
            throw EngineError("POSIX", EIO, kMalformedRecord);
        }
        uint16_t recordLength;
        std::memcpy(&recordLength, buffer + offset + offsetof(struct dirent64, d_reclen), sizeof recordLength);
        // The lower bound also guarantees progress, as a record length of zero would repeat the
        // loop forever.
        if (recordLength < kNameOffset + 1 || recordLength > length - offset) {
            throw EngineError("POSIX", EIO, kMalformedRecord);
        }
        const char* name = buffer + offset + kNameOffset;
        size_t nameRoom = recordLength - kNameOffset;
        size_t nameLength = strnlen(name, nameRoom);
        if (nameLength == nameRoom) {
            throw EngineError("POSIX", EIO, kMalformedRecord);  // no terminating zero inside the record
        }
        // Moved on before the test below, or the continue for . and .. would read the same record
        // again.
        offset += recordLength;
        if (nameLength == 0 || (nameLength == 1 && name[0] == '.') ||
            (nameLength == 2 && name[0] == '.' && name[1] == '.')) {
            continue;
        }
        // Kept with its terminating zero, for the status calls.
        names.push_back(listing.keep(std::string_view(name, nameLength + 1)).substr(0, nameLength));
    }
}

namespace {

// The entry for one name and its status reply; throws ExamineAgain when the
// reply lacks a field the scan needs.
EntryMetadata entryFromReply(std::string_view name, const DirectoryReader::StatxReply& reply) {
    if (!reply.hasType || !reply.hasIno || !reply.hasMtime) {
        throw ExamineAgain{};
    }
    EntryMetadata entry;
    entry.name = name;
    entry.isDirectory = S_ISDIR(reply.mode);
    entry.isSymlink = S_ISLNK(reply.mode);
    // Without this answer a bind mount could pass for an ordinary folder, so directories need it
    // while files do not.
    if (entry.isDirectory && !reply.knowsMountRoot) {
        throw ExamineAgain{};
    }
    // Directories and links keep their default sizes; missing size fields matter only for the
    // rest.
    if (!entry.isDirectory && !entry.isSymlink) {
        if (!reply.hasSize || !reply.hasBlocks) {
            throw ExamineAgain{};
        }
        entry.logicalBytes =
            reply.size > static_cast<uint64_t>(kInt64Max) ? kInt64Max : static_cast<int64_t>(reply.size);
        entry.allocatedBytes = allocatedFromBlocks(reply.blocks);
        // Blocks of most file systems belong to one file; reflink file
        // systems get their shared extents measured by the caller.
        entry.privateBytes = entry.allocatedBytes;
    }
    entry.modified = Date::fromTimespec(reply.mtimeSeconds, reply.mtimeNanoseconds);
    entry.device = reply.device;
    entry.inode = reply.inode;
    // An unknown count is taken as 2, so the entry is treated as one that may have other names.
    entry.linkCount = reply.hasNlink ? reply.nlink : 2;
    entry.isMountPoint = entry.isDirectory && reply.isMountRoot;
    return entry;
}

// statx of `name` in `dirfd`; false when the entry is gone.
bool statEntry(int dirfd, const char* name, DirectoryReader::StatxReply& reply) {
    struct statx stx{};
    unsigned mask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_BLOCKS | STATX_MTIME;
    // Links are described themselves, not their targets, and looking at an automount point does
    // not mount it.
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &stx) != 0) {
        int e = errno;
        if (e == ENOENT) {
            return false;  // removed since the listing: as if listed a moment later
        }
        if (isFallbackErrno(e)) {
            throw ExamineAgain{};
        }
        throw EngineError::posix(e);
    }
    // The kernel may fill in fewer fields than were asked for, and stx_mask says which ones count.
    reply.hasType = stx.stx_mask & STATX_TYPE;
    reply.hasIno = stx.stx_mask & STATX_INO;
    reply.hasMtime = stx.stx_mask & STATX_MTIME;
    reply.hasSize = stx.stx_mask & STATX_SIZE;
    reply.hasBlocks = stx.stx_mask & STATX_BLOCKS;
    reply.hasNlink = stx.stx_mask & STATX_NLINK;
    // The mask says whether the kernel knows this attribute at all; only then does a cleared bit
    // mean that it is no mount root.
    reply.knowsMountRoot = stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT;
    reply.isMountRoot = stx.stx_attributes & STATX_ATTR_MOUNT_ROOT;
    reply.mode = stx.stx_mode;
    reply.inode = stx.stx_ino;
    reply.mtimeSeconds = stx.stx_mtime.tv_sec;
    reply.mtimeNanoseconds = stx.stx_mtime.tv_nsec;
    reply.size = stx.stx_size;
    reply.blocks = stx.stx_blocks;
    reply.nlink = stx.stx_nlink;
    reply.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    return true;
}

}  // namespace

// Works on one buffer, with the status calls supplied by the caller. A name for which stat returns
// false is left out. Passing name.data() as a C string relies on parseNames() keeping the
// terminating zero.
void DirectoryReader::parseDirents(const char* buffer, size_t length, DirectoryListing& listing,
                                   const EntryStat& stat) {
    std::vector<std::string_view> names;
    parseNames(buffer, length, listing, names);
    for (std::string_view name : names) {
        StatxReply reply;
        if (stat(name.data(), reply)) {
            listing.entries.push_back(entryFromReply(name, reply));
        }
    }
}

// Opens a folder even when its path is too long for a single call. The last such folder is
// remembered, so opening one below it takes only the rest of the path. Returns a negative value on
// failure, with errno for the caller.
int DirectoryReader::openFolder(const std::string& path) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // PATH_MAX includes the terminating zero, so a path of exactly that length is already too
    // long.
    if (path.size() < PATH_MAX) {
        return ::open(path.c_str(), kFlags);
    }
    int fd = -1;
    const size_t base = m_deepPath.size();
    // With /d remembered and /d/e wanted, base is 2 and only e is opened. The slash test keeps /de
    // from matching.
    if (m_deepFolder && path.size() > base + 1 && path.size() - base - 1 < PATH_MAX && path[base] == '/' &&
        path.compare(0, base, m_deepPath) == 0) {
        fd = ::openat(m_deepFolder.get(), path.c_str() + base + 1, kFlags);
    } else {
        fd = openLongPath(path, kFlags);
    }
    if (fd >= 0) {
        // The caller owns fd and will close it, so a duplicate is kept. If duplicating fails, the
        // path is cleared too and the next long path is opened from the start.
        m_deepFolder.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        m_deepPath = m_deepFolder ? path : std::string();
    }
    return fd;
}

// Returns the names with the directory still open, so examine() can look them up relative to it,
// from several threads if need be. An empty result asks the caller to use childEntries() or the
// readdir way; other errors are thrown.
std::optional<DirectoryNames> DirectoryReader::listNames(const std::string& path) {
    if (m_backend == ScanBackend::Foundation) {
        return std::nullopt;
    }
    DirectoryNames result;
    if (!m_spares.empty()) {
        result.listing = std::move(m_spares.back());
        m_spares.pop_back();
    }
    result.directory.reset(openFolder(path));
    if (!result.directory) {
        int e = errno;
        if (isFallbackErrno(e)) {
            return std::nullopt;
        }
        throw EngineError::posix(e);
    }
    m_cancellation.throwIfCancelled();
    result.canShareBlocks = canShareBlocks(result.directory.get(), path);
    while (true) {
        // Each call continues where the last one stopped, and zero marks the end. The names of all
        // rounds gather in one listing.
        long n = ::syscall(SYS_getdents64, result.directory.get(), m_buffer.get(), kBufferBytes);
        if (n < 0) {
            int e = errno;
            if (e == EINTR) {
                continue;
            }
            if (isFallbackErrno(e)) {
                return std::nullopt;
            }
            throw EngineError::posix(e);
        }
        if (n == 0) {
            break;
        }
        parseNames(m_buffer.get(), static_cast<size_t>(n), result.listing, result.names);
        m_cancellation.throwIfCancelled();
    }
    return result;
}

// Appends the entries for names begin to end - 1. It only reads names, so several readers can work
// on different ranges, each with its own out. Names that have vanished are skipped, so fewer
// entries may come back. After an exception out may hold part of the range, which the callers here
// discard.
void DirectoryReader::examine(const DirectoryNames& names, size_t begin, size_t end,
                              std::vector<EntryMetadata>& out) {
    const int dirfd = names.directory.get();
    out.reserve(out.size() + (end - begin));
    for (size_t i = begin; i < end; ++i) {
        if ((i - begin) % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        StatxReply reply;
        std::string_view name = names.names[i];
        if (!statEntry(dirfd, name.data(), reply)) {
            continue;
        }
        EntryMetadata entry = entryFromReply(name, reply);
        // Measuring extents opens the file, so it is limited to entries that have blocks and to
        // file systems that can share them.
        if (names.canShareBlocks && !entry.isDirectory && !entry.isSymlink && entry.allocatedBytes > 0) {
            applyDetails(entry,
                         allocationDetails(dirfd, name.data(), true, entry.allocatedBytes, entry.device, entry.inode));
        }
        out.push_back(entry);
    }
}

// Keeps an emptied listing for a later listNames(). Once kSpareListings are held, the argument is
// left untouched and stays with the caller.
void DirectoryReader::reuse(DirectoryListing&& spare) {
    if (m_spares.size() < kSpareListings) {
        spare.clear();
        m_spares.push_back(std::move(spare));
    }
}

std::optional<DirectoryListing> DirectoryReader::bulkChildEntries(const std::string& path) {
    std::optional<DirectoryNames> names = listNames(path);
    if (!names) {
        return std::nullopt;
    }
    try {
        examine(*names, 0, names->names.size(), names->listing.entries);
    } catch (const ExamineAgain&) {
        // Entries examined so far are dropped too, as the other way lists the directory from the
        // start.
        return std::nullopt;
    }
    return std::move(names->listing);
}

DirectoryListing DirectoryReader::foundationChildEntries(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        throw EngineError::posix(errno);
    }
    DirectoryListing listing;
    std::vector<std::string_view> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call because the code in between may set it.
    errno = 0;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            // Copied at once, since the next readdir may overwrite the record.
            names.push_back(listing.keep(e->d_name));
        }
        errno = 0;
    }
    // Saved before closedir, which may change errno.
    int listingError = errno;
    ::closedir(dir);
    if (listingError != 0) {
        throw EngineError::posix(listingError);
    }
    // Asked once for the directory, which spares a statfs for each file in the loop.
    bool canShare = canShareBlocks(-1, path);
    listing.entries.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (i % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        std::string full = paths::appending(path, names[i]);
        struct stat st = lstatPath(full);
        listing.entries.push_back(metadataFromStat(st, names[i], full, canShare && S_ISREG(st.st_mode)));
    }
    return listing;
}

namespace {

// Whether the folder at `path` is the root of a mount, bind mounts included.
// A kernel that cannot tell (before Linux 5.8) answers no, and the device
// comparison still catches every other file system.
bool isMountRoot(const std::string& path) {
    struct statx stx{};
    // No fields are requested, because the attributes come back whatever the mask says.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &stx) != 0) {
        return false;
    }
    return (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

}  // namespace

struct stat lstatPath(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        throw EngineError::posix(errno);
    }
    return st;
}

// For a single entry outside a listing: asks the file system itself, and takes a failed statfs to
// mean that blocks are not shared.
EntryMetadata metadataFromStat(const struct stat& status, std::string_view name, const std::string& path) {
    struct statfs fs{};
    bool canShare = S_ISREG(status.st_mode) && ::statfs(path.c_str(), &fs) == 0 &&
                    fileSystemCanShareBlocks(static_cast<long>(fs.f_type));
    return metadataFromStat(status, name, path, canShare);
}

EntryMetadata metadataFromStat(const struct stat& status, std::string_view name, const std::string& path,
                               bool canShare) {
    EntryMetadata entry;
    entry.name = name;
    entry.isDirectory = S_ISDIR(status.st_mode);
    entry.isSymlink = S_ISLNK(status.st_mode);
    if (!entry.isDirectory && !entry.isSymlink) {
        entry.logicalBytes = nonNegative(status.st_size);
        entry.allocatedBytes =
            status.st_blocks < 0 ? 0 : allocatedFromBlocks(static_cast<uint64_t>(status.st_blocks));
        // Without sharing, allocationDetails() answers without opening anything and counts the
        // whole allocation as private. With sharing it opens the file, so only regular files with
        // blocks are passed on.
        if (!canShare || (S_ISREG(status.st_mode) && entry.allocatedBytes > 0)) {
            applyDetails(entry, allocationDetails(AT_FDCWD, path.c_str(), canShare, entry.allocatedBytes,
                                                  static_cast<uint64_t>(status.st_dev),
                                                  static_cast<uint64_t>(status.st_ino)));
        }
    }
    entry.modified = Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    entry.device = static_cast<uint64_t>(status.st_dev);
    entry.inode = static_cast<uint64_t>(status.st_ino);
    entry.linkCount = static_cast<uint32_t>(status.st_nlink);
    entry.isMountPoint = entry.isDirectory && isMountRoot(path);
    return entry;
}

}  // namespace diskcore
