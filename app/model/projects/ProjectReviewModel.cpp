// SPDX-License-Identifier: MIT
#include "model/projects/ProjectReviewModel.h"

#include <QString>
#include <algorithm>

#include "diskcore/developer/DeveloperReport.h"
#include "model/DeveloperReportModel.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

namespace {

// Builds the project review on a worker, publishes it on the interface thread and keeps it in step
// with scans, cleanups and staging. reviewProjects copies its inputs and runs the engine twice
// with Git evidence gathered in between; publish swaps the result in and unstages what is no
// longer stageable. Records change only through setPublication, as one object with their digest,
// orders and stageable ids. Each start, cancel or replaced scan renews m_version, which makes the
// result of an older review stale. Recovery plans and staged owners live beside the records and
// are cleared when the scan is replaced.
constexpr const char* kProjectReviewCanceled = "Review canceled. Refresh project evidence to continue.";
constexpr const char* kProjectEvidenceUnavailable = "Project evidence unavailable. Refresh the review to try again.";

// White space and line breaks (Unicode's) removed at both ends.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

std::shared_ptr<const ProjectReviewPublication> ProjectReviewPublication::of(std::vector<ProjectPurgeRecord> records) {
    auto publication = std::make_shared<ProjectReviewPublication>();
    publication->digest = projectRecordsDigest(records);
    publication->bySize = ledgerOrder(records, ProjectPurgeSort::size);
    publication->byAge = ledgerOrder(records, ProjectPurgeSort::age);
    for (const auto& record : records) {
        for (const auto& artifact : record.artifacts) {
            if (artifact.canStage()) {
                publication->stageableIDs.insert(artifact.id());
            }
        }
    }
    // Moved last, because everything above reads `records`. The two orders hold indexes into
    // exactly this sequence, so it must not be reordered afterwards.
    publication->records = std::move(records);
    return publication;
}

// Starts with an empty publication rather than a null pointer, since records() and publication()
// dereference it without a check.
ProjectReviewModel::ProjectReviewModel(FeatureHost& host, ProjectReviewEngine engine, QObject* parent)
    : QObject(parent), m_host(host), m_engine(std::move(engine)), m_published(ProjectReviewPublication::of({})) {
    // The review belongs to the scan it was made of, and follows the
    // session's busy flag and its staged list.
    connect(&host, &FeatureHost::scanReplaced, this, &ProjectReviewModel::invalidateProjectReview);
    connect(&host, &FeatureHost::busyChanged, this, &ProjectReviewModel::ownerBusyChanged);
    // Forgetting the owner here keeps publish from unstaging the same artefact a second time.
    connect(&host, &FeatureHost::unstaged, this, [this](int64_t id) { m_stagedOwners.erase(id); });
    connect(&host, &FeatureHost::itemsRemoved, this, &ProjectReviewModel::dropRemovedArtifacts);
}

void ProjectReviewModel::dropRemovedArtifacts() {
    const auto gone = [this](int64_t id) { return m_host.wasRemovedByCleanup(id); };
    const auto& records = m_published->records;
    const bool touched = std::any_of(records.begin(), records.end(), [&](const ProjectPurgeRecord& record) {
        return gone(record.id()) || std::any_of(record.artifacts.begin(), record.artifacts.end(),
                                                [&](const ProjectPurgeArtifact& a) { return gone(a.id()); });
    });
    // Leaves before anything is copied or signalled; publish calls this after each review, whether
    // or not a cleanup took place.
    if (!touched) {
        return;
    }
    std::vector<ProjectPurgeRecord> kept;
    for (const ProjectPurgeRecord& record : records) {
        if (gone(record.id())) {
            continue;
        }
        // Works on a copy: the published records are const and observers may still be reading
        // them.
        ProjectPurgeRecord next = record;
        for (const ProjectPurgeArtifact& artifact : record.artifacts) {
            if (!gone(artifact.id())) {
                continue;
            }
            // The sizes come off while the artefacts are still in the record; the erase_if below
            // removes the entries they are read from.
            next.project.allocatedBytes -= artifact.allocatedBytes();
            auto bytes = next.project.categoryBytes.find(artifact.finding.category);
            // The subtraction happens inside the condition, and only for a category that exists. A
            // category of 300 that loses artefacts of 100 and 200 goes to 200, then to 0 and is
            // erased.
            if (bytes != next.project.categoryBytes.end() && (bytes->second -= artifact.allocatedBytes()) <= 0) {
                next.project.categoryBytes.erase(bytes);
            }
            std::erase(next.project.findingIDs, artifact.id());
        }
        std::erase_if(next.artifacts, [&](const ProjectPurgeArtifact& a) { return gone(a.id()); });
        // Once anything was touched, this also drops a record that had no artefacts to begin with.
        if (!next.artifacts.empty()) {
            kept.push_back(std::move(next));
        }
    }
    // Goes through setRecords so that the digest, the orders and the stageable ids are derived
    // anew; the old indexes would point at the wrong rows.
    setRecords(std::move(kept));
}

void ProjectReviewModel::setRecords(std::vector<ProjectPurgeRecord> records) {
    setPublication(ProjectReviewPublication::of(std::move(records)));
}

void ProjectReviewModel::setPublication(std::shared_ptr<const ProjectReviewPublication> publication) {
    // This reference keeps the old records alive through the swap, so their release is decided
    // below and not inside the assignment.
    std::shared_ptr<const ProjectReviewPublication> previous = m_published;
    publishFeatureValue(m_host, *this, m_published, std::move(publication), &ProjectReviewModel::recordsChanged);
    // Observers may still hold the previous records until the change's
    // signals went out (an enclosing change sends them when it ends): they
    // go on the next turn, and are freed on a worker (20,000 artefacts take
    // milliseconds to free).
    if (previous.use_count() == 1 && !previous->records.empty()) {
        BackgroundJobs& jobs = m_host.jobs();
        // Both lambdas must be mutable: in a const one the move would silently copy, and the copy
        // left behind could free the records on the interface thread.
        jobs.post([&jobs, previous = std::move(previous)]() mutable {
            jobs.detach([previous = std::move(previous)](const diskcore::CancellationToken&) mutable {
                previous.reset();
            });
        });
    }
}

void ProjectReviewModel::setStatus(ProjectPurgeViewStatus status) {
    publishFeatureValue(m_host, *this, m_status, std::move(status), &ProjectReviewModel::statusChanged);
}

void ProjectReviewModel::reviewProjects() {
    const diskcore::SharedScan& loaded = m_host.scan();
    if (!loaded || !m_host.feature<DeveloperReportModel>().report() || m_host.busy()) {
        return;
    }
    m_task.cancel();
    const QUuid version = QUuid::createUuid();
    m_version = version;
    // A copy, because the job must not read the member while the interface thread may change it.
    auto plans = m_recoveryPlans;
    setStatus(ProjectPurgeViewStatus::loading());

    // Git runs once per repository of the first pass's projects, only for
    // their artefacts (and not at all for a project outside any
    // repository); the second pass sees the evidence and the owner's plans.
    auto engine = m_engine;
    // `loaded` refers to the host's own pointer, which a new scan replaces; the copy keeps this
    // scan alive until the job ends.
    diskcore::SharedScan scan = loaded;
    std::shared_ptr<const diskcore::DeveloperReport> report = m_host.feature<DeveloperReportModel>().report();
    auto work = [engine, scan, report, plans](const diskcore::CancellationToken& token) {
        const auto check = diskcore::cancellationCheck(token);
        // Runs without probes, only to learn which projects and artefacts there are to ask Git
        // about.
        const auto first = engine.build(*scan, *report, {}, diskcore::Date::now(), check);
        std::vector<diskcore::ProjectGitTrackingProbe::ProjectArtifacts> projects;
        for (const auto& record : first) {
            std::vector<int64_t> artifactIDs;
            for (const auto& artifact : record.artifacts) {
                artifactIDs.push_back(artifact.finding.id);
            }
            projects.push_back({record.project.id, std::move(artifactIDs)});
        }
        token.throwIfCancelled();
        const auto evidence = engine.gitEvidence(*scan, projects, token);
        ProjectReviewEngine::ProbeMap probes;
        for (const auto& record : first) {
            ProjectPurgeProbe probe;
            // A project without an entry keeps the probe's default Git evidence and still gets the
            // plans.
            if (auto found = evidence.find(record.project.id); found != evidence.end()) {
                probe.git = found->second;
            }
            probe.recoveryPlans = plans;
            probes[record.project.id] = std::move(probe);
        }
        token.throwIfCancelled();
        // The publication is derived here, on the worker, so the sorting and hashing do not hold
        // up the interface thread.
        return ProjectReviewPublication::of(engine.build(*scan, *report, probes, diskcore::Date::now(), check));
    };
    diskcore::CancellationToken token;
    // Both must hold: this start's token is not cancelled, and no later start, cancel or scan has
    // replaced the version.
    auto isCurrent = [this, version, token] { return !token.isCancelled() && m_version == version; };
    m_task = m_host.jobs().run(
        std::move(work),
        [this](JobOutcome<std::shared_ptr<const ProjectReviewPublication>>& outcome) { publish(outcome); },
        std::move(isCurrent), token);
}

void ProjectReviewModel::publish(JobOutcome<std::shared_ptr<const ProjectReviewPublication>>& outcome) {
    // The status is left alone: reviewProjects, cancelProjectReview and invalidateProjectReview
    // each set the next one right after cancelling.
    if (outcome.cancelled) {
        return;
    }
    // On failure only the status changes; the previous records, the plans and the staged owners
    // stay.
    if (!outcome.value || !*outcome.value) {
        setStatus(ProjectPurgeViewStatus::error(kProjectEvidenceUnavailable));
        return;
    }
    // Grouped so that observers are not told of the new records while the status still says
    // loading.
    m_host.changeTogether([&] {
        setPublication(std::move(*outcome.value));
        // A review that ran across a cleanup still lists what it removed.
        dropRemovedArtifacts();
        setStatus(ProjectPurgeViewStatus::ready());
    });
    const std::set<int64_t>& stageable = m_published->stageableIDs;
    // Collected first, because unstaging can come back through the `unstaged` handler, which
    // erases from m_stagedOwners and would break the loop over it.
    std::vector<int64_t> lost;
    for (const auto& [id, project] : m_stagedOwners) {
        if (!stageable.count(id)) {
            lost.push_back(id);
        }
    }
    for (int64_t id : lost) {
        m_host.unstage(id);
    }
}

void ProjectReviewModel::cancelProjectReview() {
    m_task.cancel();
    // A new version makes a result that is already on its way count as stale.
    m_version = QUuid::createUuid();
    setStatus(ProjectPurgeViewStatus::idle(kProjectReviewCanceled));
}

bool ProjectReviewModel::recordProjectRecoveryPlan(int64_t id, const std::optional<std::string>& plan) {
    if (!m_host.work().allows(WorkRequest::changeStorage) || !m_status.isReady()) {
        return false;
    }
    bool found = false;
    for (const auto& record : records()) {
        for (const auto& artifact : record.artifacts) {
            found = found || artifact.finding.id == id;
        }
    }
    if (!found) {
        return false;
    }
    // No plan and a blank plan both end as an empty text, which removes the stored one.
    const std::string text = plan ? trimmed(*plan) : std::string();
    if (text.empty()) {
        m_recoveryPlans.erase(id);
    } else {
        m_recoveryPlans[id] = text;
    }
    // The artefact was staged on the strength of the old plan, so it leaves the staged list before
    // the new review judges it. The plan is stored before reviewProjects, which takes its copy of
    // the plans at the start.
    m_host.unstage(id);
    reviewProjects();
    // True says that the plan was recorded, not that the new review has finished.
    return true;
}

void ProjectReviewModel::stageProjectArtifacts(const std::vector<int64_t>& ids) {
    if (!m_host.work().allows(WorkRequest::changeStorage) || !m_status.isReady() || ids.empty()) {
        return;
    }
    // A request holding any protected or unknown artefact stages nothing.
    const std::set<int64_t> requested(ids.begin(), ids.end());
    const auto selection = stageableSelection(requested, records());
    // A request for 4, 9 and 12 with 9 protected comes back as 4 and 12; the sets differ, so
    // nothing is staged.
    if (std::set<int64_t>(selection.begin(), selection.end()) != requested) {
        return;
    }
    for (const auto& record : records()) {
        const auto stageable = record.stageableArtifactIDs();
        for (int64_t id : ids) {
            if (stageable.count(id)) {
                // Noted before the batch is handed over; publish goes through these entries to
                // find artefacts that a later review no longer allows.
                m_stagedOwners[id] = record.project.id;
            }
        }
    }
    m_host.stageReviewBatch(ids);
}

void ProjectReviewModel::invalidateProjectReview() {
    m_task.cancel();
    m_version = QUuid::createUuid();
    setRecords({});
    // Plans and owners are keyed by ids of the replaced scan, so carrying them over could tie them
    // to the wrong artefacts.
    m_recoveryPlans.clear();
    m_stagedOwners.clear();
    setStatus(ProjectPurgeViewStatus::idle(kProjectReviewHint));
}

}  // namespace zizarer
