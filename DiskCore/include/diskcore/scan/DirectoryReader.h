// SPDX-License-Identifier: MIT
// Turns one directory path into the list of its entries.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/scan/EntryMetadata.h"
#include "diskcore/scan/ScanProgress.h"

namespace diskcore {

// The names of one directory, listed but not yet examined, so that the
// examination of a very large directory can be shared among threads.
struct DirectoryNames {
    UniqueFd directory;        // the open directory; names are relative to it
    bool canShareBlocks = false;
    DirectoryListing listing;  // holds the names' storage (NUL-terminated)
    std::vector<std::string_view> names;
};

// Thrown by DirectoryReading::examine when the directory must be read again
// by childEntries (its file system did not answer every question).
struct ExamineAgain {};

// What the scanner needs of a directory reader; tests put a fake in its
// place to inject failures. One reader is used by one thread at a time.
class DirectoryReading {
public:
    virtual ~DirectoryReading() = default;

    // The entries of the directory at `path` (never "." or ".."), in the
    // order the file system returns them. Throws EngineError for a directory
    // that cannot be read as a whole (its message is the error's description
    // only, without the path) and CancelledError when the scan is cancelled.
    virtual DirectoryListing childEntries(const std::string& path) = 0;

    // Optional two-step reading: the names first, then their status in
    // ranges that any reader may examine. A reader without it answers
    // nothing and is read by childEntries alone. Same errors as childEntries.
    virtual std::optional<DirectoryNames> listNames(const std::string& path) { (void)path; return std::nullopt; }
    // Appends the entries of names[begin, end) to `out` (an entry removed
    // since the listing is left out). Throws EngineError, CancelledError, or
    // ExamineAgain. Safe to call from several readers at once on one
    // DirectoryNames, for disjoint ranges.
    virtual void examine(const DirectoryNames& names, size_t begin, size_t end, std::vector<EntryMetadata>& out) {
        (void)names, (void)begin, (void)end, (void)out;
    }
    // Hands back an emptied listing whose storage the reader may fill again
    // for a later directory, instead of allocating anew; a reader may also
    // just drop it.
    virtual void reuse(DirectoryListing&& spare) { (void)spare; }
};

using DirectoryReaderFactory =
    std::function<std::unique_ptr<DirectoryReading>(ScanBackend, const CancellationToken&)>;

// The real reader. `bulk` and `parallel` read with getdents64 into a 64 KiB
// buffer and take each entry's status with statx relative to the directory
// descriptor; a directory whose file system cannot serve that road, or whose
// replies lack a needed field, is read again by the per-entry road (directory
// listing + lstat per full path), which `foundation` always uses.
// A reader serves one scan, which never leaves its root's file system, so
// whether that file system can share blocks is asked once per reader.
class DirectoryReader final : public DirectoryReading {
public:
    static constexpr size_t kBufferBytes = 65536;

    DirectoryReader(ScanBackend backend, CancellationToken cancellation);

    DirectoryListing childEntries(const std::string& path) override;
    std::optional<DirectoryNames> listNames(const std::string& path) override;
    void examine(const DirectoryNames& names, size_t begin, size_t end, std::vector<EntryMetadata>& out) override;
    void reuse(DirectoryListing&& spare) override;

    // The two roads, for tests. `bulkChildEntries` returns nothing when the
    // directory must fall back to the per-entry road.
    std::optional<DirectoryListing> bulkChildEntries(const std::string& path);
    DirectoryListing foundationChildEntries(const std::string& path);

    // Parses `length` bytes of getdents64 records from `buffer` and appends
    // the names (without "." and "..") to `names`, keeping their bytes in
    // `listing`. Throws EngineError "getdents64 returned a malformed
    // directory record" for a record whose framing breaks the buffer's
    // bounds.
    void parseNames(const char* buffer, size_t length, DirectoryListing& listing,
                    std::vector<std::string_view>& names);

    // parseNames, then the entries, taking each one's status through
    // `statEntry` (name in, false when the entry vanished, throws for other
    // failures). Throws ExamineAgain when a reply lacks a needed field.
    struct StatxReply;
    using EntryStat = std::function<bool(const char* name, StatxReply& reply)>;
    void parseDirents(const char* buffer, size_t length, DirectoryListing& listing,
                      const EntryStat& statEntry);

    // The factory of real readers.
    static DirectoryReaderFactory factory();

private:
    bool canShareBlocks(int fd, const std::string& path);
    // Opens the folder at `path`; past PATH_MAX, relative to the last deep
    // folder this reader opened when that one is on its way.
    int openFolder(const std::string& path);

    ScanBackend m_backend;
    CancellationToken m_cancellation;
    std::unique_ptr<char[]> m_buffer;
    std::optional<bool> m_canShare;
    // Emptied listings handed back, filled again before new ones are made.
    static constexpr size_t kSpareListings = 8;
    std::vector<DirectoryListing> m_spares;
    // The last folder opened whose path is PATH_MAX bytes or longer: the
    // folders below it are opened from it, so a deep tree costs one short
    // lookup per folder rather than its whole path each time.
    std::string m_deepPath;
    UniqueFd m_deepFolder;
};

// Facts of one statx reply the bulk road needs (filled by the real statx or
// by tests).
struct DirectoryReader::StatxReply {
    bool hasType = false, hasIno = false, hasMtime = false, hasSize = false, hasBlocks = false,
         hasNlink = false, knowsMountRoot = false;
    mode_t mode = 0;
    uint64_t inode = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
    uint64_t size = 0;
    uint64_t blocks = 0;
    uint32_t nlink = 0;
    uint64_t device = 0;
    bool isMountRoot = false;
};

// lstat of `path`; throws EngineError (POSIX, unknown errno -> EIO).
struct stat lstatPath(const std::string& path);

// The entry for a status record (its name is `name` as given: the caller
// keeps the storage) (kinds, sizes with block count × 512
// saturating, modification time, identity, allocation facts of the file at
// `path`). A folder's `isMountPoint` comes from one more status request that
// asks only for the mount-root attribute: a bind mount keeps its device, so
// the device alone would let this road walk into it.
EntryMetadata metadataFromStat(const struct stat& status, std::string_view name, const std::string& path);
// As above, when the caller already knows whether the file's blocks can be
// shared (its file system supports reflinks).
EntryMetadata metadataFromStat(const struct stat& status, std::string_view name, const std::string& path,
                               bool canShare);

// Allocation facts: private bytes and may-share, for a regular file.
struct AllocationDetails {
    uint64_t fullCloneID = 0;
    std::optional<int64_t> privateBytes;
    bool maySharesBlocks = false;
};

// One extent of a file's storage as FIEMAP reports it.
struct StorageExtent {
    uint64_t length = 0;
    bool shared = false;
};

// The extents of the open regular file `fd` as FIEMAP reports them (every
// extent, in file order); nothing when the file system cannot answer.
std::optional<std::vector<StorageExtent>> storageExtents(int fd);

// Private bytes of a file with `allocatedBytes` whose extents are `extents`:
// the allocation less the shared extents' length, never below 0; may-share
// is true when any extent is shared.
AllocationDetails allocationFromExtents(int64_t allocatedBytes, const std::vector<StorageExtent>& extents);

// True for file-system magic numbers whose files can share blocks
// (reflinks): btrfs, XFS, bcachefs, OCFS2.
bool fileSystemCanShareBlocks(long magic);

}  // namespace diskcore
