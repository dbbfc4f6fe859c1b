// SPDX-License-Identifier: MIT
// The project review with its artefact staging, the App Data review, and the
// batch stager both the project and the duplicate reviews hand their
// choices to. The reviews compute on a worker and publish only while the
// generation they started with is current.
#include <QString>

#include <algorithm>

#include "model/ExplorerModel.h"

namespace zizarer {

namespace {

constexpr const char* kProjectReviewCanceled =
    "Review canceled. Refresh project evidence to continue.";
constexpr const char* kProjectEvidenceUnavailable =
    "Project evidence unavailable. Refresh the review to try again.";
constexpr const char* kAppReferenceUnavailable = "App reference unavailable. Refresh to try again.";
constexpr const char* kAppDataReviewCanceled =
    "Review canceled. Refresh the app reference to continue.";

bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

// White space and line breaks (Unicode's) removed at both ends.
std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

}  // namespace

// One batch of review choices staged one after another.
struct ExplorerModel::ReviewBatch {
    NodeIDList ids;
    size_t position = 0;
    QUuid version;  // the scan version the batch started on
    diskcore::CancellationToken token;
};

// --- Project review ---

void ExplorerModel::reviewProjects() {
    if (!m_scan || !m_developerReportModel->report() || m_busy) {
        return;
    }
    m_projectReviewTask.cancel();
    const QUuid version = QUuid::createUuid();
    m_projectReviewVersion = version;
    auto plans = m_projectRecoveryPlans;
    setProjectReviewStatus(ProjectPurgeViewStatus::loading());

    // Git runs once per project of the first pass, one project after
    // another, only for that project's artefacts; the second pass sees the
    // evidence and the owner's plans.
    auto engine = m_services.projectReview;
    diskcore::SharedScan scan = m_scan;
    SharedDeveloperReport report = m_developerReportModel->report();
    auto work = [engine, scan, report, plans](const diskcore::CancellationToken& token) {
        const auto check = diskcore::cancellationCheck(token);
        const auto first = engine.build(*scan, *report, {}, diskcore::Date::now(), check);
        ProjectReviewEngine::ProbeMap probes;
        for (const auto& record : first) {
            token.throwIfCancelled();
            std::vector<int64_t> artifactIDs;
            for (const auto& artifact : record.artifacts) {
                artifactIDs.push_back(artifact.finding.id);
            }
            ProjectPurgeProbe probe;
            probe.git = engine.gitEvidence(*scan, record.project.id, artifactIDs);
            probe.recoveryPlans = plans;
            probes[record.project.id] = std::move(probe);
        }
        token.throwIfCancelled();
        return engine.build(*scan, *report, probes, diskcore::Date::now(), check);
    };
    diskcore::CancellationToken token;
    auto isCurrent = [this, version, token] {
        return !token.isCancelled() && m_projectReviewVersion == version;
    };
    auto publish = [this](JobOutcome<std::vector<ProjectPurgeRecord>>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        if (!outcome.value) {
            setProjectReviewStatus(ProjectPurgeViewStatus::error(kProjectEvidenceUnavailable));
            return;
        }
        NodeIDSet stageable;
        for (const auto& record : *outcome.value) {
            auto ids = record.stageableArtifactIDs();
            stageable.insert(ids.begin(), ids.end());
        }
        {
            SignalHold hold(*this);
            setProjectReviewRecords(std::move(*outcome.value));
            setProjectReviewStatus(ProjectPurgeViewStatus::ready());
        }
        NodeIDList lost;
        for (const auto& [id, project] : m_stagedProjectOwners) {
            if (!stageable.count(id)) {
                lost.push_back(id);
            }
        }
        for (int64_t id : lost) {
            unstage(id);
        }
    };
    m_projectReviewTask =
        m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void ExplorerModel::cancelProjectReview() {
    m_projectReviewTask.cancel();
    m_projectReviewVersion = QUuid::createUuid();
    setProjectReviewStatus(ProjectPurgeViewStatus::idle(kProjectReviewCanceled));
}

void ExplorerModel::recordProjectRecoveryPlan(int64_t id, const std::optional<std::string>& plan) {
    if (m_busy || easyMoveRuns() || !m_projectReviewStatus.isReady()) {
        return;
    }
    bool found = false;
    for (const auto& record : m_projectReviewRecords) {
        for (const auto& artifact : record.artifacts) {
            found = found || artifact.finding.id == id;
        }
    }
    if (!found) {
        return;
    }
    const std::string text = plan ? trimmed(*plan) : std::string();
    if (text.empty()) {
        m_projectRecoveryPlans.erase(id);
    } else {
        m_projectRecoveryPlans[id] = text;
    }
    unstage(id);
    reviewProjects();
}

void ExplorerModel::stageProjectArtifacts(const NodeIDList& ids) {
    if (m_busy || easyMoveRuns() || !m_projectReviewStatus.isReady() || ids.empty()) {
        return;
    }
    // A request holding any protected or unknown artefact stages nothing.
    const NodeIDSet requested(ids.begin(), ids.end());
    const auto selection = stageableSelection(requested, m_projectReviewRecords);
    if (NodeIDSet(selection.begin(), selection.end()) != requested) {
        return;
    }
    for (const auto& record : m_projectReviewRecords) {
        const auto stageable = record.stageableArtifactIDs();
        for (int64_t id : ids) {
            if (stageable.count(id)) {
                m_stagedProjectOwners[id] = record.project.id;
            }
        }
    }
    stageReviewBatch(ids);
}

// --- Batch staging ---

bool ExplorerModel::easyMoveRuns() const {
    return m_moves && m_moves->busy();
}

void ExplorerModel::stageReviewBatch(const NodeIDList& ids) {
    if (!m_work.allows(WorkRequest::changeStorage) || !m_scan) {
        return;
    }
    for (int64_t id : ids) {
        if (!validID(*m_scan, id) || !m_scan->nodes[static_cast<size_t>(id)].hasParent()) {
            return;
        }
    }
    m_reviewBatchTask.cancel();
    auto batch = std::make_shared<ReviewBatch>();
    batch->ids = ids;
    batch->version = m_scanVersion;
    // The handle only carries the batch's token: the first item starts now,
    // each later one from the event loop once its predecessor's check ended.
    m_reviewBatchTask = m_jobs.detach([](const diskcore::CancellationToken&) {}, batch->token);
    reviewBatchNext(batch);
}

void ExplorerModel::reviewBatchNext(std::shared_ptr<ReviewBatch> batch) {
    while (batch->position < batch->ids.size()) {
        if (batch->token.isCancelled() || m_scanVersion != batch->version || m_busy) {
            return;
        }
        const int64_t id = batch->ids[batch->position++];
        if (hasAncestor(id, m_staged)) {
            continue;  // already covered by the cleanup list
        }
        // `stage` reports the item's outcome itself, questions and alerts
        // included; the batch only learns whether the item is now covered.
        QPointer<ExplorerModel> self(this);
        stage(id, {}, {}, [self, batch, id] {
            if (!self) {
                return;
            }
            // The next item starts once this check has fully returned.
            self->m_jobs.post([self, batch, id] {
                if (self && self->hasAncestor(id, self->m_staged)) {
                    self->reviewBatchNext(batch);
                }
            });
        });
        return;
    }
}

// --- App Data review ---

void ExplorerModel::refreshAppDataReview() {
    if (!m_scan || m_busy) {
        return;
    }
    const auto locations = AppDataLocations::forUser(m_services.home, m_services.environment);
    m_appDataReviewTask.cancel();
    const QUuid version = QUuid::createUuid();
    m_appDataReviewVersion = version;
    {
        SignalHold hold(*this);
        setAppDataReviewLoading(true);
        setAppDataReviewError(std::nullopt);
        setAppDataReview(std::nullopt);
    }
    auto engine = m_services.appDataReview;
    diskcore::SharedScan scan = m_scan;
    auto work = [engine, scan, locations](const diskcore::CancellationToken& token) {
        return analyzeAppData(engine, *scan, locations, token);
    };
    diskcore::CancellationToken token;
    auto isCurrent = [this, version, token] {
        return !token.isCancelled() && m_appDataReviewVersion == version;
    };
    auto publish = [this,
                    root = locations.libraryRoot](JobOutcome<AppLeftoverReviewResult>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        NodeIDList dropped;
        if (outcome.value) {
            NodeIDSet candidates;
            for (const auto& record : outcome.value->candidates()) {
                candidates.insert(record.id);
            }
            for (const auto& [id, path] : m_stagedAppData) {
                if (!candidates.count(id)) {
                    dropped.push_back(id);
                }
            }
            SignalHold hold(*this);
            setAppDataReview(std::move(*outcome.value));
            m_appDataLibraryRoot = root;
            setAppDataReviewLoading(false);
        } else {
            for (const auto& [id, path] : m_stagedAppData) {
                dropped.push_back(id);
            }
            SignalHold hold(*this);
            setAppDataReviewLoading(false);
            setAppDataReviewError(std::string(kAppReferenceUnavailable));
        }
        for (int64_t id : dropped) {
            unstage(id);
        }
    };
    m_appDataReviewTask =
        m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void ExplorerModel::cancelAppDataReview() {
    m_appDataReviewTask.cancel();
    m_appDataReviewVersion = QUuid::createUuid();
    SignalHold hold(*this);
    setAppDataReviewLoading(false);
    setAppDataReviewError(std::string(kAppDataReviewCanceled));
}

void ExplorerModel::inspectAppData(const AppLeftoverRecord& record) {
    if (!m_scan || !validID(*m_scan, record.id) || m_scan->path(record.id) != record.path ||
        !m_appDataReview) {
        return;
    }
    const auto& records = m_appDataReview->records;
    const bool reviewed =
        std::any_of(records.begin(), records.end(), [&](const AppLeftoverRecord& shown) {
            return shown.id == record.id && shown.path == record.path;
        });
    if (!reviewed) {
        return;
    }
    // Copied: opening may replace the published lists that point into the
    // scan.
    const diskcore::DiskNode node = m_scan->nodes[static_cast<size_t>(record.id)];
    openStorage(StorageSection::explore);
    open(node);
}

void ExplorerModel::stageAppData(const AppLeftoverRecord& record) {
    if (!m_scan || m_busy || easyMoveRuns() || m_appDataReviewLoading) {
        return;
    }
    if (!m_appDataReview || !m_appDataReview->absenceEvidenceAvailable ||
        !m_appDataReview->hasCandidate(record.id, record.path)) {
        return;
    }
    if (!validID(*m_scan, record.id) || m_scan->path(record.id) != record.path) {
        return;
    }
    m_stagedAppData[record.id] = record.path;
    stage(record.id);
}

}  // namespace zizarer
