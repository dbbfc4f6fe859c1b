// SPDX-License-Identifier: MIT
// The AI Sessions page: what Claude Code and Codex transcripts take on disk,
// without a scan, and the conversation archive.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "diskcore/aisessions/AISessionProvider.h"
#include "model/AISessionSort.h"
#include "model/AISessionsModel.h"

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QHBoxLayout;
class QVBoxLayout;

namespace zizarer {

class AISessionListModel;
class ConversationArchiveView;
class ExplorerModel;
class StorageButton;

// Reads the explorer model and its own AISessionsModel; runs the inventory
// when shown and whenever ExplorerModel::aiSessionsRefreshID changes while
// shown. Interface thread.
class AISessionsView : public QWidget {
    Q_OBJECT
public:
    explicit AISessionsView(
        ExplorerModel& model,
        AISessionsModel::Discover discover = AISessionsModel::standardDiscover(),
        QWidget* parent = nullptr);

    AISessionsModel& sessions() { return m_sessions; }
    // Presents the coverage sheet (window-modal).
    void showCoverage();
    // Page state, for tests and screenshots.
    void setFilter(const QString& text);
    void setProviderFilter(std::optional<diskcore::AISessionProvider> provider);
    void setSort(AISessionSort sort);
    int visibleRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* page);
    void buildSessions(QWidget* host);
    void refreshSection();
    void refreshSessions();
    void refreshRows();
    void refreshControls();

    ExplorerModel& m_model;
    AISessionsModel m_sessions;
    QString m_filter;
    std::optional<diskcore::AISessionProvider> m_provider;
    AISessionSort m_sort = AISessionSort::recent;

    QWidget* m_spinner = nullptr;
    StorageButton* m_refresh = nullptr;
    StorageButton* m_sectionButtons[2] = {};
    QStackedWidget* m_sections = nullptr;
    QStackedWidget* m_sessionStates = nullptr;  // loading, error, report
    QLabel* m_placeholder = nullptr;
    QLabel* m_cards[4] = {};
    QLabel* m_cardCaptions[4] = {};
    QLabel* m_refreshFailure = nullptr;
    QLabel* m_partial = nullptr;
    QLineEdit* m_search = nullptr;
    StorageButton* m_allButton = nullptr;
    StorageButton* m_providerButtons[2] = {};
    StorageButton* m_clearFilters = nullptr;
    StorageButton* m_sortButtons[3] = {};
    QLabel* m_showing = nullptr;
    QListView* m_list = nullptr;
    QLabel* m_emptyList = nullptr;
    QLabel* m_footerCoverage = nullptr;
    AISessionListModel* m_rows = nullptr;
    std::shared_ptr<const std::vector<diskcore::AISessionRecord>> m_records;  // of the shown report
    int64_t m_shownReport = -1;                                               // its reportVersion
    ConversationArchiveView* m_archive = nullptr;
};

}  // namespace zizarer
