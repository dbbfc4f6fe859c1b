// SPDX-License-Identifier: MIT
// The App Data review: the direct children of the application-data folders
// of the loaded scan, held against the applications found installed, and
// the staging of unattributed candidates.
#pragma once

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"
#include "model/appData/AppDataReview.h"
#include "model/ReviewEngines.h"

namespace zizarer {

using AppDataReviewState = Loadable<std::optional<AppLeftoverReviewResult>>;

// Made by the appData module for each session, which it reaches only through
// FeatureHost.
// The review computes on the owner's workers and publishes only while the
// review it started is still current. Interface thread only.
class AppDataReviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppDataReviewState review READ review NOTIFY reviewChanged)

public:
    // `host` must outlive the model; `engine` runs the review.
    AppDataReviewModel(FeatureHost& host, AppDataReviewEngine engine, QObject* parent = nullptr);

    // The engine the review runs, which the reviewed cleanup also checks the
    // staged items with.
    const AppDataReviewEngine& engine() const { return m_engine; }

    // The review result (none before the first and while a refresh runs),
    // whether a refresh runs, and why the last one failed or was cancelled.
    const AppDataReviewState& review() const { return m_review; }
    // A published assignment, for the owner and tests.
    void setReview(AppDataReviewState review);
    // The owner's busy flag, which keeps a refresh from starting.
    bool ownerBusy() const { return m_host.busy(); }

    // Runs the application reference and the leftover analysis over the
    // loaded scan (refused without a scan or while the owner is busy),
    // replacing one that runs; only the latest start publishes. Candidates
    // staged through the review that the new result no longer offers (all
    // of them when it fails) are unstaged.
    void refreshAppDataReview();
    // Stops the running refresh and says so.
    void cancelAppDataReview();
    // Opens a record of the current review in the storage explorer when it
    // still names the same node.
    void inspectAppData(const AppLeftoverRecord& record);
    // Stages an unattributed candidate of a review with absence evidence,
    // remembering its path for the cleanup run's re-check.
    void stageAppData(const AppLeftoverRecord& record);
    // Forgets the review of the scan that was replaced: cancels the running
    // refresh and empties the review, the library root and the staged paths.
    void invalidateAppDataReview();
    // After a cleanup: records of what it removed leave the published
    // review.
    void dropRemovedRecords();

    // Unpublished state, read by the reviewed cleanup and tests: the path of
    // each candidate staged through the review, and the data folder the
    // published review looked at.
    std::map<int64_t, std::string>& stagedAppData() { return m_staged; }
    std::optional<std::string>& libraryRoot() { return m_libraryRoot; }
    const QUuid& version() const { return m_version; }
    JobHandle& task() { return m_task; }

signals:
    void reviewChanged();
    // The owner's busy flag changed.
    void ownerBusyChanged();

private:
    void publish(JobOutcome<AppLeftoverReviewResult>& outcome, const std::string& root);
    // The record's node in the loaded scan still has the record's path.
    bool namesScannedNode(const AppLeftoverRecord& record) const;

    FeatureHost& m_host;
    AppDataReviewEngine m_engine;
    AppDataReviewState m_review;
    JobHandle m_task;
    QUuid m_version = QUuid::createUuid();
    std::optional<std::string> m_libraryRoot;
    std::map<int64_t, std::string> m_staged;
};

}  // namespace zizarer
