// SPDX-License-Identifier: MIT
// The AI Agents page: the owner's whole control surface for agent access.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "pages/common/AheadWork.h"
#include "pages/common/CoalescedRebuild.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zizarer {

class AgentAccessModel;
class AgentApprovalCard;
class AgentKeyedRows;
class ExplorerPlatform;
class ListPagination;
class StorageButton;

// Shows the agent-access model and calls one model operation per control:
// the switch, the connection commands (copied through `platform`), the
// desktop extension (revealed in the file manager through `platform`), one
// approval card per waiting client, the approved sessions with their roles,
// the scan folders agents may use, the removal requests newest first (50 to
// a page) with Skip and Review in Cleanup, and the 30 newest agent actions.
// Holds no state of its own besides the open page of requests: after each
// change of the model the page follows it on the next turn of the event
// loop, keeping the rows (and the cards' name and role) whose records did
// not change. Nothing asks for confirmation. The window keeps the page once
// built, hidden while another workspace shows. Interface thread; `agents`
// and `platform` outlive the page.
class AgentAccessView : public QWidget, public PreparesAhead {
    Q_OBJECT

public:
    static constexpr size_t kAuditRows = 30;
    static constexpr int kRequestsPerPage = 50;

    AgentAccessView(AgentAccessModel& agents, ExplorerPlatform& platform, QWidget* parent = nullptr);
    ~AgentAccessView() override;

    // Follows the model at once (tests and screenshots).
    void refreshNow();

    // While hidden, at the page's size: its layout, then its paint in bands.
    std::vector<Step> aheadSteps() override;

    // The parts, for tests.
    QCheckBox* accessToggle() const { return m_toggle; }
    QLabel* listeningLabel() const { return m_listening; }
    // Why the HTTP listener is off while access is on; hidden otherwise.
    QLabel* httpProblemLabel() const { return m_httpProblem; }
    QWidget* warning() const { return m_warning; }
    QLabel* warningLabel() const { return m_warningText; }
    QWidget* connectPanel() const { return m_connect; }
    QLabel* configurationLabel() const { return m_configuration; }
    StorageButton* extensionButton() const { return m_extension; }
    StorageButton* showExtensionButton() const { return m_showExtension; }
    std::vector<AgentApprovalCard*> cards() const;
    QWidget* sessionsSection() const { return m_sessions; }
    std::vector<QWidget*> sessionRows() const;
    QWidget* scanAccessPanel() const { return m_scanAccess; }
    std::vector<QWidget*> rootRows() const;
    QWidget* requestsSection() const { return m_requests; }
    QLabel* requestsTitle() const { return m_requestsTitle; }
    std::vector<QWidget*> requestRows() const;
    ListPagination* requestPages() const { return m_requestPages; }
    QWidget* auditSection() const { return m_audit; }
    std::vector<QWidget*> auditRows() const;

private:
    void refresh();
    void buildAccessPanel(QVBoxLayout* column, QWidget* page);
    void buildConnectPanel(QVBoxLayout* column, QWidget* page);
    void buildSections(QVBoxLayout* column, QWidget* page);
    void showSessions();
    void showRoots();
    void showRequests();
    void showAudit();
    QWidget* sessionRow(size_t index);
    QWidget* requestRow(size_t index);
    QWidget* auditRow(size_t index);

    AgentAccessModel& m_agents;
    ExplorerPlatform& m_platform;
    CoalescedRebuild m_rebuild;
    int m_requestPage = 0;

    QCheckBox* m_toggle = nullptr;
    QLabel* m_listening = nullptr;
    QLabel* m_httpProblem = nullptr;
    QWidget* m_warning = nullptr;
    QLabel* m_warningText = nullptr;
    QWidget* m_connect = nullptr;
    QLabel* m_configuration = nullptr;
    StorageButton* m_copy = nullptr;
    StorageButton* m_extension = nullptr;
    StorageButton* m_showExtension = nullptr;
    QWidget* m_sessions = nullptr;
    QWidget* m_scanAccess = nullptr;
    QWidget* m_requests = nullptr;
    QLabel* m_requestsTitle = nullptr;
    ListPagination* m_requestPages = nullptr;
    QWidget* m_audit = nullptr;
    // The containers of the card, session and request panels: a panel is
    // made inside its container, so its shadow is drawn there from the start.
    QWidget* m_cardList = nullptr;
    QWidget* m_sessionList = nullptr;
    QWidget* m_requestList = nullptr;
    std::unique_ptr<AgentKeyedRows> m_cardRows;
    std::unique_ptr<AgentKeyedRows> m_sessionRows;
    std::unique_ptr<AgentKeyedRows> m_rootRows;
    std::unique_ptr<AgentKeyedRows> m_requestRows;
    std::unique_ptr<AgentKeyedRows> m_auditRows;
};

}  // namespace zizarer
