// SPDX-License-Identifier: MIT
// The folder-descriptor work every Easy Move step shares: opening folders
// without links, listing, identities, digests, the manifest walk, the tree
// copy, the verified removal and the exclusive rename.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/easymove/EasyMoveRecord.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore::easymove {

class DigestWorkers;
struct KeptFolders;

// One statx of an item, not following a final link.
struct ItemStatus {
    EasyMoveIdentity identity;
    uint64_t allocatedBytes = 0;
    uint32_t links = 0;
    uint32_t owner = 0;
    uint32_t group = 0;
    int64_t accessedSeconds = 0;
    int64_t accessedNanoseconds = 0;
    bool mountRoot = false;
    uint64_t mountID = 0;
};

// A manifest and the allocated bytes of the tree it describes (what a copy
// of it needs on the destination).
struct ManifestWalk {
    EasyMoveManifest manifest;
    int64_t allocatedBytes = 0;
};

// Not thread-safe; one per operation. Every call goes through `layer`.
class Files {
public:
    // With `abandoned`, every step also stops, as when cancelled, once the
    // flag is set. `disk`: the lock a walk on a rotational disk holds while
    // it reads what is not cached (one of its own when not given).
    Files(FileLayer& layer, const CancellationToken& cancel, const std::atomic<bool>* abandoned = nullptr,
          std::shared_ptr<std::mutex> disk = nullptr);
    ~Files();
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;

    FileLayer& layer() { return m_layer; }
    void checkCancelled() const {
        m_cancel.throwIfCancelled();
        if (m_abandoned && m_abandoned->load(std::memory_order_relaxed)) {
            throw CancelledError();
        }
    }
    const CancellationToken& cancellation() const { return m_cancel; }
    const std::shared_ptr<std::mutex>& diskLock() const { return m_disk; }

    // The folder at the absolute `path`, opened from "/" one component at a
    // time, read-only, without following any link. With `trusted`, every
    // folder on the way must also pass requireTrusted (see below).
    UniqueFd openDirectory(std::string_view path, bool trusted = false);
    // `path` resolved as realpath does (links followed, "." and ".."
    // applied), one component at a time through descriptors, for a move's
    // destination folder: refuses (unsafe, naming it) a folder on the way
    // that another account owns or that other accounts may write in without
    // the sticky bit (requireTrustedFolder), and a symbolic link on the way
    // that another account owns ("another account": neither this process's
    // user nor root). A missing or unreadable component fails as
    // openDirectory does.
    std::string resolveTrusted(std::string_view path);
    // Refuses (unsafe, naming `path`) the folder `name` of `parentFd` on the
    // way to a destination (`last`: the destination folder itself) when it
    // is a Trash of the user or the program's data folder, told by device
    // and inode ("$XDG_DATA_HOME/Trash", a volume's ".Trash-UID" or
    // ".Trash/UID", "$XDG_DATA_HOME/Zizarer"), or a folder named ".Trash" or
    // ".Trash-UID" at the top of a mount: nothing inside one is a destination.
    void requireOrdinaryFolder(int parentFd, const std::string& name, const ItemStatus& folder,
                               const std::string& path, bool last);
    // Refuses (unsafe) a destination `path`, `name` in `folderFd`, that would
    // become one of those folders.
    void requireNoKeptFolderAt(int folderFd, const std::string& name, const std::string& path);
    // Every entry but "." and "..", sorted by bytes.
    std::vector<std::string> names(int dirFd);

    std::optional<ItemStatus> optionalStatus(int dirFd, const std::string& name);
    ItemStatus status(int fd);
    std::optional<EasyMoveIdentity> optionalIdentity(int dirFd, const std::string& name);
    EasyMoveIdentity identity(int fd) { return status(fd).identity; }
    // occupied(name) when anything, a dangling link included, has `name`.
    void requireAbsent(int dirFd, const std::string& name);
    // SHA-256 of the whole file, read in 1 MiB steps from its start.
    EasyMoveDigest hash(int fd);

    // The manifest of `name` in `parentFd` (absolute path `path`), every item
    // checked with the path policy against `exclusions`. The digests may be
    // computed on a few threads of this object's own (see EasyMoveWalk.cpp);
    // `layer` must allow calls from several threads.
    ManifestWalk manifest(int parentFd, const std::string& name, const std::string& path,
                          const std::vector<std::string>& exclusions);

    // The parent folder of `path` when its device, inode and mode are still
    // `expected`'s; else changed(parent path). `trusted` as openDirectory's.
    UniqueFd checkedParent(std::string_view path, const EasyMoveIdentity& expected, bool trusted = false);
    // Exclusive rename, then fsync of the source folder and (when another
    // folder) the target folder.
    void rename(int fromDir, const std::string& from, int toDir, const std::string& to);
    void syncFolder(int dirFd, std::string_view step);
    // Copies `from` in `fromDir` to the new name `to` in `toDir`, recursively.
    // On return every copied file and folder is on disk: each file gets its
    // own flush, each folder its own once complete and once everything in it
    // is flushed; the flushes run behind the copy (CopyFlushes), and a
    // second name of a file is made only once that file is flushed.
    // `made`, when given, is called with the identity of the copy's top as
    // soon as it is created, before anything is copied into it; when it
    // throws, the copy stops (and a top folder, still empty, is removed).
    // `walked`, when given, is the manifest a walk of `from` has just taken
    // (keyed from its top): each item opened for the copy must still have
    // the identity the walk recorded, and an item the walk did not see stops
    // the copy (changed, naming it), before anything of it is copied.
    void copyTree(int fromDir, const std::string& from, int toDir, const std::string& to,
                  const std::function<void(const EasyMoveIdentity&)>& made = {},
                  const EasyMoveManifest* walked = nullptr);
    // Deletes `name` in `dirFd` only while it and everything below it match
    // `manifest`, whose key for it is `relative`.
    void removeTree(int dirFd, const std::string& name, const EasyMoveManifest& manifest,
                    const std::string& relative);
    // The identities (no digests) of `name` in `dirFd` and everything below
    // it, for removing a tree this process made but never verified. Nothing
    // when the tree holds anything but folders and regular files of its top's
    // file system and mount, a folder kMaximumDepth deep or more than 500,000
    // items; never follows a link. Throws only when an item cannot be read.
    std::optional<EasyMoveManifest> plainTree(int dirFd, const std::string& name);
    // The target of the link `name` (at most 1,023 bytes).
    std::string linkTarget(int dirFd, const std::string& name);
    // Throws when the file system of `dirFd` lacks room for `allocatedBytes`
    // + 1 %: unsafe when planning, failed later.
    void requireSpace(int dirFd, int64_t allocatedBytes, bool planning);

private:
    struct CopyState;
    struct CopyFolder;
    struct RemoveFolder;
    // Copies one item at `depth` below the copy's top: a file whole; a
    // folder is made, opened and listed, and returned to be filled.
    std::optional<CopyFolder> copyItem(int fromDir, const std::string& from, int toDir, const std::string& to,
                                       const std::string& relative, CopyState& state, size_t depth);
    // changed(from) unless the copied source `from` in `fromDir`, open as
    // `source`, is still `expected`.
    void requireCopiedSource(int fromDir, const std::string& from, int source, const EasyMoveIdentity& expected);
    // Calls the copy's `made` for its top, just created as `to` in `toDir`
    // and open as `fd`; removes a top folder again when that throws.
    void announceTop(int toDir, const std::string& to, int fd, bool folder, CopyState& state);
    void copyData(int from, int to, int64_t size, bool sameFileSystem, CopyState& state);
    void copyMetadata(int from, int to, const ItemStatus& status, std::string_view step);
    // Removes a file, or opens and checks a folder and returns it to be
    // emptied, then removed.
    std::optional<RemoveFolder> removeItem(int dirFd, const std::string& name, const EasyMoveManifest& manifest,
                                           const std::string& relative,
                                           std::set<std::pair<uint64_t, uint64_t>>& unlinked);

    // The manifest walk (EasyMoveWalk.cpp).
    struct Walk;
    struct PendingFiles;
    struct PendingFile;
    struct WalkFolder;
    // One item at `depth` below the walk's top: a file is recorded (or
    // handed to the workers); a folder is opened and listed, and returned to
    // be walked, then left.
    std::optional<WalkFolder> visit(int parentFd, const std::string& name, const std::string& key,
                                    const std::string& path, Walk& walk,
                                    const std::shared_ptr<PendingFiles>& siblings, size_t depth);
    // Once every child was visited: the folder's files from the workers, its
    // closing checks and its entry.
    void leave(WalkFolder& folder, Walk& walk);
    // A regular file, its status read through `parentFd`, for the workers.
    void handToWorkers(int parentFd, const std::string& name, const std::string& key, const std::string& path,
                       const EasyMoveIdentity& expected, Walk& walk, const std::shared_ptr<PendingFiles>& siblings);
    void submitBatch(int parentFd, Walk& walk, const std::shared_ptr<PendingFiles>& siblings);
    // changed(path) unless `fd` and then `name` in `parentFd` still have
    // `expected` (changed(name) when the name is gone).
    void requireUnchanged(int parentFd, const std::string& name, const std::string& path, int fd,
                          const EasyMoveIdentity& expected);
    // SHA-256 of the file through `buffer` (1 MiB); see EasyMoveWalk.cpp for `disk`.
    EasyMoveDigest digest(int fd, char* buffer, std::mutex* disk);
    void digestPending(int parentFd, PendingFile& file, char* buffer, std::mutex* disk);
    // How many workers a walk may use: none (one file at a time) on a single
    // processor.
    size_t workersFor();
    // This object's workers, started at the first call.
    DigestWorkers& workers(size_t count);

    // The one 1 MiB buffer of this operation's digests and buffered copies.
    char* chunk();
    // The Trash folders and the data folder, looked up at the first call.
    const KeptFolders& keptFolders();

    FileLayer& m_layer;
    const CancellationToken& m_cancel;
    const std::atomic<bool>* m_abandoned;
    std::shared_ptr<std::mutex> m_disk;
    std::unique_ptr<char[]> m_chunk;
    std::unique_ptr<DigestWorkers> m_workers;
    std::shared_ptr<const KeptFolders> m_kept;
};

// Runs `first` on this thread and, at the same time, `second` with a Files
// of its own (its own buffer and digest threads; `files`'s layer,
// cancellation and disk lock, so that on rotational disks one reader at a
// time still reads what is not cached, whichever tree it is in) on a thread
// of its own: two checks that only read, such as walks of two trees. Reports what running them one after the other would
// have: rethrows the failure of `first` (`second` is then abandoned), else
// that of `second`. When the system starts no thread, runs them one after
// the other with `files`.
void atOnce(Files& files, const std::function<void()>& first, const std::function<void(Files&)>& second);

// Opens `name` in `dirFd` read-only, without following a link, close-on-exec
// (and as a folder when `folder`); the descriptor or -1 with errno.
int openItem(FileLayer& layer, int dirFd, const std::string& name, bool folder);

// How deep a folder of a moved tree may lie (the top is at depth 0), as deep
// as the live measurement reads: one descriptor is open per level while a
// tree is walked or copied.
constexpr int kMaximumDepth = RemovalMeasurement::kMaximumDepth;
// unsafe("folders nested 128 levels deep or more; choose a smaller folder").
EngineError tooDeep();

// What a step that stopped before anything moved did, for its sentence.
inline constexpr const char* kNothingMoved = "Nothing was moved; try again.";

// The path's components below "/", empty ones dropped ("." and ".." kept).
std::vector<std::string> components(std::string_view path);

// Refuses (unsafe, naming `path`) a folder on the way to a destination that
// another account (neither this process's user nor root) owns, or that
// other accounts may write in while it lacks the sticky bit: every account,
// or its group while that group holds another account (a member the group
// database lists, or an account whose own group it is). `last` tells the
// destination folder itself from a folder above it.
void requireTrustedFolder(const ItemStatus& folder, const std::string& path, bool last);

}  // namespace diskcore::easymove
