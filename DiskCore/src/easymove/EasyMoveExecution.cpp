// SPDX-License-Identifier: MIT
// Execution: one reviewed plan carried out under its journal.
#include <cerrno>
#include <optional>
#include <string_view>

#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/Paths.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore {
namespace {

using Phase = EasyMoveRecord::Phase;

struct Execution {
    EasyMoveStore& store;
    easymove::Files& files;
    EasyMoveRecord& record;
    const EasyMovePlan& plan;
    std::string sourceName;
    std::string destinationName;
    std::string backupName;
    std::string stageName;
    // Set once the original may have left its place (its rename was asked).
    bool sourceLeft = false;

    void advance(Phase phase) {
        record.phase = phase;
        store.save(record);
    }

    // The source walked again (through `with`) must still be exactly what
    // was reviewed.
    easymove::ManifestWalk requireUntouchedSource(int sourceFolder) {
        return requireUntouchedSource(files, sourceFolder);
    }
    easymove::ManifestWalk requireUntouchedSource(easymove::Files& with, int sourceFolder) {
        easymove::ManifestWalk walk = with.manifest(sourceFolder, sourceName, plan.source, plan.exclusions);
        if (walk.manifest != plan.manifest) {
            throw EasyMoveError::changed(plan.source);
        }
        return walk;
    }

    // `activeUse` is the current-use check of the source, given what the
    // move did so far.
    void run(int sourceFolder, int destinationFolder, const std::function<void(std::string_view)>& activeUse) {
        files.requireAbsent(destinationFolder, destinationName);
        files.requireAbsent(sourceFolder, backupName);
        activeUse(easymove::kNothingMoved);
        const easymove::ManifestWalk walk = requireUntouchedSource(sourceFolder);
        files.checkCancelled();
        // The walk may have taken long: the folders on the way to the
        // destination are checked again, and must still lead to the folder held.
        files.checkedParent(plan.destination, files.identity(destinationFolder), true);
        if (!plan.copyRequired) {
            sourceLeft = true;
            files.rename(sourceFolder, sourceName, destinationFolder, destinationName);
        } else {
            files.requireSpace(destinationFolder, walk.allocatedBytes, false);
            advance(Phase::copying);
            files.copyTree(sourceFolder, sourceName, destinationFolder, stageName, {}, &walk.manifest);
            const std::string stagePath = paths::appending(paths::parent(plan.destination), stageName);
            // The copy's digests and the source's re-check read two file
            // systems, at the same time.
            easymove::atOnce(
                files,
                [&] {
                    const easymove::ManifestWalk copy = files.manifest(destinationFolder, stageName, stagePath, {});
                    if (!EasyMoveStore::sameContents(plan.manifest, copy.manifest)) {
                        throw EasyMoveError::changed(plan.source);
                    }
                },
                [&](easymove::Files& own) { requireUntouchedSource(own, sourceFolder); });
            files.checkCancelled();
            files.rename(destinationFolder, stageName, destinationFolder, destinationName);
        }
        auto arrived = files.optionalIdentity(destinationFolder, destinationName);
        if (!arrived) {
            throw EasyMoveError::changed(destinationName);
        }
        record.destinationIdentity = *arrived;
        if (!plan.copyRequired) {
            auto top = plan.manifest.find("");
            if (top != plan.manifest.end() && !top->second.identity.sameItem(*arrived)) {
                throw EasyMoveError::changed(plan.source);
            }
        }
        advance(Phase::destinationReady);
        files.checkCancelled();
        if (plan.copyRequired) {
            activeUse("The original is still in place; its verified copy at " + plan.destination +
                      " is kept until the move is restored from move history.");
            requireUntouchedSource(sourceFolder);
            sourceLeft = true;
            files.rename(sourceFolder, sourceName, sourceFolder, backupName);
        }
        advance(Phase::sourceStaged);
        if (plan.leavesLink()) {
            if (files.layer().symlinkAt(plan.destination, sourceFolder, sourceName) != 0) {
                throw EasyMoveError::failedErrno("create source link", errno);
            }
            auto link = files.optionalIdentity(sourceFolder, sourceName);
            if (!link) {
                throw EasyMoveError::changed(sourceName);
            }
            record.linkIdentity = *link;
        }
        files.syncFolder(sourceFolder, "sync source link");
        advance(Phase::linked);
        if (plan.copyRequired) {
            const std::string backupPath = paths::appending(paths::parent(plan.source), backupName);
            const easymove::ManifestWalk backup = files.manifest(sourceFolder, backupName, backupPath, {});
            if (!EasyMoveStore::sameContents(plan.manifest, backup.manifest)) {
                throw EasyMoveError::changed(backupPath);
            }
            files.removeTree(sourceFolder, backupName, backup.manifest, "");
            files.syncFolder(sourceFolder, "sync move");
        }
        record.message.reset();
        advance(Phase::completed);
    }
};

}  // namespace

EasyMoveRecord EasyMoveStore::execute(const EasyMovePlan& plan, const CancellationToken& cancel) {
    std::lock_guard lock(m_lock);
    EasyMoveRecord record;
    record.plan = plan;
    record.created = Date::now();
    record.phase = Phase::prepared;
    save(record);
    easymove::Files files(m_layer, cancel);
    Execution run{*this,
                  files,
                  record,
                  record.plan,
                  std::string(paths::lastComponent(plan.source)),
                  std::string(paths::lastComponent(plan.destination)),
                  std::string(paths::lastComponent(record.sourceBackup())),
                  std::string(paths::lastComponent(record.destinationStage()))};
    auto recordFailure = [&](const std::string& message) {
        record.message = message;
        try {
            save(record);
        } catch (...) {
            // The failure being recorded is the one the caller receives; a
            // record that could not be saved stays at its last saved phase,
            // which the recovery reads.
        }
    };
    // Once the original left its place and before the link to its new place
    // stands, nothing is at the original path: the item goes back at once,
    // as a restore puts it back (through the journal, so that a later restore
    // finishes an interrupted one), and the sentence says so. Nothing when
    // the original still stands or cannot be put back: the failure stands,
    // for move history.
    auto putBack = [&](const EngineError& failure) -> std::optional<EngineError> {
        try {
            {
                UniqueFd sourceFolder = files.checkedParent(plan.source, plan.sourceParent);
                const auto there = files.optionalIdentity(sourceFolder.get(), run.sourceName);
                if (there && !there->isSymlink()) {
                    return std::nullopt;
                }
            }
            const CancellationToken none;
            EasyMoveRecord restored = rollbackLocked(record.id(), none);
            std::string text = failure.message();
            const std::string_view history = " Open move history to recover or restore.";
            if (std::string_view(text).ends_with(history)) {
                text.resize(text.size() - history.size());
            }
            text += " Easy Move put the item back at " + plan.source + ".";
            restored.message = text;
            try {
                save(restored);
            } catch (const EngineError&) {
                // The record is closed all the same; only its note is older.
            }
            return EngineError(failure.domain(), failure.code(), text);
        } catch (const EngineError&) {
            return std::nullopt;
        }
    };
    try {
        UniqueFd sourceFolder = files.checkedParent(plan.source, plan.sourceParent);
        UniqueFd destinationFolder = files.checkedParent(plan.destination, plan.destinationParent, true);
        run.run(sourceFolder.get(), destinationFolder.get(),
                [&](std::string_view state) { checkActiveUse({plan.source}, cancel, state); });
    } catch (const EngineError& error) {
        recordFailure(error.message());
        if (run.sourceLeft && record.phase < Phase::linked) {
            if (std::optional<EngineError> back = putBack(error)) {
                throw *back;
            }
        }
        throw;
    } catch (const CancelledError& error) {
        recordFailure(error.what());
        throw;
    }
    return record;
}

}  // namespace diskcore
