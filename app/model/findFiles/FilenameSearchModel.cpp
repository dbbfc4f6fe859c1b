// SPDX-License-Identifier: MIT
#include "model/findFiles/FilenameSearchModel.h"
#include "model/findFiles/FindFilesModule.h"

namespace zizarer {

// Carries a query from debounce to published hits. update() stamps a new generation and starts the
// timer, whose timeout runs startSearch(); that queues the service call, and finish() checks the
// reply and publishes it. The generation decides whether a step still belongs to the newest
// request, while the token stops one particular request. m_result and m_removed belong to the
// current generation, so finish() compares generations before it uses either.
FilenameSearchModel::FilenameSearchModel(std::unique_ptr<FilenameSearchService> service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {}

FilenameSearchModel::~FilenameSearchModel() {
    // The timer goes first, so no timeout can queue a job on the worker that is being shut down.
    m_debounce.reset();
    m_jobs.shutdown();
}

FilenameSearchModel::Request FilenameSearchModel::update(diskcore::SharedScan scan, const QUuid& identity,
                                                         const QString& query, int64_t scope,
                                                         std::set<int64_t> removed) {
    Request request{QUuid::createUuid(), diskcore::CancellationToken()};
    // Replacing the generation makes the older request stale but does not set its token. A search
    // already running goes on until its caller passes that request to cancel(), and finish() drops
    // its reply.
    m_generation = request.generation;
    m_removed = std::move(removed);
    m_debounce.reset();
    m_result.reset();
    if (!scan || query.trimmed().isEmpty()) {
        emit changed();
        return request;
    }
    m_result.begin();
    emit changed();
    m_debounce = std::make_unique<QTimer>();
    m_debounce->setSingleShot(true);
    m_debounce->setTimerType(Qt::PreciseTimer);
    // The lambda owns copies of the request's data and shares the scan, so the scan lives on
    // through the debounce. The query is kept untrimmed; trimming only decides whether it is
    // blank.
    connect(m_debounce.get(), &QTimer::timeout, this,
            [this, generation = request.generation, token = request.token, scan = std::move(scan), identity, query,
             scope] { startSearch(generation, token, scan, identity, query, scope); });
    m_debounce->start(kDebounceMilliseconds);
    return request;
}

void FilenameSearchModel::cancel(const Request& request) {
    // The token is set before the generation is compared, so a superseded request still stops its
    // search, without touching the newer request's state.
    request.token.cancel();
    if (request.generation != m_generation) {
        return;
    }
    m_debounce.reset();
    if (m_result.loading) {
        m_result.loading = false;
        emit changed();
    }
}

void FilenameSearchModel::startSearch(const QUuid& generation, diskcore::CancellationToken token,
                                      diskcore::SharedScan scan, QUuid identity, QString query, int64_t scope) {
    if (generation != m_generation || token.isCancelled()) {
        return;
    }
    FilenameSearchService* service = m_service.get();
    std::string identityText = identity.toString(QUuid::WithoutBraces).toStdString();
    std::string queryText = query.toStdString();
    auto work = [service, scan, identityText, queryText, scope](const diskcore::CancellationToken& cancel) {
        return service->search(scan, identityText, queryText, scope, cancel);
    };
    FilenameSearchContext context{identity, query, scope};
    // The job gets an empty currency check in run(), so finish() itself sorts out stale and
    // cancelled outcomes.
    auto publish = [this, generation, token, scan, context](JobOutcome<FilenameSearchReply>& outcome) {
        finish(generation, token, scan, context, outcome);
    };
    emit searchStarted();
    m_jobs.run(std::move(work), std::move(publish), {}, token);
}

bool FilenameSearchModel::removedFrom(const diskcore::ScanResult& scan, int64_t id) const {
    if (m_removed.empty()) {
        return false;
    }
    // Climbs from the node to its ancestors. With 5 in m_removed, node 12 under 9 under 5 is
    // tested as 12, 9, 5 and is left out. A parent must have a smaller id than its child; any
    // other link ends the climb, so a cycle cannot loop forever.
    while (id >= 0 && id < static_cast<int64_t>(scan.nodes.size())) {
        if (m_removed.count(id)) {
            return true;
        }
        const diskcore::DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        if (!node.hasParent() || node.parentId >= id) {
            return false;
        }
        id = node.parentId;
    }
    return false;
}

void FilenameSearchModel::finish(const QUuid& generation, const diskcore::CancellationToken& token,
                                 const diskcore::SharedScan& scan, const FilenameSearchContext& context,
                                 JobOutcome<FilenameSearchReply>& outcome) {
    if (generation != m_generation) {
        return;
    }
    if (outcome.cancelled || token.isCancelled()) {
        // cancel() may already have ended the loading, in which case changed() is not emitted a
        // second time.
        if (m_result.loading) {
            m_result.loading = false;
            emit changed();
        }
        return;
    }
    if (!outcome.value) {
        m_result.fail(lcFindFiles, outcome.errorMessage());
        emit changed();
        return;
    }
    const FilenameSearchReply& reply = *outcome.value;
    if (!reply.ok) {
        m_result.fail(lcFindFiles, reply.error.value_or("Filename search failed."));
        emit changed();
        return;
    }
    // The lambda borrows `scan` by reference, which holds because checkedHits() calls it only
    // before returning.
    FilenameSearchResult checked =
        checkedHits(*scan, reply, [this, &scan](int64_t id) { return removedFrom(*scan, id); });
    checked.context = context;
    m_result.succeed(std::move(checked));
    emit changed();
}

FilenameSearchResult FilenameSearchModel::checkedHits(const diskcore::ScanResult& scan,
                                                      const FilenameSearchReply& reply,
                                                      const std::function<bool(int64_t)>& leftOut) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    FilenameSearchResult out;
    if (reply.hits) {
        for (const FilenameSearchHit& hit : *reply.hits) {
            if (hit.id < 0 || hit.id >= count || (leftOut && leftOut(hit.id))) {
                continue;
            }
            // Tested after the filter, so skipped hits do not use up the cap. Of 205 hits with 5
            // left out, 200 are listed and truncated stays false; one more acceptable hit would
            // set it.
            if (out.hits.size() == kResultCap) {
                out.truncated = true;
                break;
            }
            out.hits.push_back(hit);
        }
    }
    return out;
}

}  // namespace zizarer
