// SPDX-License-Identifier: MIT
#include "model/StagedExclusiveTotal.h"

#include <QPointer>
#include <algorithm>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "model/ExplorerModel.h"

namespace zizarer {

namespace {

// While the list keeps changing, the exclusive total is measured again at
// most this often.
constexpr int kTotalPaceMilliseconds = 100;

}  // namespace

StagedExclusiveTotal::StagedExclusiveTotal(ExplorerModel& model, QObject* parent)
    : QObject(parent), m_model(model) {
    m_pace.setSingleShot(true);
    connect(&m_pace, &QTimer::timeout, this, &StagedExclusiveTotal::start);
}

StagedExclusiveTotal::Total StagedExclusiveTotal::current() const {
    return {m_model.scan().get(), m_model.allocationIndex().get(), m_model.stagedRevision(), m_model.staged().size(),
            {}};
}

void StagedExclusiveTotal::follow(bool atOnce) {
    const auto& scan = m_model.scan();
    if (m_scan.lock() != scan) {
        // A total, or a measurement still running, of another scan never
        // shows with this one.
        m_scan = scan;
        m_total.reset();
        dropRunning();
    }
    if (!scan || m_model.staged().empty()) {
        m_pace.stop();
        return;
    }
    const Total now = current();
    if (m_total && m_total->sameList(now)) {
        return;
    }
    if (atOnce || !now.index) {
        // Without an index the total is unknown at once. A measurement
        // still running is of an older list.
        dropRunning();
        m_total = now;
        m_total->bytes = m_model.stagedExclusiveBytes();
        emit measured();
        return;
    }
    if (pending()) {
        return;  // the newest list is measured when the running one ends
    }
    const qint64 since = m_started.isValid() ? m_started.elapsed() : kTotalPaceMilliseconds;
    m_pace.start(static_cast<int>(std::max<qint64>(0, kTotalPaceMilliseconds - since)));
}

void StagedExclusiveTotal::dropRunning() {
    m_job.cancel();
    ++m_measurement;  // its outcome is dropped
    m_running = false;
    m_pace.stop();
}

void StagedExclusiveTotal::start() {
    const auto scan = m_model.scan();
    const auto index = m_model.allocationIndex();
    if (!scan || !index || m_model.staged().empty()) {
        return;
    }
    const Total now = current();
    if (m_total && m_total->sameList(now)) {
        return;
    }
    m_running = true;
    m_started.start();
    const std::uint64_t measurement = ++m_measurement;
    QPointer<StagedExclusiveTotal> self(this);
    m_job = m_model.jobs().run(
        [scan, index, ids = m_model.stagedList()](const diskcore::CancellationToken&) {
            return index->selectionExclusiveBytes(*scan, *ids);
        },
        [self, now, measurement](JobOutcome<std::optional<int64_t>>& outcome) {
            if (!self || self->m_measurement != measurement) {
                return;
            }
            self->m_running = false;
            // A total that could not be measured shows as unknown.
            self->m_total = now;
            self->m_total->bytes = outcome.value ? *outcome.value : std::nullopt;
            emit self->measured();
            // The list may have moved on meanwhile.
            self->follow(false);
        });
}

}  // namespace zizarer
