// SPDX-License-Identifier: MIT
// The Easy Move engine: plans, carries out and restores journaled moves.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/easymove/EasyMoveRecord.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/DiskNode.h"

namespace diskcore {

// What the owner asked to move (see EasyMoveStore::prepare).
struct EasyMoveRequest {
    std::string source;             // absolute path of a folder or regular file
    std::string destinationFolder;  // absolute path of the folder that receives it
    std::vector<std::string> excludedFolders;
    // The scanned node the owner chose and the root of its scan; the re-check
    // against the scan runs only when both are given.
    std::optional<DiskNode> expected;
    std::optional<std::string> scanRoot;
    bool leaveSourceLink = true;
    std::optional<std::string> destinationName;  // the source's own name when absent
};

// A journal file the history could not read, and why (a short phrase
// without a final full stop).
struct EasyMoveUnreadableRecord {
    std::string name;  // the file's name in the journal folder
    std::string path;  // its absolute path
    std::string reason;
    friend bool operator==(const EasyMoveUnreadableRecord&, const EasyMoveUnreadableRecord&) = default;
};

// The move history: every readable record, and the journal files left out.
struct EasyMoveHistory {
    std::vector<EasyMoveRecord> records;
    std::vector<EasyMoveUnreadableRecord> unreadable;  // in file-name order
};

// The journal folder and every move, restore and listing of it. Operations
// run one at a time (a mutex held for each); file work is synchronous on the
// calling thread, so the application calls them from one worker. Every disk
// call goes through the FileLayer given at construction; every folder acted
// in is opened from "/" without following links; nothing existing is ever
// replaced (creations O_EXCL, renames RENAME_NOREPLACE). Failures throw
// EngineError (EasyMoveError's cases, or the errors of the checks it runs);
// a cancelled token throws CancelledError at the points each operation names.
class EasyMoveStore {
public:
    // Refuses (throws) when a process uses one of the paths.
    using ActiveUseCheck =
        std::function<void(const std::vector<std::string>& paths, const CancellationToken& cancel)>;

    // The largest journal file the store reads or writes: a record of the
    // largest manifest (500,000 items) with paths of well over a thousand
    // bytes each (an ordinary one is a few hundred bytes an item).
    static constexpr int64_t kMaximumRecordBytes = int64_t(1024) << 20;

    // Creates `journalDirectory` and its missing parents with mode 0700,
    // resolves it once (a home reached through a link works) and opens it
    // without links. Then sweeps the temporaries interrupted saves left:
    // hidden files named like a save's temporary ("." and an upper-case
    // UUID), regular files of this user untouched for ten minutes; a sweep
    // that fails leaves the file for the next store. Without `activeUse`,
    // the current-use check of cleanup (CleanupActiveUse) runs with the
    // user's home. Throws when the folder cannot be created or reached; no
    // store is built then. `layer` must outlive the store.
    explicit EasyMoveStore(const std::string& journalDirectory, ActiveUseCheck activeUse = {},
                           FileLayer& layer = FileLayer::system());

    // $XDG_DATA_HOME/Zizarer/EasyMoves (default ~/.local/share/...).
    static std::string defaultJournalDirectory();
    const std::string& journalDirectory() const { return m_journalDirectory; }

    // Every journal record ("*.json", case-sensitive), newest `created` first,
    // equal dates in ascending file-name order. With `withManifests` false the
    // plans come without manifests (the history list). A journal file that
    // cannot be read (no regular file, a link, larger than
    // kMaximumRecordBytes, not a record) is left out and named in
    // `unreadable`; only a journal folder that cannot be read throws.
    EasyMoveHistory readHistory(bool withManifests = false);
    // readHistory's records alone.
    std::vector<EasyMoveRecord> history(bool withManifests = false) { return readHistory(withManifests).records; }
    // "Move history leaves out a record it cannot read: PATH (REASON)." or,
    // for several, "… leaves out N records it cannot read: P1 (R1); P2 (R2)."
    // "" for none.
    static std::string unreadableSentence(const std::vector<EasyMoveUnreadableRecord>& unreadable);

    // Plans one move against the disk and the scan; never changes the disk.
    // Refuses (unsafe) a bad destination name, a protected, excluded or
    // sensitive path anywhere in the tree, a volume root, a mount or another
    // device inside the tree, links and special files, names that are not
    // UTF-8, more than 500,000 items, a folder 128 levels deep, a
    // FAT/exFAT/NTFS destination, a destination in a Trash or the program's
    // data folder or reached through folders other accounts control, overlap,
    // and (copy moves) a destination without room for the tree + 1 %;
    // occupied when the destination name is taken; changed when an item
    // changes while it is walked; passes on CleanupSafety's and the
    // current-use check's errors. The destination folder is resolved once.
    // CancelledError at the start, at every item and between 1 MiB reads.
    EasyMovePlan prepare(const EasyMoveRequest& request, const CancellationToken& cancel = {});

    // Carries out a reviewed plan under its journal and returns the record in
    // phase completed. A failure after the first save is recorded (message,
    // phase reached) and rethrown; nothing is undone (rollback recovers),
    // except that a failure after the original left its place and before the
    // link to its new place stands puts the item back at once through
    // rollback: the record is then closed and the error's message ends
    // "Easy Move put the item back at SOURCE." instead of pointing to move
    // history.
    // The destination folder and every folder above it are checked again as
    // prepare checks them (owners and modes, through their descriptors)
    // right before anything moves.
    EasyMoveRecord execute(const EasyMovePlan& plan, const CancellationToken& cancel = {});

    // Restores, or recovers after an interruption, the move `id` from what
    // stands on disk, and returns its record in phase restored. Fails, and
    // leaves the record as it was, when the moved item is gone from the
    // destination. A staging copy of an interrupted restore is reused when
    // it still matches the destination, else removed and made again when it
    // is this user's own (plain folders and files on one file system); any
    // other item under the staging name refuses the restore.
    EasyMoveRecord rollback(const Uuid& id, const CancellationToken& cancel = {});

    // Replaces the record's journal file atomically (streamed write, fsync,
    // rename, folder fsync). Used by execute and rollback. A record larger
    // than kMaximumRecordBytes is refused (unsafe) and nothing is replaced.
    void save(const EasyMoveRecord& record);

    // The path policy: returns when Easy Move may touch `path`, else throws
    // unsafe. Reads the home folder each time; no disk access.
    static void validatePolicy(std::string_view path, const std::vector<std::string>& exclusions);

    // Whether two manifests describe the same contents: same keys; per key the
    // same kind, digest, mode and (for files) size. Devices, inodes and times
    // are not compared.
    static bool sameContents(const EasyMoveManifest& a, const EasyMoveManifest& b);
    // Whether every item of `part` is in `whole` under the same key with the
    // same contents (as sameContents compares them).
    static bool sameContentsWithin(const EasyMoveManifest& part, const EasyMoveManifest& whole);

    FileLayer& layer() const { return m_layer; }

private:
    // The current-use check of `paths`. When it cannot finish, fails with
    // "Easy Move could not finish checking which programs use " + the first
    // path + ". " + `state` (what the operation did so far).
    void checkActiveUse(const std::vector<std::string>& paths, const CancellationToken& cancel,
                        std::string_view state);
    EasyMoveHistory historyLocked(bool withManifests);
    void sweepTemporaries();
    EasyMoveRecord rollbackLocked(const Uuid& id, const CancellationToken& cancel);

    std::string m_journalDirectory;
    ActiveUseCheck m_activeUse;
    FileLayer& m_layer;
    std::mutex m_lock;
};

}  // namespace diskcore
