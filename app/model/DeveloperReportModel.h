// SPDX-License-Identifier: MIT
// The developer report of the loaded scan: its findings and groups, the
// projects' names and growth, and the groups of the scan it replaced.
#pragma once

#include <QObject>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/DeveloperEngine.h"
#include "model/FeatureHost.h"

namespace zizarer {

struct DeveloperReportContents {
    std::shared_ptr<const DeveloperReport> report;
    std::vector<DeveloperGroup> groups;
    // The report's findings by node id, and its projects' names by node id.
    std::map<int64_t, DeveloperFinding> findingsByID;
    std::map<int64_t, std::string> projectNames;
    // Growth in bytes since the previous scan of the same root, by project id.
    std::map<int64_t, int64_t> projectGrowth;
    // The groups and start of the replaced scan when it had the same root.
    std::optional<std::vector<DeveloperGroup>> previousGroups;
    std::optional<diskcore::Date> previousDate;
};

// Made by the developer module for each session (`feature<DeveloperReportModel>()`);
// the session hands it every loaded scan's report in one call; the contents change only
// as a whole, published through the host so that they arrive together with
// the scan they belong to. Interface thread only.
class DeveloperReportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(DeveloperReportContents contents READ contents NOTIFY contentsChanged)

public:
    // `host` must outlive the model.
    explicit DeveloperReportModel(FeatureHost& host);

    const DeveloperReportContents& contents() const { return m_contents; }
    // None before the first scan.
    const std::shared_ptr<const DeveloperReport>& report() const { return m_contents.report; }
    const std::vector<DeveloperGroup>& groups() const { return m_contents.groups; }
    const std::map<int64_t, DeveloperFinding>& findingsByID() const { return m_contents.findingsByID; }
    const std::map<int64_t, std::string>& projectNames() const { return m_contents.projectNames; }
    const std::map<int64_t, int64_t>& projectGrowth() const { return m_contents.projectGrowth; }
    const std::optional<std::vector<DeveloperGroup>>& previousGroups() const { return m_contents.previousGroups; }
    const std::optional<diskcore::Date>& previousDate() const { return m_contents.previousDate; }

    // Replaces the contents as they are given.
    void publish(DeveloperReportContents next);
    // A finished scan's report: with `sameRootStarted` (the replaced scan's
    // start, given when it had the same root) the current groups become the
    // previous ones, otherwise there are none; the previous fields of `next`
    // are ignored.
    void publishScanReport(DeveloperReportContents next, std::optional<diskcore::Date> sameRootStarted);

    // After a cleanup: the findings the cleanup removed (or that lie inside
    // what it removed) leave the report, its projects, the findings by id
    // and the groups, whose totals lose their bytes.
    void dropRemovedFindings();

    // The cleanup category the report gives node `id`, none when it names
    // nothing there.
    std::optional<DeveloperCategory> category(int64_t id) const;

signals:
    void contentsChanged();

private:
    FeatureHost& m_host;
    DeveloperReportContents m_contents;
};

}  // namespace zizarer
