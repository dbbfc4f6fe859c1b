// SPDX-License-Identifier: MIT
// The project review: the loaded scan's projects with the evidence on their
// build artefacts, the owner's recovery plans and the staging of artefacts.
#pragma once

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/ReviewEngines.h"
#include "model/projects/ProjectReview.h"
#include "model/projects/ProjectPurgePageState.h"
#include "model/projects/ProjectReview.h"

namespace zizarer {

// A review's records with what is derived from all of them at once: their
// digest, the ledger's order for each sort and the stageable artefacts.
// Made where the records are made (the review's worker), so that
// publishing one costs the interface thread nothing that grows with it.
struct ProjectReviewPublication {
    std::vector<ProjectPurgeRecord> records;
    ProjectRecordsDigest digest;
    std::vector<size_t> bySize;
    std::vector<size_t> byAge;
    std::set<int64_t> stageableIDs;

    // Any thread.
    static std::shared_ptr<const ProjectReviewPublication> of(std::vector<ProjectPurgeRecord> records);
    const std::vector<size_t>& order(ProjectPurgeSort sort) const {
        return sort == ProjectPurgeSort::age ? byAge : bySize;
    }
};

// Made by the projects module for each session, which it reaches only
// through FeatureHost.
// The review computes on the owner's workers and publishes only while the
// review it started is still current. Interface thread only.
class ProjectReviewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<ProjectPurgeRecord> records READ records NOTIFY recordsChanged)
    Q_PROPERTY(ProjectPurgeViewStatus status READ status NOTIFY statusChanged)

public:
    static constexpr const char* kProjectReviewHint = "Review project evidence after scanning a workspace.";

    // `host` must outlive the model; `engine` builds and checks the review.
    ProjectReviewModel(FeatureHost& host, ProjectReviewEngine engine, QObject* parent = nullptr);

    // The engine the review runs, which the reviewed cleanup also checks a
    // staged proposal with.
    const ProjectReviewEngine& engine() const { return m_engine; }
    const std::vector<ProjectPurgeRecord>& records() const { return m_published->records; }
    // The records with their digest, orders and stageable artefacts.
    const ProjectReviewPublication& publication() const { return *m_published; }
    const ProjectPurgeViewStatus& status() const { return m_status; }
    // The loaded scan the records belong to (none before the first).
    const diskcore::SharedScan& scan() const { return m_host.scan(); }
    // Published assignments, for the owner and tests. setRecords derives
    // the publication on the calling thread; a review's job hands in one
    // made on its worker. The replaced records are freed on a worker.
    void setRecords(std::vector<ProjectPurgeRecord> records);
    void setPublication(std::shared_ptr<const ProjectReviewPublication> publication);
    void setStatus(ProjectPurgeViewStatus status);
    // The owner's busy flag, which keeps a review from starting.
    bool ownerBusy() const { return m_host.busy(); }

    // Starts a fresh review of the loaded scan's projects (needs the
    // developer report; refused while the owner is busy), cancelling one
    // that runs; only the latest start publishes. Artefacts staged for the
    // review that are no longer stageable in the new records are unstaged.
    void reviewProjects();
    // Stops the running review; records, plans and staged artefacts stay.
    void cancelProjectReview();
    // Stores (or, when empty after trimming, removes) the owner's recovery
    // plan of a reviewed artefact, unstages the artefact and reviews again.
    // Refused unless the review is ready and the owner and Easy Move idle;
    // returns whether the plan was recorded (false: refused, nothing kept).
    bool recordProjectRecoveryPlan(int64_t id, const std::optional<std::string>& plan);
    // Stages the artefacts through the owner's batch stager when every one
    // of them is stageable in the current records; otherwise stages none.
    void stageProjectArtifacts(const std::vector<int64_t>& ids);
    // Forgets the review of the scan that was replaced: cancels the running
    // review and empties the records, the plans and the staged owners.
    void invalidateProjectReview();
    // After a cleanup: artefacts it removed leave their records (with their
    // bytes), and a record left without artefacts, or whose project folder
    // went, leaves the review.
    void dropRemovedArtifacts();

    // Unpublished state, read by the reviewed cleanup and tests: the
    // owner's recovery plans by artefact, and the project of each artefact
    // staged through this review.
    std::map<int64_t, std::string>& recoveryPlans() { return m_recoveryPlans; }
    std::map<int64_t, int64_t>& stagedOwners() { return m_stagedOwners; }
    const QUuid& version() const { return m_version; }
    JobHandle& task() { return m_task; }

signals:
    void recordsChanged();
    void statusChanged();
    // The owner's busy flag changed.
    void ownerBusyChanged();

private:
    void publish(JobOutcome<std::shared_ptr<const ProjectReviewPublication>>& outcome);

    FeatureHost& m_host;
    ProjectReviewEngine m_engine;
    std::shared_ptr<const ProjectReviewPublication> m_published;
    ProjectPurgeViewStatus m_status = ProjectPurgeViewStatus::idle(kProjectReviewHint);
    JobHandle m_task;
    QUuid m_version = QUuid::createUuid();
    std::map<int64_t, std::string> m_recoveryPlans;
    std::map<int64_t, int64_t> m_stagedOwners;
};

}  // namespace zizarer
