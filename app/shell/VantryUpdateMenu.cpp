// SPDX-License-Identifier: MIT
#include "shell/VantryUpdateMenu.h"

#include <QAction>

#include "model/VantryAppUpdates.h"

namespace zizarer {

// Offers the update coordinator's state and commands as four menu actions. Clicks go to the
// coordinator, and its changed() signal leads back to refresh(), which sets the actions from the
// coordinator alone, so they hold no state of their own.
VantryUpdateMenu::VantryUpdateMenu(VantryAppUpdates& updates, QObject* parent)
    : QObject(parent), m_updates(updates) {
    m_check = new QAction(QStringLiteral("Check for Updates…"), this);
    connect(m_check, &QAction::triggered, this, [this] { m_updates.checkNow(); });
    m_automatic = new QAction(QStringLiteral("Automatically Check for Updates"), this);
    m_automatic->setCheckable(true);
    // triggered() comes from the user, whereas setChecked() in refresh() emits toggled() only;
    // connecting to toggled() would write each refresh back as if it were a choice.
    connect(m_automatic, &QAction::triggered, this,
            [this](bool on) { m_updates.setAutomaticallyChecks(on); });
    m_waiting = new QAction(QString::fromLatin1(kWaitingLine), this);
    m_waiting->setEnabled(false);
    m_unavailable = new QAction(QString::fromLatin1(kUnavailableLine), this);
    m_unavailable->setEnabled(false);
    connect(&m_updates, &VantryAppUpdates::changed, this, &VantryUpdateMenu::refresh);
    refresh();
}

void VantryUpdateMenu::refresh() {
    m_check->setEnabled(m_updates.mayCheckNow());
    // Without a configured release nothing checks: the toggle shows off, as
    // the settings window's switch does.
    m_automatic->setEnabled(m_updates.isAvailable());
    m_automatic->setChecked(m_updates.isAvailable() && m_updates.automaticallyChecks());
    m_waiting->setVisible(m_updates.waitingForIdle());
    m_unavailable->setVisible(!m_updates.isAvailable());
}

}  // namespace zizarer
