// SPDX-License-Identifier: MIT
#include "model/insight/FolderAssessmentModel.h"

#include <QPointer>

#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/insight/InsightModule.h"

namespace zizarer {
namespace {

// Keeps one folder's assessment at a time, under a key of the scan, node and category it was made
// for. A request that matches the key gets the stored value; another one cancels the running job,
// clears the value and, if the id names a node, assesses it at once or on a worker. The generation
// number ties a worker's result to its request, so a late one cannot land on a newer folder.
bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

// What assess reads beyond the path: the folder's children and its parent's.
size_t childrenRead(const diskcore::ScanResult& scan, int64_t id) {
    size_t count = scan.children(id).size();
    const auto& node = scan.nodes[static_cast<size_t>(id)];
    if (node.hasParent() && validID(scan, node.parentId)) {
        count += scan.children(node.parentId).size();
    }
    return count;
}

}  // namespace

FolderAssessmentModel::FolderAssessmentModel(FeatureHost& host, QObject* parent) : QObject(parent), m_host(host) {}

bool FolderAssessmentModel::remembers(int64_t id) const {
    // A new scan may be allocated where a freed one was, so an equal address proves nothing alone;
    // the expired weak pointer tells the two apart.
    const auto& scan = m_host.scan();
    if (!scan || m_key.address != scan.get() || m_key.scan.expired() || m_key.id != id) {
        return false;
    }
    return m_key.category == (validID(*scan, id) ? m_host.feature<DeveloperReportModel>().category(id) : std::nullopt);
}

const FolderAssessmentModel::Assessment& FolderAssessmentModel::assessment(int64_t id) {
    if (remembers(id)) {
        return m_assessment;
    }
    m_job.cancel();
    ++m_generation;
    m_assessment.reset();
    const diskcore::SharedScan scan = m_host.scan();
    m_key = Key{};
    if (!scan) {
        return m_assessment;
    }
    m_key.address = scan.get();
    m_key.scan = scan;
    m_key.id = id;
    if (!validID(*scan, id)) {
        return m_assessment;
    }
    m_key.category = m_host.feature<DeveloperReportModel>().category(id);
    const auto category = m_key.category;
    const auto& node = scan->nodes[static_cast<size_t>(id)];
    // Files and links have no assessment: no need to ask a worker.
    if (!node.isDirectory || node.isSymlink || childrenRead(*scan, id) <= kAssessedAtOnce) {
        // Exactly 20,000 still counts as small: 12,000 children in the folder and 8,000 in its
        // parent are assessed here, one more goes to a worker.
        m_assessment.succeed(diskcore::FolderArchetypes::assess(*scan, id, category));
        return m_assessment;
    }
    m_assessment.begin();
    const uint64_t generation = m_generation;
    QPointer<FolderAssessmentModel> self(this);
    // The lambda shares ownership of the scan, so the nodes stay alive while the worker reads
    // them.
    auto work = [scan, id, category](const diskcore::CancellationToken&) {
        return diskcore::FolderArchetypes::assess(*scan, id, category);
    };
    auto publish = [self, generation](JobOutcome<std::optional<diskcore::FolderAssessment>>& outcome) {
        if (!self || self->m_generation != generation || outcome.cancelled) {
            return;
        }
        if (outcome.value) {
            self->m_assessment.succeed(std::move(*outcome.value));
        } else {
            self->m_assessment.fail(lcInsight, outcome.errorMessage());
        }
        emit self->changed();
    };
    m_job = m_host.jobs().run(std::move(work), std::move(publish));
    return m_assessment;
}

std::optional<std::optional<diskcore::FolderAssessment>> FolderAssessmentModel::ready(int64_t id) const {
    // The outer none means "not known yet"; an inner none is a finished answer, that the node has
    // no assessment.
    if (!remembers(id) || m_assessment.loading || m_assessment.error) {
        return std::nullopt;
    }
    return m_assessment.value;
}

}  // namespace zizarer
