// SPDX-License-Identifier: MIT
// The card of one client that asked to pair and waits for the owner.
#pragma once

#include "quovaryui/components/QVCard.h"

#include "agentbridge/catalog/AgentRole.h"
#include "model/agents/AgentPairing.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace zizarer {

class AgentAccessModel;
class StorageButton;

// Shows who asks and over which connection, lets the owner name the session
// and choose its role (Cleanup Guide at first), and ends in "Deny" and
// "Approve <role title>". Keeps only the name and the role; each time the
// card comes on screen the name field is set to the client's name again.
// The buttons call deny() and approve() on the model; the model removes the
// pairing (and the page the card) or, when it refuses, nothing changes.
// The card is the kit's card itself, so its shadow falls on the page.
// Interface thread.
class AgentApprovalCard : public quovary::QVCard {
    Q_OBJECT

public:
    AgentApprovalCard(AgentPairing request, AgentAccessModel& agents, QWidget* parent = nullptr);

    const AgentPairing& request() const { return m_request; }
    agentbridge::AgentRole role() const { return m_role; }
    // Chooses a role as the picker does.
    void setRole(agentbridge::AgentRole role);

    // The parts, for tests.
    QLineEdit* nameField() const { return m_name; }
    QComboBox* rolePicker() const { return m_picker; }
    QLabel* permissionsLabel() const { return m_permissions; }
    // The Trash or permanent-deletion sentence (hidden for the other roles).
    QLabel* warningLabel() const { return m_warning; }
    StorageButton* denyButton() const { return m_deny; }
    StorageButton* approveButton() const { return m_approve; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showRole();

    AgentPairing m_request;
    AgentAccessModel& m_agents;
    agentbridge::AgentRole m_role = agentbridge::AgentRole::Guide;
    QLineEdit* m_name = nullptr;
    QComboBox* m_picker = nullptr;
    QLabel* m_permissions = nullptr;
    QLabel* m_warning = nullptr;
    StorageButton* m_deny = nullptr;
    StorageButton* m_approve = nullptr;
};

}  // namespace zizarer
