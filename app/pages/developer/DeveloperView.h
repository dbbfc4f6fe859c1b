// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page: one scrolling column with the header, the
// overview, the storage families, the project dependency search, "Worth
// reviewing", the git worktree review, the package cleaners, the npx cache,
// the developer report, the category breakdown and a footnote. It reads the
// explorer model and its developer feature models and starts work only
// through them. Interface thread.
#pragma once

#include <QWidget>
#include <optional>

#include "diskcore/foundation/Date.h"
#include "pages/common/CoalescedRebuild.h"

class QVBoxLayout;

namespace zizarer {

class CleanupOpportunities;
class DeveloperBreakdown;
class DeveloperOverview;
class DeveloperReportView;
class ExplorerModel;
class NpxCacheReviewView;
class PackageCacheCleanersView;
class RebuiltSection;
class StorageButton;

class DeveloperView : public QWidget {
    Q_OBJECT

public:
    explicit DeveloperView(ExplorerModel& model, QWidget* parent = nullptr);

    // Brings every section up to date with the model at once (tests and
    // screenshots).
    void refreshNow();

    bool showsCategories() const { return m_showsCategories; }
    void setShowsCategories(bool shows);
    bool showsAllProjectDependencies() const { return m_showsAllDependencies; }

    DeveloperReportView& report() const { return *m_report; }
    DeveloperBreakdown& breakdown() const { return *m_breakdown; }
    NpxCacheReviewView& npx() const { return *m_npx; }
    PackageCacheCleanersView& cleaners() const { return *m_cleaners; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    void rebuildAll();
    void rebuildFamilies();
    void rebuildDependencies();
    void followScan();

    ExplorerModel& m_model;
    CoalescedRebuild m_rebuild;
    bool m_showsCategories = false;
    bool m_showsAllDependencies = false;
    std::optional<diskcore::Date> m_scanStarted;
    bool m_seenScan = false;
    QList<StorageButton*> m_scanButtons;
    DeveloperOverview* m_overview = nullptr;
    QWidget* m_families = nullptr;
    QWidget* m_dependencies = nullptr;
    CleanupOpportunities* m_opportunities = nullptr;
    PackageCacheCleanersView* m_cleaners = nullptr;
    NpxCacheReviewView* m_npx = nullptr;
    DeveloperReportView* m_report = nullptr;
    StorageButton* m_breakdownSwitch = nullptr;
    DeveloperBreakdown* m_breakdown = nullptr;
};

}  // namespace zizarer
