// SPDX-License-Identifier: MIT
#include "pages/agents/AgentApprovalCard.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include "model/agents/AgentAccessModel.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

using agentbridge::AgentRole;

// Builds the card for one pairing request and turns the owner's choices into a call on the model.
// The constructor lays out the request's texts, name field, role picker and buttons, then calls
// showRole(), which needs those widgets to exist. A picked role goes through setRole() into
// m_role, from which showRole() derives the picker index, permission line, approve title and
// warning. Deny sends the request's id; Approve sends the id with the role and name held at the
// moment of the click. A request whose client has gone gets the same layout with approval
// disabled.
AgentApprovalCard::AgentApprovalCard(AgentPairing request, AgentAccessModel& agents, QWidget* parent)
    : quovary::QVCard(0, nullptr, parent), m_request(std::move(request)), m_agents(agents) {
    setObjectName(QStringLiteral("agent-approval-card"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // A request whose client has exited cannot be approved; it is removed
    // at the model's next check.
    const bool gone = m_request.clientGone;
    column->addWidget(agentpage::labelled(gone ? QStringLiteral("xmark.circle") : QStringLiteral("person.badge.key"),
                                          gone ? QStringLiteral("Client has exited") : QStringLiteral("Waiting for approval"),
                                          gone ? &Tints::secondaryText : &Tints::yellow, agentpage::headline(), content));
    column->addWidget(agentpage::text(qs(m_request.client), &AppColors::ink, agentpage::title(), content));
    column->addWidget(
        agentpage::selectable(qs(m_request.connection), &Tints::secondaryText, agentpage::monoCaption(), content));
    column->addWidget(agentpage::text(QStringLiteral("This name was provided by the client. Approve only the connection "
                                                     "you just started on this computer."),
                                      &Tints::secondaryText, agentpage::callout(), content));

    m_name = new QLineEdit(content);
    m_name->setPlaceholderText(QStringLiteral("Session name"));
    m_name->setAccessibleName(QStringLiteral("Session name"));
    m_name->setFont(agentpage::body());
    m_name->setMaximumWidth(420);
    // A grey outline reads on the light and on the dark card alike.
    m_name->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid rgba(128, 128, 128, 150); border-radius: 6px; padding: 4px 6px; }"));
    column->addWidget(m_name);

    auto* roleRow = new QHBoxLayout;
    roleRow->setSpacing(8);
    auto* roleTitle = agentpage::text(QStringLiteral("Role"), &AppColors::ink, agentpage::body(), content);
    roleTitle->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    roleTitle->setWordWrap(false);
    roleRow->addWidget(roleTitle);
    m_picker = new QComboBox(content);
    m_picker->setAccessibleName(QStringLiteral("Role"));
    m_picker->setFont(agentpage::body());
    // Each entry carries its role as item data, so the handler below reads the role back from the
    // entry instead of deriving it from the position.
    for (AgentRole role : agentbridge::kAllAgentRoles) {
        m_picker->addItem(agentpage::roleTitle(role), static_cast<int>(role));
    }
    roleTitle->setBuddy(m_picker);
    roleRow->addWidget(m_picker);
    roleRow->addStretch(1);
    column->addLayout(roleRow);

    m_permissions = agentpage::text(QString(), &Tints::secondaryText, agentpage::caption(), content);
    column->addWidget(m_permissions);
    // The colour is a function that reads m_role when called, so one label serves both warnings:
    // red for Admin, yellow otherwise. The text stays empty until showRole() fills it.
    m_warning = agentpage::text(
        QString(), [this] { return m_role == AgentRole::Admin ? agentpage::red() : Tints::yellow(); },
        agentpage::callout(), content);
    column->addWidget(m_warning);

    auto* buttons = new QHBoxLayout;
    m_deny = new StorageButton(QStringLiteral("deny"), QStringLiteral("Deny"), QString(), false, content);
    buttons->addWidget(m_deny, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    m_approve = new StorageButton(QString(), QString(), QString(), true, content);
    buttons->addWidget(m_approve, 0, Qt::AlignVCenter);
    column->addLayout(buttons);
    setContent(content);

    if (gone) {
        // The button row was added last, so count() - 1 is its index and the notice lands just
        // above it. With eight items in the column, the row is at 7; the notice takes 7 and the
        // row moves to 8.
        column->insertWidget(column->count() - 1,
                             agentpage::text(QStringLiteral("This client is no longer running, so its request is "
                                                            "being removed."),
                                             &Tints::secondaryText, agentpage::callout(), content));
        // Deny stays enabled, so the owner can still dismiss the request by hand.
        m_name->setEnabled(false);
        m_picker->setEnabled(false);
        m_approve->setEnabled(false);
    }
        // QComboBox emits activated for a choice by the user, not for setCurrentIndex(). The call
        // in showRole() therefore does not come back here and loop.
        connect(m_picker, &QComboBox::activated, this,
            [this](int index) { setRole(static_cast<AgentRole>(m_picker->itemData(index).toInt())); });
    connect(m_deny, &QAbstractButton::clicked, this, [this] { m_agents.deny(m_request.id); });
    // The role and name are read at the click, not when the connection is made, so later edits
    // count. The id comes from the card's own copy of the request.
    connect(m_approve, &QAbstractButton::clicked, this,
            [this] { m_agents.approve(m_request.id, m_role, m_name->text().toStdString()); });
    showRole();
}

void AgentApprovalCard::setRole(AgentRole role) {
    m_role = role;
    showRole();
}

// Brings the role-dependent widgets in line with m_role. Both the constructor and setRole() end
// here, so a role set from code shows the same as one picked by hand.
void AgentApprovalCard::showRole() {
    // Uses the role's numeric value as the picker index. This holds while kAllAgentRoles lists the
    // roles in the order of their values, starting at zero; another order would show the wrong
    // entry.
    m_picker->setCurrentIndex(static_cast<int>(m_role));
    m_permissions->setText(agentpage::permissionLine(agentbridge::permissions(m_role)));
    const QString title = QStringLiteral("Approve ") + agentpage::roleTitle(m_role);
    m_approve->setTitle(title.toLower(), title);
    if (m_role == AgentRole::Operator) {
        m_warning->setText(
            QStringLiteral("Can request moving items to Trash. You must still review every item and approve Cleanup."));
    } else if (m_role == AgentRole::Admin) {
        m_warning->setText(
            QStringLiteral("Can request permanent deletion. You must still review every item and approve Cleanup."));
    }
    // For other roles the label may still hold the sentence of an earlier choice, so hiding it is
    // what keeps an outdated warning off the card.
    m_warning->setVisible(m_role == AgentRole::Operator || m_role == AgentRole::Admin);
}

// Resets the name when the card is shown by the program, for example after its page was hidden. A
// name typed before that is replaced, while the chosen role stays.
void AgentApprovalCard::showEvent(QShowEvent* event) {
    // Coming back from a minimised window is not coming on screen.
    if (!event->spontaneous()) {
        m_name->setText(qs(m_request.client));
    }
    quovary::QVCard::showEvent(event);
}

}  // namespace zizarer
