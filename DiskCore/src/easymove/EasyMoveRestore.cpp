// SPDX-License-Identifier: MIT
// Restore: a journaled move put back, or an interrupted one recovered, from
// what stands on disk.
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
        if (note) record.message = std::move(note);
        store.save(record);
    }
    const EasyMoveIdentity* planTop() const {
        auto top = plan().manifest.find("");
        return top == plan().manifest.end() ? nullptr : &top->second.identity;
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
            files.manifest(destinationFolder, destinationName, plan().destination, plan().exclusions);
        auto stage = files.optionalIdentity(sourceFolder, restoreName);
        if (stage) {
            if (!record.restoreIdentity || !stage->sameItem(*record.restoreIdentity)) {
                throw EasyMoveError::failed("an unverified restore staging copy exists at " + sourceSibling(restoreName));
            }
        } else {
            files.requireSpace(sourceFolder, current.allocatedBytes, false);
            files.copyTree(destinationFolder, destinationName, sourceFolder, restoreName);
        }
        const easymove::ManifestWalk copy = files.manifest(sourceFolder, restoreName, sourceSibling(restoreName), {});
        if (!EasyMoveStore::sameContents(current.manifest, copy.manifest)) {
            throw EasyMoveError::changed(plan().destination);
        }
        if (files.manifest(destinationFolder, destinationName, plan().destination, plan().exclusions).manifest !=
            current.manifest) {
            throw EasyMoveError::changed(plan().destination);
        }
        record.restoreIdentity = copy.manifest.at("").identity;
        store.save(record);
        files.checkCancelled();
        if (sourceIsLink) removeOwnedLink();
        files.rename(sourceFolder, restoreName, sourceFolder, sourceName);
        files.removeTree(destinationFolder, destinationName, current.manifest, "");
        files.syncFolder(destinationFolder, "sync move");
        std::optional<std::string> note;
        if (auto backup = files.optionalIdentity(sourceFolder, backupName)) {
            const easymove::ManifestWalk kept = files.manifest(sourceFolder, backupName, sourceSibling(backupName), {});
            const EasyMoveIdentity* top = planTop();
            if (EasyMoveStore::sameContents(plan().manifest, kept.manifest) && top && backup->sameItem(*top)) {
                files.removeTree(sourceFolder, backupName, kept.manifest, "");
                files.syncFolder(sourceFolder, "sync move");
            } else {
                note = "Original restored. An incomplete source backup was retained for review: " +
                       sourceSibling(backupName);
            }
        }
        close(note);
    }

    void run(const std::optional<EasyMoveIdentity>& atSource, const std::optional<EasyMoveIdentity>& atDestination) {
        if (atDestination) {
            if (!record.destinationIdentity) {
                const easymove::ManifestWalk walk =
                    files.manifest(destinationFolder, destinationName, plan().destination, {});
                if (!EasyMoveStore::sameContents(plan().manifest, walk.manifest)) {
                    throw EasyMoveError::changed(plan().destination);
                }
                record.destinationIdentity = *atDestination;
            } else if (!atDestination->sameItem(*record.destinationIdentity)) {
                throw EasyMoveError::changed(plan().destination);
            }
        }
        if (!atSource && !atDestination) {
            if (auto backup = files.optionalIdentity(sourceFolder, backupName)) {
                const EasyMoveIdentity* top = planTop();
                if (!top || !backup->sameItem(*top)) {
                    throw EasyMoveError::changed(sourceSibling(backupName));
                }
                files.rename(sourceFolder, backupName, sourceFolder, sourceName);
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
            if (!atDestination) {
                close(kStagingListed);
                return;
            }
            fromDestination();
            return;
        }
        if (!atDestination) {
            close(kOriginalRetained);
            return;
        }
        if (plan().copyRequired &&
            files.manifest(sourceFolder, sourceName, plan().source, plan().exclusions).manifest == plan().manifest) {
            files.rename(sourceFolder, sourceName, sourceFolder, backupName);
            fromDestination();
            return;
        }
        if (record.phase == Phase::restoring && record.restoreIdentity && atSource->sameItem(*record.restoreIdentity)) {
            const auto here = files.manifest(sourceFolder, sourceName, plan().source, plan().exclusions);
            const auto there = files.manifest(destinationFolder, destinationName, plan().destination, plan().exclusions);
            if (EasyMoveStore::sameContents(here.manifest, there.manifest)) {
                close(kRestoredAfterInterruption);
                return;
            }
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
    for (EasyMoveRecord& record : historyLocked(true)) {
        if (record.id() == id) {
            found = std::move(record);
            break;
        }
    }
    if (!found) {
        throw EasyMoveError::failed("move journal is missing");
    }
    EasyMoveRecord& record = *found;
    const EasyMovePlan& plan = record.plan;
    validatePolicy(plan.source, plan.exclusions);
    validatePolicy(plan.destination, plan.exclusions);
    easymove::Files files(m_layer, cancel);
    UniqueFd sourceFolder = files.checkedParent(plan.source, plan.sourceParent);
    UniqueFd destinationFolder = files.checkedParent(plan.destination, plan.destinationParent);
    checkActiveUse({plan.source, plan.destination}, cancel);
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
