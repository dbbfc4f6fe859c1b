// SPDX-License-Identifier: MIT
// The state of the scan comparison panel: the earlier scan chosen, the path
// filter, and the comparison run of the two per-file indexes.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/history/ScanFileDiff.h"
#include "model/BackgroundJobs.h"
#include "model/HistoryEngine.h"
#include "model/Loadable.h"

namespace zizarer {

class FeatureHost;

// One comparison panel for one later saved scan. Every change of the run
// identity (the earlier scan chosen, the filter text) cancels the running
// comparison and starts a new run: it clears the result, the message and the
// page, waits 0.18 s, then compares the two indexes on the panel's worker.
// A late value of a replaced run is dropped. Interface thread only;
// destroying the model cancels and waits for its worker.
class ScanComparisonModel : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kLimit = 100'000;
    static constexpr int kPageSize = 30;
    static constexpr int kDebounceMilliseconds = 180;

    struct Range {
        const char* label;
        double seconds;
    };
    static const std::vector<Range>& ranges();

    ScanComparisonModel(FeatureHost& explorer, SavedScanSnapshot snapshot, QObject* parent = nullptr);
    ~ScanComparisonModel() override;

    const SavedScanSnapshot& snapshot() const { return m_snapshot; }
    // The earlier saved scans of the same root path (exact text), started
    // at or before this one, other than itself, in the explorer's list order.
    std::vector<const SavedScanSnapshot*> candidates() const;

    const std::optional<Uuid>& beforeID() const { return m_beforeID; }
    const QString& search() const { return m_search; }
    // The comparison of the current pair: loading while a run waits out its
    // debounce or reads the indexes; its error says why there is none.
    using Comparison = Loadable<std::optional<diskcore::ScanFileDiff>>;
    const Comparison& result() const { return m_result; }
    int page() const { return m_page; }

    // Each starts a new run when the identity changes.
    void setBeforeID(std::optional<Uuid> id);
    void setSearch(const QString& search);
    // Picks the latest candidate started at least `seconds` before this
    // scan; with none, chooses nothing and says "No saved scan at least
    // <label> earlier for this folder.", a message that the run its own
    // change starts does not clear.
    void chooseRange(const Range& range);
    void setPage(int page);

    // "snapshot:before:search", the identity of a comparison run.
    QString identity() const;

signals:
    void changed();

private:
    void restart();
    void compare(const QString& identity);
    // Empties `result`; its changes (up to kLimit paths, most made on the
    // worker) are freed on the worker, not on this thread.
    void release(std::optional<diskcore::ScanFileDiff>& result);

    FeatureHost& m_explorer;
    SavedScanSnapshot m_snapshot;
    std::optional<Uuid> m_beforeID;
    QString m_search;
    Comparison m_result;
    int m_page = 0;
    QString m_runIdentity;
    bool m_keepMessage = false;
    JobHandle m_run;
    // The last pair's changes in reading order, so a filter edit filters
    // them again without reading the indexes. Written by the worker.
    struct Cache {
        std::mutex mutex;
        std::optional<Uuid> before;
        std::shared_ptr<const diskcore::ScanFileDiff> changes;
    };
    std::shared_ptr<Cache> m_cache = std::make_shared<Cache>();
    std::unique_ptr<QTimer> m_debounce;
    BackgroundJobs m_jobs{this, 1};
};

}  // namespace zizarer
