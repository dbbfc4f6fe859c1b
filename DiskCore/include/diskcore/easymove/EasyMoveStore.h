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

    // Creates `journalDirectory` and its missing parents with mode 0700,
    // resolves it once (a home reached through a link works) and opens it
    // without links. Without `activeUse`, the current-use check of cleanup
    // (CleanupActiveUse) runs with the user's home. Throws when the folder
    // cannot be created or reached; no store is built then. `layer` must
    // outlive the store.
    explicit EasyMoveStore(const std::string& journalDirectory, ActiveUseCheck activeUse = {},
                           FileLayer& layer = FileLayer::system());

    // $XDG_DATA_HOME/Zizarer/EasyMoves (default ~/.local/share/...).
    static std::string defaultJournalDirectory();
    const std::string& journalDirectory() const { return m_journalDirectory; }

    // Every journal record ("*.json", case-sensitive), newest `created` first,
    // equal dates in ascending file-name order. With `withManifests` false the
    // plans come without manifests (the history list). One unreadable record
    // fails the whole listing with a message naming its file.
    std::vector<EasyMoveRecord> history(bool withManifests = false);

    // Plans one move against the disk and the scan; never changes the disk.
    // Refuses (unsafe) a bad destination name, a protected, excluded or
    // sensitive path anywhere in the tree, a volume root, a mount or another
    // device inside the tree, links and special files, names that are not
    // UTF-8, more than 500,000 items, a FAT/exFAT/NTFS destination, overlap,
    // and (copy moves) a destination without room for the tree + 1 %;
    // occupied when the destination name is taken; changed when an item
    // changes while it is walked; passes on CleanupSafety's and the
    // current-use check's errors. The destination folder is resolved once.
    // CancelledError at the start, at every item and between 1 MiB reads.
    EasyMovePlan prepare(const EasyMoveRequest& request, const CancellationToken& cancel = {});

    // Carries out a reviewed plan under its journal and returns the record in
    // phase completed. A failure after the first save is recorded (message,
    // phase reached) and rethrown; nothing is undone: rollback recovers.
    EasyMoveRecord execute(const EasyMovePlan& plan, const CancellationToken& cancel = {});

    // Restores, or recovers after an interruption, the move `id` from what
    // stands on disk, and returns its record in phase restored.
    EasyMoveRecord rollback(const Uuid& id, const CancellationToken& cancel = {});

    // Replaces the record's journal file atomically (streamed write, fsync,
    // rename, folder fsync). Used by execute and rollback.
    void save(const EasyMoveRecord& record);

    // The path policy: returns when Easy Move may touch `path`, else throws
    // unsafe. Reads the home folder each time; no disk access.
    static void validatePolicy(std::string_view path, const std::vector<std::string>& exclusions);

    // Whether two manifests describe the same contents: same keys; per key the
    // same kind, digest, mode and (for files) size. Devices, inodes and times
    // are not compared.
    static bool sameContents(const EasyMoveManifest& a, const EasyMoveManifest& b);

    FileLayer& layer() const { return m_layer; }

private:
    void checkActiveUse(const std::vector<std::string>& paths, const CancellationToken& cancel);
    std::vector<EasyMoveRecord> historyLocked(bool withManifests);
    EasyMoveRecord rollbackLocked(const Uuid& id, const CancellationToken& cancel);

    std::string m_journalDirectory;
    ActiveUseCheck m_activeUse;
    FileLayer& m_layer;
    std::mutex m_lock;
};

}  // namespace diskcore
