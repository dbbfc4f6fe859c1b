// SPDX-License-Identifier: MIT
#include "model/developer/DeveloperReportModel.h"

namespace zizarer {

// publishScanReport() also ends here, so both ways of replacing the contents raise the same
// signal.
void DeveloperReportModel::publish(DeveloperReportContents next) {
    publishFeatureValue(m_host, *this, m_contents, std::move(next), &DeveloperReportModel::contentsChanged);
}

// The groups still held become the comparison base of `next`, so they have to be copied before
// publish() replaces the contents.
void DeveloperReportModel::publishScanReport(DeveloperReportContents next,
                                             std::optional<diskcore::Date> sameRootStarted) {
    if (sameRootStarted) {
        next.previousGroups = m_contents.groups;
        next.previousDate = sameRootStarted;
    } else {
        // Without an earlier scan of the same root, whatever comparison the caller left in `next`
        // is cleared.
        next.previousGroups.reset();
        next.previousDate.reset();
    }
    publish(std::move(next));
}

// Looks in the id map first and walks the report's findings only when the id is not there.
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
