// SPDX-License-Identifier: MIT
#include "model/snapshots/ScanComparisonModel.h"

#include <algorithm>

#include "diskcore/history/ScanFileIndex.h"
#include "model/FeatureHost.h"
#include "model/snapshots/SnapshotsModule.h"

namespace zizarer {

// Drives the comparison of one saved scan with an earlier one, from the choice in the panel to the
// published result. The setters store their value and call restart only when the run identity
// differs from the last one started. restart empties the old result and arms a one-shot timer,
// whose timeout calls compare to hand a job to the worker. The identity travels with the timer and
// the job, and is checked again on arrival, so only the current run can publish. The worker shares
// just the cache with the model.
const std::vector<ScanComparisonModel::Range>& ScanComparisonModel::ranges() {
    // Months are fixed lengths, not calendar months: 1M is 30 days of 86,400 seconds, or
    // 2,592,000, and 3M is 90 days.
    static const std::vector<Range> list{{"1h", 3'600},         {"6h", 21'600},     {"1d", 86'400},
                                         {"1w", 604'800},       {"1M", 2'592'000},  {"3M", 7'776'000}};
    return list;
}

ScanComparisonModel::ScanComparisonModel(FeatureHost& explorer, SavedScanSnapshot snapshot, QObject* parent)
    : QObject(parent), m_explorer(explorer), m_snapshot(std::move(snapshot)) {
    m_runIdentity = identity();
    // The first run, as when the panel is first shown.
    restart();
}

// With the run cancelled and the timer gone, nothing is left to queue a job when the worker shuts
// down.
ScanComparisonModel::~ScanComparisonModel() {
    m_run.cancel();
    m_debounce.reset();
    m_jobs.shutdown();
}

// The pointers lead into the explorer's list and hold only until it changes, so callers use them
// at once and copy what they keep.
std::vector<const SavedScanSnapshot*> ScanComparisonModel::candidates() const {
    std::vector<const SavedScanSnapshot*> list;
    for (const SavedScanSnapshot& saved : m_explorer.savedSnapshots()) {
        if (saved.id != m_snapshot.id && saved.scan.rootPath == m_snapshot.scan.rootPath &&
            saved.scan.started.secondsSinceReferenceDate <= m_snapshot.scan.started.secondsSinceReferenceDate) {
            list.push_back(&saved);
        }
    }
    return list;
}

QString ScanComparisonModel::identity() const {
    // The search text comes last, so a colon typed in it cannot be mistaken for a separator before
    // it.
    return QString::fromStdString(m_snapshot.id.text()) + QLatin1Char(':') +
           (m_beforeID ? QString::fromStdString(m_beforeID->text()) : QString()) + QLatin1Char(':') + m_search;
}

void ScanComparisonModel::setBeforeID(std::optional<Uuid> id) {
    m_beforeID = id;
    if (identity() != m_runIdentity) {
        restart();
    }
}

void ScanComparisonModel::setSearch(const QString& search) {
    m_search = search;
    if (identity() != m_runIdentity) {
        restart();
    }
}

void ScanComparisonModel::chooseRange(const Range& range) {
    const double cutoff = m_snapshot.scan.started.secondsSinceReferenceDate - range.seconds;
    const SavedScanSnapshot* pick = nullptr;
    for (const SavedScanSnapshot* candidate : candidates()) {
        const double started = candidate->scan.started.secondsSinceReferenceDate;
        // For a scan started at 1,000,000 and the range 1d, the cutoff is 913,600: of candidates
        // at 900,000, 910,000 and 950,000, the one at 910,000 is picked.
        if (started <= cutoff && (!pick || started > pick->scan.started.secondsSinceReferenceDate)) {
            pick = candidate;
        }
    }
    if (pick) {
        setBeforeID(pick->id);
        return;
    }
    // Clearing the choice may change the identity, and the restart that follows would erase the
    // message set below. restart uses the flag up; when no restart follows it is lowered by hand,
    // or a later, unrelated run would keep this message.
    m_keepMessage = true;
    m_beforeID.reset();
    m_result.error = std::string("No saved scan at least ") + range.label + " earlier for this folder.";
    release(m_result.value);
    if (identity() != m_runIdentity) {
        restart();
    } else {
        m_keepMessage = false;
        emit changed();
    }
}

void ScanComparisonModel::setPage(int page) {
    m_page = page;
    emit changed();
}

void ScanComparisonModel::restart() {
    m_run.cancel();
    m_debounce.reset();
    // Set before anything is emitted, so a late outcome of the replaced run no longer matches and
    // is dropped.
    m_runIdentity = identity();
    release(m_result.value);
    if (!m_keepMessage) {
        m_result.error.reset();
    }
    m_keepMessage = false;
    m_page = 0;
    const auto list = candidates();
    const bool found = m_beforeID && std::any_of(list.begin(), list.end(), [&](const SavedScanSnapshot* candidate) {
                           return candidate->id == *m_beforeID;
                       });
    if (!found) {
        // A run without an earlier scan ends here; a loading run it replaced
        // ends too.
        m_result.loading = false;
        emit changed();
        return;
    }
    m_result.loading = true;
    emit changed();
    // Each run gets a new timer, so typing keeps postponing the work: edits at 0, 100 and 200 ms
    // lead to one comparison, at about 380 ms.
    m_debounce = std::make_unique<QTimer>();
    m_debounce->setSingleShot(true);
    m_debounce->setTimerType(Qt::PreciseTimer);
    connect(m_debounce.get(), &QTimer::timeout, this, [this, run = m_runIdentity] { compare(run); });
    m_debounce->start(kDebounceMilliseconds);
}

void ScanComparisonModel::release(std::optional<diskcore::ScanFileDiff>& result) {
    if (!result) {
        return;
    }
    // Moving the vector takes over its storage without copying the paths, which leaves little to
    // destroy on this thread.
    auto changes = std::make_shared<std::vector<diskcore::ScanFileChange>>(std::move(result->changes));
    result.reset();
    m_jobs.detach([changes = std::move(changes)](const diskcore::CancellationToken&) mutable { changes.reset(); });
}

void ScanComparisonModel::compare(const QString& run) {
    if (run != m_runIdentity) {
        return;
    }
    const SavedScanSnapshot* before = nullptr;
    // Looked up again because the saved-scan list may have changed during the debounce.
    for (const SavedScanSnapshot* candidate : candidates()) {
        if (m_beforeID && candidate->id == *m_beforeID) {
            before = candidate;
            break;
        }
    }
    if (!before) {
        m_result.loading = false;
        emit changed();
        return;
    }
    // The job captures copies and the shared cache, not the model, so later edits here cannot
    // affect a comparison under way.
    auto work = [before = *before, after = m_snapshot, directory = m_explorer.snapshotDirectory(),
                 search = m_search.toStdString(), cache = m_cache](const diskcore::CancellationToken& cancel) {
        std::shared_ptr<const diskcore::ScanFileDiff> changes;
        {
            std::lock_guard lock(cache->mutex);
            // The earlier scan's id is enough as the key, since the later scan stays the same for
            // the model's life.
            if (cache->before == before.id) {
                changes = cache->changes;
            }
        }
        if (!changes) {
            changes = std::make_shared<const diskcore::ScanFileDiff>(
                diskcore::ScanFileIndex::compareInReadingOrder(before, after, directory, cancel));
            // The lock is not held during the long comparison. If that throws, the cache still
            // holds the previous pair.
            std::lock_guard lock(cache->mutex);
            cache->before = before.id;
            cache->changes = changes;
        }
        return diskcore::ScanFileIndex::filter(*changes, search, kLimit, cancel);
    };
    auto publish = [this, run](JobOutcome<diskcore::ScanFileDiff>& outcome) {
        // The loading flag is left alone here, since it now belongs to the newer run.
        if (run != m_runIdentity) {
            release(outcome.value);
            return;
        }
        if (outcome.value) {
            m_result.value = std::move(outcome.value);
        } else if (!outcome.cancelled) {
            m_result.fail(lcSnapshots, outcome.errorMessage());
        }
        m_result.loading = false;
        emit changed();
    };
    m_run = m_jobs.run(std::move(work), std::move(publish));
}

}  // namespace zizarer
