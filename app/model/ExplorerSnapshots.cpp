// SPDX-License-Identifier: MIT
// Saving scans to the history, the history list and the retention step.
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/SettingWrite.h"

namespace zizarer {

namespace {

// Set while a save runs; a save that never ended (the application was
// killed or quit meanwhile) leaves it, and the History page says so until a
// later save ends.
constexpr std::string_view kSaveUnfinishedKey = "snapshotSaveUnfinished";
constexpr const char* kSaveUnfinished =
    "The previous save to History was interrupted when the app closed, so that scan was not saved.";

}  // namespace

bool ExplorerModel::snapshotAlreadySaved() const {
    return m_scan && m_lastSavedSnapshotStarted && *m_lastSavedSnapshotStarted == m_scan->started;
}

void ExplorerModel::saveSnapshot() {
    if (auto save = beginSnapshotSave()) {
        save();
    }
}

std::function<void()> ExplorerModel::beginSnapshotSave() {
    if (!m_scan || !m_work.allows(WorkRequest::saveSnapshot) || snapshotAlreadySaved()) {
        return {};
    }
    auto save = m_services->saveSnapshot;
    auto directory = snapshotDirectory();
    diskcore::SharedScan scan = m_scan;
    m_snapshotWork = m_work.begin(WorkKind::snapshotSave, "Saving the scan to History");
    setSnapshotNotice(std::nullopt);
    // The mark is set before the save and cleared once its outcome is
    // published, both written (and synced) on a worker: on a busy disk a
    // synced write holds its thread for tenths of a second. The two are
    // taken in order here, so a clearing that lands late never removes the
    // mark of a later save.
    const std::string key(kSaveUnfinishedKey);
    auto mark = orderedSettingChange(defaults(), key, nlohmann::json(true));
    auto work = [save, directory, scan, mark = std::move(mark)](const diskcore::CancellationToken&) {
        // Without the mark a save cut short goes unmentioned later; the
        // save itself needs no setting.
        mark();
        return save(*scan, directory, diskcore::Date::now(), true);
    };
    auto publish = [this, key](JobOutcome<SavedScanSnapshot>& outcome) {
        // Settings that cannot be written (a full disk) are logged; the
        // save's own outcome is told below either way.
        m_snapshotSaveEnded = true;  // the mark read from now on is not this session's
        m_jobs.detach([clear = orderedSettingChange(defaults(), key, std::nullopt)](
                          const diskcore::CancellationToken&) { clear(); });
        if (!outcome.value) {
            std::string text = "Couldn’t save this snapshot. " +
                               (outcome.cancelled ? std::string("The save was cancelled.") : outcome.errorMessage());
            setSnapshotNotice(text);
            setSnapshotHistoryWarning(text);
            m_snapshotWork.finish();
            return;
        }
        const auto& record = *outcome.value;
        setLastSavedSnapshotStarted(record.scan.started);
        setSnapshotNotice(record.archivalWarning ? "Snapshot saved to History. " + *record.archivalWarning
                                                 : std::string("Snapshot saved to History"));
        QPointer<ExplorerModel> self(this);
        refreshSnapshotHistory([self] {
            if (!self) {
                return;
            }
            self->applySnapshotRetention([self] {
                if (self) {
                    self->m_snapshotWork.finish();
                }
            });
        });
    };
    return [this, work = std::move(work), publish = std::move(publish)]() mutable {
        m_jobs.run(std::move(work), std::move(publish));
    };
}

void ExplorerModel::refreshSnapshotHistory(Callback done) {
    QUuid generation = QUuid::createUuid();
    m_snapshotHistoryGeneration = generation;
    setSnapshotHistoryLoading(true);
    auto load = m_services->loadHistory;
    auto directory = snapshotDirectory();
    auto work = [load, directory](const diskcore::CancellationToken&) { return load(directory); };
    auto publish = [this, generation, done = std::move(done)](JobOutcome<SnapshotHistoryListing>& outcome) {
        bool current = m_snapshotHistoryGeneration == generation;
        if (current && outcome.value) {
            auto& listing = *outcome.value;
            setSavedSnapshots(std::move(listing.snapshots));
            std::vector<std::string> warnings;
            if (!m_snapshotWork.active() && !m_snapshotSaveEnded &&
                defaults().boolValue(kSaveUnfinishedKey).value_or(false)) {
                warnings.push_back(kSaveUnfinished);
            }
            if (listing.unreadableCount > 0) {
                warnings.push_back(std::to_string(listing.unreadableCount) +
                                   (listing.unreadableCount == 1 ? " saved snapshot couldn’t be read."
                                                                 : " saved snapshots couldn’t be read."));
            }
            if (listing.limitReached) {
                warnings.push_back("The saved-history display limit was reached.");
            }
            if (warnings.empty()) {
                setSnapshotHistoryWarning(std::nullopt);
            } else {
                std::string text = warnings[0];
                for (size_t i = 1; i < warnings.size(); ++i) {
                    text += " " + warnings[i];
                }
                setSnapshotHistoryWarning(text);
            }
        } else if (current) {
            setSnapshotHistoryWarning(
                "Couldn’t load saved history. Try refreshing. Your saved files remain on this computer.");
        }
        if (current) {
            setSnapshotHistoryLoading(false);
        }
        if (done) {
            done();
        }
    };
    m_jobs.run(std::move(work), std::move(publish));
}

void ExplorerModel::applySnapshotRetention(Callback done) {
    int64_t keep = defaults().integerValue("snapshotRetentionPerRoot").value_or(0);
    if (keep < SnapshotHistoryStore::kMinimumRetention || keep > SnapshotHistoryStore::kMaximumRetention ||
        !m_work.allows(WorkRequest::changeStorage)) {
        if (done) {
            done();
        }
        return;
    }
    // Held by the callbacks until the list is reloaded; a save that runs
    // meanwhile keeps its own.
    auto retention = std::make_shared<WorkTicket>(
        m_work.begin(WorkKind::snapshotRetention, "Moving older saved scans to the Trash"));
    auto load = m_services->loadHistory;
    TrashMover* trash = m_services->trash;
    auto directory = snapshotDirectory();
    auto work = [load, trash, directory, keep](const diskcore::CancellationToken& cancel) {
        auto listing = load(directory);
        for (const auto& record : SnapshotHistoryStore::excessSnapshots(listing.snapshots, keep)) {
            cancel.throwIfCancelled();
            SnapshotHistoryStore::trash(record.id, directory, *trash);
        }
        return true;
    };
    auto publish = [this, retention, done = std::move(done)](JobOutcome<bool>& outcome) {
        std::optional<std::string> failure;
        if (!outcome.value) {
            failure = "Older history could not all be moved to Trash. " + outcome.errorMessage();
        }
        QPointer<ExplorerModel> self(this);
        refreshSnapshotHistory([self, failure, retention, done] {
            if (self) {
                if (failure) {
                    self->setSnapshotHistoryWarning(failure);
                }
                retention->finish();
            }
            if (done) {
                done();
            }
        });
    };
    m_jobs.run(std::move(work), std::move(publish));
}

void ExplorerModel::trashSavedSnapshot(const SavedScanSnapshot& snapshot, Callback done) {
    if (!m_work.allows(WorkRequest::trashSnapshot)) {
        if (done) {
            done();
        }
        return;
    }
    // The store only renames a few files: quick enough for this thread, and
    // nothing else of the model can run in between.
    std::optional<std::string> failure;
    try {
        SnapshotHistoryStore::trash(snapshot.id, snapshotDirectory(), *m_services->trash);
    } catch (...) {
        failure = "Could not move all saved metadata to Trash. " + describe(std::current_exception());
    }
    QPointer<ExplorerModel> self(this);
    refreshSnapshotHistory([self, failure, done = std::move(done)] {
        if (self && failure) {
            self->setSnapshotHistoryWarning(failure);
        }
        if (done) {
            done();
        }
    });
}

}  // namespace zizarer
