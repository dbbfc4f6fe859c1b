// SPDX-License-Identifier: MIT
// The state behind the Find Files page: one debounced search at a time.
#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"
#include "model/findFiles/FilenameSearchService.h"

namespace zizarer {

// What published hits answer: the scan identity, the query exactly as given
// and the scope folder.
struct FilenameSearchContext {
    QUuid identity;
    QString query;
    int64_t scope = 0;

    friend bool operator==(const FilenameSearchContext&, const FilenameSearchContext&) = default;
};

// The published hits: what they answer (none before the first answer of
// the current request), the hits checked against the scan, and whether more
// than the cap were found.
struct FilenameSearchResult {
    std::optional<FilenameSearchContext> context;
    std::vector<FilenameSearchHit> hits;
    bool truncated = false;

    friend bool operator==(const FilenameSearchResult&, const FilenameSearchResult&) = default;
};

// Interface thread only. Each request clears the published state, waits out
// a 150 ms debounce, asks the service on the model's one serial worker,
// checks every hit against the scan and publishes at most 200. The newest
// request wins: an older one publishes nothing after a newer one started.
// Destroying the model cancels its work, waits for the worker and then
// destroys the service (which stops its helper).
class FilenameSearchModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kDebounceMilliseconds = 150;
    static constexpr size_t kResultCap = 200;

    // One request, as the caller keeps it to cancel it.
    struct Request {
        QUuid generation;
        diskcore::CancellationToken token;
    };

    explicit FilenameSearchModel(std::unique_ptr<FilenameSearchService> service, QObject* parent = nullptr);
    ~FilenameSearchModel() override;

    // The current request's answer: loading from the request until it
    // publishes, fails or is cancelled; the error is the sentence shown.
    const Loadable<FilenameSearchResult>& result() const { return m_result; }
    const std::optional<FilenameSearchContext>& resultContext() const { return m_result.value.context; }
    const std::vector<FilenameSearchHit>& hits() const { return m_result.value.hits; }
    bool busy() const { return m_result.loading; }
    std::optional<QString> error() const {
        return m_result.error ? std::optional(QString::fromStdString(*m_result.error)) : std::nullopt;
    }
    bool truncated() const { return m_result.value.truncated; }

    // Starts a request for `query` in `scan` below `scope`. Publishes the
    // cleared state at once; nothing is searched without a scan or for a
    // query that is blank after trimming. Hits that are nodes of `removed`
    // or lie inside one (what the cleanup removed since the scan) are left
    // out. The returned request ends when it has published, failed, been
    // superseded or cancelled.
    Request update(diskcore::SharedScan scan, const QUuid& identity, const QString& query, int64_t scope,
                   std::set<int64_t> removed = {});
    // Cancels `request` (its debounce, or the service call within about
    // 100 ms); when it is still the newest, loading ends and nothing
    // else is published.
    void cancel(const Request& request);

    FilenameSearchService& service() { return *m_service; }

    // The hits of `reply` that the page lists: those whose id is a node of
    // `scan` and not `leftOut` (the page leaves out what the program's own
    // cleanup removed), in the service's order, at most kResultCap of them;
    // `truncated` when more were found. Pure; any thread (the agents' search
    // keeps the same rule).
    static FilenameSearchResult checkedHits(const diskcore::ScanResult& scan, const FilenameSearchReply& reply,
                                            const std::function<bool(int64_t)>& leftOut = {});

signals:
    // After every change of the published state.
    void changed();
    // For tools and benchmarks: a request was handed to the service.
    void searchStarted();

private:
    void startSearch(const QUuid& generation, diskcore::CancellationToken token, diskcore::SharedScan scan,
                     QUuid identity, QString query, int64_t scope);
    // True when `id` or one of its folders is in m_removed.
    bool removedFrom(const diskcore::ScanResult& scan, int64_t id) const;
    void finish(const QUuid& generation, const diskcore::CancellationToken& token, const diskcore::SharedScan& scan,
                const FilenameSearchContext& context, JobOutcome<FilenameSearchReply>& outcome);

    std::unique_ptr<FilenameSearchService> m_service;
    // Declared after the service: destroyed first, so the worker has ended
    // before the service goes.
    BackgroundJobs m_jobs{this, 1};
    QUuid m_generation = QUuid::createUuid();
    std::unique_ptr<QTimer> m_debounce;

    Loadable<FilenameSearchResult> m_result;
    // What the current request leaves out (see update).
    std::set<int64_t> m_removed;
};

}  // namespace zizarer
