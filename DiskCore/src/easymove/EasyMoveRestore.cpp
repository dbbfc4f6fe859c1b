// SPDX-License-Identifier: MIT
// Restore: a journaled move put back, or an interrupted one recovered, from
// what stands on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/Paths.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore {
namespace {

using Phase = EasyMoveRecord::Phase;

constexpr const char* kStagingListed =
    "Original retained. Any unfinished destination staging copy is listed in this journal for review.";
constexpr const char* kOriginalRetained = "Original retained. Review any unfinished staging copies in move history.";
constexpr const char* kRestoredAfterInterruption =
    "Restored after interruption. The destination copy is retained for review.";

struct Restore {
    EasyMoveStore& store;
    easymove::Files& files;
    EasyMoveRecord& record;
    int sourceFolder;
    int destinationFolder;
    std::string sourceName;
    std::string destinationName;
    std::string backupName;
    std::string restoreName;
    bool sourceIsLink = false;

    const EasyMovePlan& plan() const { return record.plan; }
    std::string sourceSibling(const std::string& name) const {
        return paths::appending(paths::parent(plan().source), name);
    }
    void close(std::optional<std::string> note) {
        record.phase = Phase::restored;
        record.restoreStageIdentity.reset();  // the staging name holds nothing of this restore's now
        if (note) record.message = std::move(note);
        store.save(record);
    }
    const EasyMoveIdentity* planTop() const {
        auto top = plan().manifest.find("");
        return top == plan().manifest.end() ? nullptr : &top->second.identity;
    }
    easymove::ManifestWalk walk(int folder, const std::string& name, const std::string& path,
                                const std::vector<std::string>& exclusions) {
        return files.manifest(folder, name, path, exclusions);
    }
    // The moved item stood at the destination (its identity is recorded)
    // and is gone from there: nothing can be brought back, the record stays.
    EngineError missingAtDestination() const {
        return EasyMoveError::failed("the moved item is no longer at " + plan().destination +
                                     "; put it back there to restore it");
    }

    void removeOwnedLink() {
        auto link = files.optionalIdentity(sourceFolder, sourceName);
        if (!link) {
            throw EasyMoveError::changed(sourceName);
        }
        if (!link->isSymlink() || !record.linkIdentity || !link->sameItem(*record.linkIdentity) ||
            files.linkTarget(sourceFolder, sourceName) != plan().destination) {
            throw EasyMoveError::changed(plan().source);
        }
        if (files.layer().unlinkAt(sourceFolder, sourceName, 0) != 0) {
            throw EasyMoveError::failedErrno("remove owned source link", errno);
        }
    }

    // Puts the set-aside original back in its place, when it is still the
    // planned item (it may stand there only after the link was removed).
    bool renameBackupBack() {
        auto backup = files.optionalIdentity(sourceFolder, backupName);
        if (!backup) {
            return false;
        }
        const EasyMoveIdentity* top = planTop();
        if (!top || !backup->sameItem(*top)) {
            throw EasyMoveError::changed(sourceSibling(backupName));
        }
        if (sourceIsLink) removeOwnedLink();
        files.rename(sourceFolder, backupName, sourceFolder, sourceName);
        return true;
    }

    // Once the item is back: the source backup, if any, is removed when it
    // is still exactly the planned original, else kept with a note.
    std::optional<std::string> settleBackup() {
        auto backup = files.optionalIdentity(sourceFolder, backupName);
        if (!backup) {
            return std::nullopt;
        }
        const easymove::ManifestWalk kept = walk(sourceFolder, backupName, sourceSibling(backupName), {});
        const EasyMoveIdentity* top = planTop();
        if (EasyMoveStore::sameContents(plan().manifest, kept.manifest) && top && backup->sameItem(*top)) {
            files.removeTree(sourceFolder, backupName, kept.manifest, "");
            files.syncFolder(sourceFolder, "sync move");
            return std::nullopt;
        }
        return "Original restored. An incomplete source backup was retained for review: " + sourceSibling(backupName);
    }

    // Whether `found` is the top of the staging copy this restore made: the
    // device, inode and type saved when it was created (the copy's
    // permissions are the original's by now).
    bool isOwnStage(const EasyMoveIdentity& found) const {
        const auto& made = record.restoreStageIdentity;
        return made && found.device == made->device && found.inode == made->inode &&
               (found.mode & S_IFMT) == (made->mode & S_IFMT);
    }

    // Removes what stands under the restore's staging name when it is the
    // copy this restore made: its top is the one recorded when it was
    // created (restoreStageIdentity), still this user's, and a tree of plain
    // folders and files on one file system. An empty folder of this user's
    // with the mode a new stage gets (stopped before its identity was saved)
    // goes too: removing it loses nothing. Anything else (a folder another
    // account renamed to that name, say) is kept and refuses the restore.
    void discardStage() {
        const auto stage = files.optionalStatus(sourceFolder, restoreName);
        if (!stage) {
            return;
        }
        std::optional<EasyMoveManifest> tree;
        if (stage->owner == ::geteuid() && isOwnStage(stage->identity)) {
            tree = files.plainTree(sourceFolder, restoreName);
        }
        const bool emptyNewFolder = stage->owner == ::geteuid() && stage->identity.mode == (S_IFDIR | 0700) &&
                                    files.layer().unlinkAt(sourceFolder, restoreName, AT_REMOVEDIR) == 0;
        if (!emptyNewFolder) {
            if (!tree || !tree->count("") || !isOwnStage(tree->at("").identity)) {
                throw EasyMoveError::failed("a restore staging copy that this restore did not make stands at " +
                                            sourceSibling(restoreName) +
                                            "; move it out of the way and restore again");
            }
            files.removeTree(sourceFolder, restoreName, *tree, "");
        }
        files.syncFolder(sourceFolder, "sync move");
        // Never trust the recorded identities again: a new copy may reuse the inode.
        record.restoreIdentity.reset();
        record.restoreStageIdentity.reset();
        store.save(record);
    }

    // The verified copy of the destination's `current` contents under the
    // restore's staging name: the one a previous restore verified when it
    // still matches, else a fresh copy. Once it stands, the destination is
    // walked again and must still hold `current`.
    easymove::ManifestWalk stagedCopy(const easymove::ManifestWalk& current) {
        const std::string stagePath = sourceSibling(restoreName);
        auto stage = files.optionalIdentity(sourceFolder, restoreName);
        if (stage && record.restoreIdentity && stage->sameItem(*record.restoreIdentity)) {
            easymove::ManifestWalk copy = walk(sourceFolder, restoreName, stagePath, {});
            if (EasyMoveStore::sameContents(current.manifest, copy.manifest)) {
                requireUnchangedDestination(files, current);
                return copy;
            }
        }
        discardStage();
        files.requireSpace(sourceFolder, current.allocatedBytes, false);
        files.copyTree(destinationFolder, destinationName, sourceFolder, restoreName,
                       [this](const EasyMoveIdentity& made) {
                           record.restoreStageIdentity = made;
                           store.save(record);
                       },
                       &current.manifest);
        // The copy's digests and the destination's re-check read two file
        // systems, at the same time.
        easymove::ManifestWalk copy;
        easymove::atOnce(
            files,
            [&] {
                copy = walk(sourceFolder, restoreName, stagePath, {});
                if (!EasyMoveStore::sameContents(current.manifest, copy.manifest)) {
                    throw EasyMoveError::changed(plan().destination);
                }
            },
            [&](easymove::Files& own) { requireUnchangedDestination(own, current); });
        return copy;
    }

    // The destination walked again (through `with`) must still hold `current`.
    void requireUnchangedDestination(easymove::Files& with, const easymove::ManifestWalk& current) {
        if (with.manifest(destinationFolder, destinationName, plan().destination, plan().exclusions).manifest !=
            current.manifest) {
            throw EasyMoveError::changed(plan().destination);
        }
    }

    // A move stopped before it removed the original it set aside: when that
    // original still holds what the destination holds (`current`), it goes
    // back instead of a copy back. It is recorded as the restore's verified
    // copy first, so that an interruption from here on is finished as after
    // a copy back.
    bool returnedBackup(const easymove::ManifestWalk& current) {
        const auto backup = files.optionalIdentity(sourceFolder, backupName);
        const EasyMoveIdentity* top = planTop();
        if (!backup || !top || !backup->sameItem(*top)) {
            return false;
        }
        const easymove::ManifestWalk kept = walk(sourceFolder, backupName, sourceSibling(backupName), {});
        if (!EasyMoveStore::sameContents(current.manifest, kept.manifest)) {
            return false;
        }
        record.restoreIdentity = kept.manifest.at("").identity;
        store.save(record);
        files.checkCancelled();
        if (sourceIsLink) removeOwnedLink();
        files.rename(sourceFolder, backupName, sourceFolder, sourceName);
        files.removeTree(destinationFolder, destinationName, current.manifest, "");
        files.syncFolder(destinationFolder, "sync move");
        close(std::nullopt);
        return true;
    }

    void fromDestination() {
        record.phase = Phase::restoring;
        store.save(record);
        if (!plan().copyRequired) {
            if (sourceIsLink) removeOwnedLink();
            files.rename(destinationFolder, destinationName, sourceFolder, sourceName);
            close(std::nullopt);
            return;
        }
        const easymove::ManifestWalk current =
            walk(destinationFolder, destinationName, plan().destination, plan().exclusions);
        if (returnedBackup(current)) {
            return;
        }
        const easymove::ManifestWalk copy = stagedCopy(current);
        record.restoreIdentity = copy.manifest.at("").identity;
        store.save(record);
        files.checkCancelled();
        if (sourceIsLink) removeOwnedLink();
        files.rename(sourceFolder, restoreName, sourceFolder, sourceName);
        files.removeTree(destinationFolder, destinationName, current.manifest, "");
        files.syncFolder(destinationFolder, "sync move");
        close(settleBackup());
    }

    // Both places hold an item and the one at the source's place is the
    // verified copy an interrupted restore put there.
    void afterInterruptedRestore() {
        const auto here = walk(sourceFolder, sourceName, plan().source, plan().exclusions);
        const auto there = walk(destinationFolder, destinationName, plan().destination, plan().exclusions);
        if (EasyMoveStore::sameContents(here.manifest, there.manifest)) {
            close(kRestoredAfterInterruption);
            return;
        }
        if (EasyMoveStore::sameContentsWithin(there.manifest, here.manifest)) {
            // Stopped while removing the destination: all that is left there
            // is also here, so the removal finishes.
            files.removeTree(destinationFolder, destinationName, there.manifest, "");
            files.syncFolder(destinationFolder, "sync move");
            close(settleBackup());
            return;
        }
        throw EasyMoveError::failed("the original location is occupied; both copies were preserved");
    }

    void run(const std::optional<EasyMoveIdentity>& atSource, const std::optional<EasyMoveIdentity>& atDestination) {
        if (atDestination) {
            if (!record.destinationIdentity) {
                const easymove::ManifestWalk found = walk(destinationFolder, destinationName, plan().destination, {});
                if (!EasyMoveStore::sameContents(plan().manifest, found.manifest)) {
                    throw EasyMoveError::changed(plan().destination);
                }
                record.destinationIdentity = *atDestination;
            } else if (!atDestination->sameItem(*record.destinationIdentity)) {
                throw EasyMoveError::changed(plan().destination);
            }
        }
        const bool restoredCopyAtSource = atSource && record.phase == Phase::restoring && record.restoreIdentity &&
                                          atSource->sameItem(*record.restoreIdentity);
        if (!atSource && !atDestination) {
            if (!renameBackupBack() && record.destinationIdentity && record.phase != Phase::restored) {
                throw missingAtDestination();
            }
            close(kStagingListed);
            return;
        }
        if (!atSource) {
            fromDestination();
            return;
        }
        if (atSource->isSymlink()) {
            const bool known = record.linkIdentity ? atSource->sameItem(*record.linkIdentity)
                                                   : record.phase == Phase::sourceStaged;
            if (!known || files.linkTarget(sourceFolder, sourceName) != plan().destination) {
                throw EasyMoveError::changed(plan().source);
            }
            if (!record.linkIdentity) {
                record.linkIdentity = *atSource;
                store.save(record);
            }
            sourceIsLink = true;
            if (atDestination) {
                fromDestination();
            } else if (renameBackupBack()) {
                close(kStagingListed);
            } else {
                throw missingAtDestination();  // the link stays, pointing where the item belongs
            }
            return;
        }
        if (!atDestination) {
            // The item at the source's place: the original, or the copy an
            // interrupted restore put there before it removed the destination.
            close(restoredCopyAtSource ? settleBackup() : std::optional<std::string>(kOriginalRetained));
            return;
        }
        if (plan().copyRequired &&
            walk(sourceFolder, sourceName, plan().source, plan().exclusions).manifest == plan().manifest) {
            files.rename(sourceFolder, sourceName, sourceFolder, backupName);
            fromDestination();
            return;
        }
        if (restoredCopyAtSource) {
            afterInterruptedRestore();
            return;
        }
        throw EasyMoveError::failed("the original location is occupied; both copies were preserved");
    }
};

}  // namespace

EasyMoveRecord EasyMoveStore::rollback(const Uuid& id, const CancellationToken& cancel) {
    std::lock_guard lock(m_lock);
    return rollbackLocked(id, cancel);
}

EasyMoveRecord EasyMoveStore::rollbackLocked(const Uuid& id, const CancellationToken& cancel) {
    std::optional<EasyMoveRecord> found;
    EasyMoveHistory journal = historyLocked(true);
    for (EasyMoveRecord& record : journal.records) {
        if (record.id() == id) {
            found = std::move(record);
            break;
        }
    }
    if (!found) {
        for (const EasyMoveUnreadableRecord& bad : journal.unreadable) {
            if (bad.name == id.text() + ".json") {
                throw EasyMoveError::failed("read move journal " + bad.name + ": " + bad.reason);
            }
        }
        throw EasyMoveError::failed("move journal is missing");
    }
    EasyMoveRecord& record = *found;
    const EasyMovePlan& plan = record.plan;
    validatePolicy(plan.source, plan.exclusions);
    validatePolicy(plan.destination, plan.exclusions);
    easymove::Files files(m_layer, cancel);
    UniqueFd sourceFolder = files.checkedParent(plan.source, plan.sourceParent);
    UniqueFd destinationFolder = files.checkedParent(plan.destination, plan.destinationParent);
    checkActiveUse({plan.source, plan.destination}, cancel, "Nothing was restored; try again.");
    Restore restore{*this,
                    files,
                    record,
                    sourceFolder.get(),
                    destinationFolder.get(),
                    std::string(paths::lastComponent(plan.source)),
                    std::string(paths::lastComponent(plan.destination)),
                    std::string(paths::lastComponent(record.sourceBackup())),
                    std::string(paths::lastComponent(record.restoreStage()))};
    const auto atSource = files.optionalIdentity(sourceFolder.get(), restore.sourceName);
    const auto atDestination = files.optionalIdentity(destinationFolder.get(), restore.destinationName);
    restore.run(atSource, atDestination);
    return record;
}

}  // namespace diskcore
