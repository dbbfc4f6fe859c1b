// SPDX-License-Identifier: MIT
#include "model/appData/AppDataReviewModel.h"

#include <algorithm>
#include <set>
#include <vector>

#include "model/ExplorerServices.h"
#include "model/work/WorkCoordinator.h"
#include "model/appData/AppDataModule.h"

namespace zizarer {

namespace {

// Reviews application leftovers in the loaded scan and keeps the staged candidates in step with
// the result. A refresh takes a new version, runs the analysis on a worker and hands the outcome
// to publish, which replaces the review, drops records a cleanup removed and unstages candidates
// that are no longer offered. Cancelling, or replacing the scan, changes the version, so a late
// result is turned away. Inspecting and staging check a record against both the published review
// and the scan, because its id is an index into the scan's nodes.
constexpr const char* kAppReferenceUnavailable = "App reference unavailable. Refresh to try again.";
constexpr const char* kAppDataReviewCanceled = "Review canceled. Refresh the app reference to continue.";

}  // namespace

AppDataReviewModel::AppDataReviewModel(FeatureHost& host, AppDataReviewEngine engine, QObject* parent)
    : QObject(parent), m_host(host), m_engine(std::move(engine)) {
    // The review belongs to the scan it was made of, and follows the
    // session's busy flag and its staged list.
    connect(&host, &FeatureHost::scanReplaced, this, &AppDataReviewModel::invalidateAppDataReview);
    connect(&host, &FeatureHost::busyChanged, this, &AppDataReviewModel::ownerBusyChanged);
    connect(&host, &FeatureHost::unstaged, this, [this](int64_t id) { m_staged.erase(id); });
    connect(&host, &FeatureHost::itemsRemoved, this, &AppDataReviewModel::dropRemovedRecords);
}

void AppDataReviewModel::dropRemovedRecords() {
    if (!m_review.value) {
        return;
    }
    const auto gone = [this](const AppLeftoverRecord& record) { return m_host.wasRemovedByCleanup(record.id); };
    const auto& records = m_review.value->records;
    // Most cleanups need not touch this review, so an unchanged list is neither copied nor
    // published again.
    if (std::none_of(records.begin(), records.end(), gone)) {
        return;
    }
    AppDataReviewState next = m_review;
    std::erase_if(next.value->records, gone);
    setReview(std::move(next));
}

void AppDataReviewModel::setReview(AppDataReviewState review) {
    publishFeatureValue(m_host, *this, m_review, std::move(review), &AppDataReviewModel::reviewChanged);
}

void AppDataReviewModel::refreshAppDataReview() {
    const diskcore::SharedScan& loaded = m_host.scan();
    if (!loaded || m_host.busy()) {
        return;
    }
    const ExplorerServices& services = m_host.services();
    const auto locations = AppDataLocations::forUser(services.home, services.environment);
    m_task.cancel();
    const QUuid version = QUuid::createUuid();
    // Callbacks of an earlier run still hold the old version, so isCurrent refuses them even when
    // cancelling came too late to stop the work.
    m_version = version;
    // The last result goes with the start, unlike other loads.
    AppDataReviewState loading;
    loading.begin();
    setReview(std::move(loading));
    auto engine = m_engine;
    // The worker gets its own handle to the scan and copies of the engine and locations, so it
    // reads no member that the interface thread may change meanwhile.
    diskcore::SharedScan scan = loaded;
    auto work = [engine, scan, locations](const diskcore::CancellationToken& token) {
        return analyzeAppData(engine, *scan, locations, token);
    };
    diskcore::CancellationToken token;
    auto isCurrent = [this, version, token] { return !token.isCancelled() && m_version == version; };
    m_task = m_host.jobs().run(
        std::move(work),
        [this, root = locations.libraryRoot](JobOutcome<AppLeftoverReviewResult>& outcome) { publish(outcome, root); },
        std::move(isCurrent), token);
}

void AppDataReviewModel::publish(JobOutcome<AppLeftoverReviewResult>& outcome, const std::string& root) {
    if (outcome.cancelled) {
        return;
    }
    // Ids are gathered first because the unstaged handler erases from m_staged, which must not
    // happen while a loop walks that map.
    std::vector<int64_t> dropped;
    AppDataReviewState next = m_review;
    if (outcome.value) {
        std::set<int64_t> candidates;
        for (const auto& record : outcome.value->candidates()) {
            candidates.insert(record.id);
        }
        // With 4 and 9 staged and a result that offers 4 and 12, only 9 is dropped; 12 is not
        // staged on its own.
        for (const auto& [id, path] : m_staged) {
            if (!candidates.count(id)) {
                dropped.push_back(id);
            }
        }
        m_libraryRoot = root;
        next.succeed(std::move(*outcome.value));
    } else {
        for (const auto& [id, path] : m_staged) {
            dropped.push_back(id);
        }
        next.fail(lcAppData, kAppReferenceUnavailable, outcome.error);
    }
    setReview(std::move(next));
    // A review that ran across a cleanup still lists what it removed.
    dropRemovedRecords();
    for (int64_t id : dropped) {
        m_host.unstage(id);
    }
}

void AppDataReviewModel::cancelAppDataReview() {
    m_task.cancel();
    // The new version keeps a result that was already finished from replacing the cancel message
    // set below.
    m_version = QUuid::createUuid();
    AppDataReviewState next = m_review;
    next.fail(lcAppData, kAppDataReviewCanceled);
    setReview(std::move(next));
}

bool AppDataReviewModel::namesScannedNode(const AppLeftoverRecord& record) const {
    const diskcore::SharedScan& scan = m_host.scan();
    // With 100 nodes, ids 0 to 99 reach the path lookup. Comparing the paths then catches an id
    // that names a different node in this scan.
    return scan && record.id >= 0 && record.id < static_cast<int64_t>(scan->nodes.size()) &&
           scan->path(record.id) == record.path;
}

void AppDataReviewModel::inspectAppData(const AppLeftoverRecord& record) {
    if (!namesScannedNode(record) || !m_review.value) {
        return;
    }
    const auto& records = m_review.value->records;
    const bool reviewed = std::any_of(records.begin(), records.end(), [&](const AppLeftoverRecord& shown) {
        return shown.id == record.id && shown.path == record.path;
    });
    if (reviewed) {
        m_host.inspectNode(record.id);
    }
}

void AppDataReviewModel::stageAppData(const AppLeftoverRecord& record) {
    if (!m_host.scan() || !m_host.work().allows(WorkRequest::changeStorage) || m_review.loading) {
        return;
    }
    const auto& review = m_review.value;
    // Being listed is not enough: the record must be a candidate, by id and path, in a review that
    // has absence evidence.
    if (!review || !review->absenceEvidenceAvailable || !review->hasCandidate(record.id, record.path)) {
        return;
    }
    if (!namesScannedNode(record)) {
        return;
    }
    // The path is stored before the host is told, so whatever reacts to the staging finds it in
    // stagedAppData.
    m_staged[record.id] = record.path;
    m_host.stageNode(record.id);
}

void AppDataReviewModel::invalidateAppDataReview() {
    m_task.cancel();
    m_version = QUuid::createUuid();
    setReview({});
    m_libraryRoot.reset();
    // The staged ids index the nodes of the replaced scan and would name other items in the new
    // one.
    m_staged.clear();
}

}  // namespace zizarer
