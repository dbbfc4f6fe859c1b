// SPDX-License-Identifier: MIT
// The AI Sessions page: what Claude Code and Codex transcripts take on disk,
// without a scan, and the conversation archive.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "diskcore/aisessions/AISessionProvider.h"
#include "model/Workspace.h"
#include "model/aiSessions/AISessionSort.h"
#include "model/aiSessions/AISessionsModel.h"
#include "pages/common/AheadWork.h"
#include "pages/common/AppColors.h"
#include "pages/common/SteppedPage.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace zizarer {

class AISessionCoverageSheet;
class AISessionListModel;
class AISessionRowDelegate;
class ConversationArchiveView;
class AISessionsWorkspaceModel;
class FeatureHost;
class StorageButton;
class StorageEmptyView;
class SymbolTextLabel;
class TintedLabel;

// Reads the session, the workspace's state and its own AISessionsModel; runs the inventory
// when it comes on screen and whenever AISessionsWorkspaceModel::refreshID
// changes while shown. The page changes no file: its actions reveal a
// transcript, copy a session identifier, retry the inventory and open the
// coverage sheet or the Archive section. The window keeps the page once
// built: hidden, it follows the section and the archive model, runs nothing,
// and inventories again when it comes back on screen; its filter, provider
// and order last as long as the page. Built at once, or, constructed under
// a SteppedPage::ShowingScope, shown in its loading state first: the error
// and Sessions content are built in steps after its first paint (an
// inventory that ends sooner waits for them), or at once when an inventory
// ends after that paint or a page state is set; until then the parts below
// that belong to them are null. Interface thread.
class AISessionsView : public SteppedPage, public PreparesAhead {
    Q_OBJECT
public:
    explicit AISessionsView(
        FeatureHost& host,
        AISessionsModel::Discover discover = AISessionsModel::standardDiscover(),
        QWidget* parent = nullptr);
    ~AISessionsView() override;

    // What the Sessions section shows: nothing yet, the first inventory
    // running, the first inventory failed, or an inventory.
    enum class Region { nothing, loading, error, content };
    // Below the controls of an inventory: the rows, no row passing the
    // filters, or no transcript at all.
    enum class ListState { rows, noMatch, noHistory };

    AISessionsModel& sessions() { return m_sessions; }
    Region region() const;
    ListState listState() const;

    // While hidden, at the page's size: the page with its loading
    // placeholder, then the Sessions content and a few sample rows, then the
    // Archive section (built in parts), each laid out and painted once into
    // an image, in separate steps (no inventory runs). Steps left when the
    // page first shows do nothing. Completes the page first.
    std::vector<PreparesAhead::Step> aheadSteps() override;

    // Presents the coverage sheet (window-modal) and sets showCoverage.
    void showCoverage();
    bool coverageShown() const { return m_sheet != nullptr; }
    AISessionCoverageSheet* coverageSheet() const { return m_sheet; }

    // Page state, for tests and screenshots.
    void setFilter(const QString& text);
    QString filter() const { return m_filter; }
    void setProviderFilter(std::optional<diskcore::AISessionProvider> provider);
    std::optional<diskcore::AISessionProvider> providerFilter() const { return m_provider; }
    void setSort(AISessionSort sort);
    AISessionSort sort() const { return m_sort; }
    // True when the trimmed search text is not empty or a provider is
    // chosen; the order does not count.
    bool hasFilters() const;
    void clearFilters();
    int visibleRows() const;
    // The record listed at `row`.
    const diskcore::AISessionRecord& rowRecord(int row) const;

    // The row actions: the reveal button, and the context menu's two items.
    void revealRow(int row);
    void copyRowIdentifier(int row);
    std::unique_ptr<QMenu> rowMenu(int row);

    // The parts, for tests.
    StorageButton* refreshButton() const { return m_refresh; }
    QWidget* spinner() const { return m_spinner; }
    StorageEmptyView* loadingPlaceholder() const { return m_loading; }
    StorageEmptyView* errorPlaceholder() const { return m_error; }
    StorageButton* tryAgainButton() const { return m_tryAgain; }
    StorageEmptyView* noMatchPlaceholder() const { return m_noMatch; }
    StorageEmptyView* noHistoryPlaceholder() const { return m_noHistory; }
    StorageButton* placeholderClearButton() const { return m_noMatchClear; }
    StorageButton* clearFiltersButton() const { return m_clearFilters; }
    StorageButton* providerButton(diskcore::AISessionProvider provider) const;
    StorageButton* sortButton(AISessionSort sort) const;
    StorageButton* sectionButton(AISessionsSection section) const;
    StorageButton* viewCoverageButton() const { return m_viewCoverage; }
    StorageButton* footerCoverageButton() const { return m_footerCoverageButton; }
    QWidget* refreshFailureNotice() const { return m_refreshFailure; }
    QString refreshFailureText() const;
    QWidget* partialNotice() const { return m_partial; }
    QString partialText() const;
    QString metricValue(int card) const;
    QString metricCaption(int card) const;
    QString showingText() const;
    QString footerText() const;
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }

    static constexpr const char* kRefreshFailurePrefix =
        "Refresh failed. Showing the previous inventory. ";
    static constexpr const char* kPartialPrefix = "Results may be incomplete \u00B7 ";

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void builtAfterShowing() override;

private:
    void buildHeader(QVBoxLayout* page);
    void buildSessions(QWidget* host);
    void buildError();
    void buildContent();
    void buildList();
    QHBoxLayout* buildSummary();
    QWidget* buildControls();
    QWidget* buildFooter();
    void refreshSection();
    void refreshSessions();
    // The summary cards, the partial notice and the footer for `report`.
    void showSummary(const diskcore::AISessionInventoryReport& report);
    void refreshRows();
    void refreshControls();
    void renewInventory();
    // The Archive section, complete and among the sections.
    ConversationArchiveView* archive();
    // One part of the Archive section: its frame, one of its build steps,
    // then its place among the sections (kBuildSteps + 2 calls).
    void buildArchiveAhead();
    void placeArchive();
    void followAppearance();
    // Runs `work` with the region the page first shows made current.
    void withFirstRegion(const std::function<void()>& work);
    void layOutSessionsAhead();
    void paintRowsAhead();

    FeatureHost& m_model;
    AISessionsWorkspaceModel& m_workspace;
    AISessionsModel m_sessions;
    QString m_filter;
    std::optional<diskcore::AISessionProvider> m_provider;
    AISessionSort m_sort = AISessionSort::recent;
    AISessionCoverageSheet* m_sheet = nullptr;  // while showCoverage

    QWidget* m_spinner = nullptr;
    StorageButton* m_refresh = nullptr;
    StorageButton* m_sectionButtons[2] = {};
    QStackedWidget* m_sections = nullptr;
    QStackedWidget* m_region = nullptr;  // nothing, loading, error, content
    StorageEmptyView* m_loading = nullptr;
    StorageEmptyView* m_error = nullptr;
    StorageButton* m_tryAgain = nullptr;
    QWidget* m_errorColumn = nullptr;
    QWidget* m_content = nullptr;
    TintedLabel* m_cardValues[4] = {};
    QLabel* m_cardCaptions[4] = {};
    QWidget* m_refreshFailure = nullptr;
    SymbolTextLabel* m_refreshFailureLabel = nullptr;
    QWidget* m_partial = nullptr;
    SymbolTextLabel* m_partialLabel = nullptr;
    StorageButton* m_viewCoverage = nullptr;
    QLineEdit* m_search = nullptr;
    StorageButton* m_allButton = nullptr;
    StorageButton* m_providerButtons[2] = {};
    StorageButton* m_clearFilters = nullptr;
    StorageButton* m_sortButtons[3] = {};
    QLabel* m_showing = nullptr;
    QStackedWidget* m_listStates = nullptr;  // rows, no match, no history
    QListView* m_list = nullptr;
    AISessionRowDelegate* m_delegate = nullptr;
    StorageEmptyView* m_noMatch = nullptr;
    StorageButton* m_noMatchClear = nullptr;
    StorageEmptyView* m_noHistory = nullptr;
    QLabel* m_footerCoverage = nullptr;
    StorageButton* m_footerCoverageButton = nullptr;
    QTimer* m_ageTimer = nullptr;
    AISessionListModel* m_rows = nullptr;
    std::shared_ptr<const std::vector<diskcore::AISessionRecord>> m_records;  // of the shown report
    int64_t m_shownReport = -1;                                               // its reportVersion
    bool m_appeared = false;       // shown once: nothing is left to do ahead
    int64_t m_archiveReport = -1;  // the reportVersion the archive section holds
    ConversationArchiveView* m_archive = nullptr;  // built when first needed
    std::unique_ptr<ConversationArchiveView> m_archiveAhead;  // built ahead, not yet placed
    Appearance m_appearance{};                      // the page's colours
};

}  // namespace zizarer
