// SPDX-License-Identifier: MIT
#include "model/DeveloperReportModel.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace zizarer {

DeveloperReportModel::DeveloperReportModel(FeatureHost& host) : m_host(host) {
    connect(&host, &FeatureHost::itemsRemoved, this, &DeveloperReportModel::dropRemovedFindings);
}

// Takes removed items out of the findings, projects, groups and id index without a rescan. It
// edits a copy and publishes that whole, so the current contents stay unchanged until the swap.
void DeveloperReportModel::dropRemovedFindings() {
    if (!m_contents.report) {
        return;
    }
    const auto gone = [this](int64_t id) { return m_host.wasRemovedByCleanup(id); };
    const auto& findings = m_contents.report->findings;
    // When no finding is gone, nothing is published and no change is announced.
    if (std::none_of(findings.begin(), findings.end(), [&](const auto& f) { return gone(f.id); })) {
        return;
    }
    DeveloperReportContents next = m_contents;
    auto report = std::make_shared<DeveloperReport>(*m_contents.report);
    // Points into the current report rather than the copy, so erasing from the copy's findings
    // leaves these pointers valid.
    std::map<int64_t, const DeveloperFinding*> removed;
    for (const auto& finding : findings) {
        if (gone(finding.id)) {
            removed.emplace(finding.id, &finding);
        }
    }
    std::erase_if(report->findings, [&](const DeveloperFinding& f) { return removed.count(f.id) > 0; });
    for (auto& project : report->projects) {
        // The totals must be reduced before the ids are erased below, since this loop finds the
        // removed findings through those ids. If a project has 900 bytes with 500 in one category,
        // losing a 300-byte finding of that category leaves 600 and 200. A category that falls to
        // zero or less is dropped.
        for (int64_t id : project.findingIDs) {
            if (auto it = removed.find(id); it != removed.end()) {
                project.allocatedBytes -= it->second->allocatedBytes;
                if (auto bytes = project.categoryBytes.find(it->second->category); bytes != project.categoryBytes.end()) {
                    bytes->second -= it->second->allocatedBytes;
                    if (bytes->second <= 0) {
                        project.categoryBytes.erase(bytes);
                    }
                }
            }
        }
        std::erase_if(project.findingIDs, [&](int64_t id) { return removed.count(id) > 0; });
    }
    // A project goes when it has no findings left or when its own folder was removed.
    std::erase_if(report->projects, [&](const DeveloperProject& p) { return p.findingIDs.empty() || gone(p.id); });
    for (auto& group : next.groups) {
        // Asks the host about each root instead of using `removed`, so a root that isn't among the
        // findings is dropped too. Erasing its byte entry keeps an id listed twice from being
        // subtracted twice.
        for (int64_t id : group.rootIDs) {
            if (!gone(id)) {
                continue;
            }
            if (auto bytes = group.rootAllocatedBytes.find(id); bytes != group.rootAllocatedBytes.end()) {
                group.allocatedBytes = std::max<int64_t>(0, group.allocatedBytes - bytes->second);
                group.rootAllocatedBytes.erase(bytes);
            }
        }
        std::erase_if(group.rootIDs, [&](int64_t id) { return gone(id); });
    }
    for (const auto& entry : removed) {
        next.findingsByID.erase(entry.first);
    }
    // Folded in last: `removed` points into the report being replaced.
    next.report = std::move(report);
    publish(std::move(next));
}

void DeveloperReportModel::publish(DeveloperReportContents next) {
    // The replaced contents (a whole report's findings and names) are freed
    // on a worker.
    auto replaced = std::make_shared<DeveloperReportContents>();
    m_host.changeTogether([&] {
        *replaced = std::exchange(m_contents, std::move(next));
        m_host.announce(*this, QMetaMethod::fromSignal(&DeveloperReportModel::contentsChanged));
    });
    // The job takes over this function's only reference, so the reset there is what frees the old
    // contents.
    m_host.jobs().detach([replaced = std::move(replaced)](const diskcore::CancellationToken&) mutable { replaced.reset(); });
}

// With a start date for an earlier scan of the same root, the current groups become the baseline
// for comparison. They must be copied before publish() replaces m_contents. Without a date, any
// baseline already in `next` is cleared, so different roots aren't compared.
void DeveloperReportModel::publishScanReport(DeveloperReportContents next,
                                             std::optional<diskcore::Date> sameRootStarted) {
    if (sameRootStarted) {
        next.previousGroups = m_contents.groups;
        next.previousDate = sameRootStarted;
    } else {
        next.previousGroups.reset();
        next.previousDate.reset();
    }
    publish(std::move(next));
}

// Tries the id index first and falls back to a linear search of the report for findings the index
// lacks. An unknown id, or no report, gives nullopt.
std::optional<DeveloperCategory> DeveloperReportModel::category(int64_t id) const {
    if (auto it = m_contents.findingsByID.find(id); it != m_contents.findingsByID.end()) {
        return it->second.category;
    }
    if (!m_contents.report) {
        return std::nullopt;
    }
    for (const auto& finding : m_contents.report->findings) {
        if (finding.id == id) {
            return finding.category;
        }
    }
    return std::nullopt;
}

}  // namespace zizarer
