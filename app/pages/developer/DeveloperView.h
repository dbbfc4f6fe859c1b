// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page: one scrolling column with the header, the
// overview, the storage families, the project dependency search, "Worth
// reviewing", the git worktree review, the package cleaners, the npx cache,
// the developer report, the category breakdown and a footnote. It reads the
// explorer model and its developer feature models and starts work only
// through them. Built at once, or, constructed under a
// SteppedPage::ShowingScope, shown with the sections above "Worth reviewing"
// first: each section from there down is filled and shown in a build step
// after the first paint, in the page's order, so that the finished page
// equals one built at once (the same widgets, made in the same order, so the
// same Tab order). Until then the vertical scroll bar stays on, so the
// sections that come do not narrow the page. Interface thread.
#pragma once

#include <optional>
#include <tuple>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/projects/ProjectDependencyDiscovery.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/common/SteppedPage.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;

namespace zizarer {

class CleanupOpportunities;
class DeveloperBreakdown;
class DeveloperOverview;
class DeveloperReportView;
class FeatureHost;
class GitWorktreeView;
class NpxCacheReviewView;
class PackageCacheCleanersView;
class RebuiltSection;
class StorageButton;

class DeveloperView : public SteppedPage {
    Q_OBJECT

    // The sections filled in build steps, in the page's order.
    enum class Part { opportunities, gitWorktrees, cleaners, npx, report, closing };

public:
    explicit DeveloperView(FeatureHost& model, QWidget* parent = nullptr);

    static constexpr int kBuildSteps = static_cast<int>(Part::closing) + 1;

    // Finishes building and brings every section up to date with the model
    // at once (tests and screenshots).
    void refreshNow();

    void setShowsCategories(bool shows);

    // The sections, the page finished first.
    DeveloperReportView& report();
    DeveloperBreakdown& breakdown();
    NpxCacheReviewView& npx();
    PackageCacheCleanersView& cleaners();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    // Fills `part` from the model and shows it.
    void fill(Part part);
    bool isFilled(Part part) const { return static_cast<int>(part) < m_filledParts; }
    void rebuildAll();
    void rebuildFamilies();
    void rebuildDependencies();
    void followScan();

    FeatureHost& m_model;
    CoalescedRebuild m_rebuild;
    CoalescedRebuild m_reportRebuild;
    QScrollArea* m_scroll = nullptr;
    int m_filledParts = 0;  // the parts, in order, that have been filled
    GitWorktreeView* m_gitWorktrees = nullptr;
    QWidget* m_cleanersPanel = nullptr;
    QWidget* m_npxPanel = nullptr;
    QWidget* m_reportCard = nullptr;
    QWidget* m_footnote = nullptr;
    bool m_showsCategories = false;
    bool m_showsAllDependencies = false;
    std::optional<diskcore::Date> m_scanStarted;
    bool m_seenScan = false;
    QList<StorageButton*> m_scanButtons;
    DeveloperOverview* m_overview = nullptr;
    QWidget* m_families = nullptr;
    std::vector<QLabel*> m_familyBytes;  // each family card's size, in the grid's order
    QWidget* m_dependencies = nullptr;
    // What the dependency card shows: searching, the discovery, avoided
    // folders, the caches root, all rows; with a discovery, its top line,
    // spinner (while searching) and summary.
    using DependencyInputs =
        std::tuple<bool, std::optional<diskcore::ProjectDependencyDiscovery>, bool, bool, bool>;
    std::optional<DependencyInputs> m_dependencyInputs;
    QHBoxLayout* m_dependencyTop = nullptr;
    QProgressBar* m_dependencySpinner = nullptr;
    QLabel* m_dependencySummary = nullptr;
    CleanupOpportunities* m_opportunities = nullptr;
    PackageCacheCleanersView* m_cleaners = nullptr;
    NpxCacheReviewView* m_npx = nullptr;
    DeveloperReportView* m_report = nullptr;
    StorageButton* m_breakdownSwitch = nullptr;
    DeveloperBreakdown* m_breakdown = nullptr;
};

}  // namespace zizarer
