// SPDX-License-Identifier: MIT
// The batch stager the project and the duplicate reviews hand their choices
// to, and the opening of a reviewed node in the storage explorer.
#include "model/ExplorerModel.h"

namespace zizarer {

namespace {

bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

}  // namespace

// One batch of review choices staged one after another.
struct ExplorerModel::ReviewBatch {
    NodeIDList ids;
    size_t position = 0;
    QUuid version;  // the scan version the batch started on
    diskcore::CancellationToken token;
};

// --- Batch staging ---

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

// --- Showing a reviewed node ---

void ExplorerModel::inspectNode(int64_t id) {
    if (!m_scan || !validID(*m_scan, id)) {
        return;
    }
    // Copied: opening may replace the published lists that point into the
    // scan.
    const diskcore::DiskNode node = m_scan->nodes[static_cast<size_t>(id)];
    openStorage(StorageSection::explore);
    open(node);
}

}  // namespace zizarer
