// SPDX-License-Identifier: MIT
#include "shell/StorageMenu.h"

#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/VantryAppUpdates.h"
#include "pages/common/UiText.h"
#include "shell/VantryCompletionNotices.h"
#include "shell/VantryLaunchAtLogin.h"

namespace zizarer {

StorageMenu::StorageMenu(ExplorerModel& model, VantryAppUpdates& updates,
                         VantryLaunchAtLogin& login, Actions actions, QWidget* parent)
    : QMenu(parent), m_model(model), m_updates(updates), m_login(login) {
    setObjectName(QStringLiteral("storage-menu"));
    m_status = addAction(QString());
    m_status->setEnabled(false);
    addSeparator();
    addAction(QStringLiteral("Open Zizarer"), this, actions.openMain);
    m_cancel = addAction(QStringLiteral("Cancel Scan"), this, [this] { m_model.cancel(); });
    addAction(QStringLiteral("System Widget"), this, actions.showSystemWidget);
    addAction(QStringLiteral("Settings…"), this, actions.showSettings);
    m_check =
        addAction(QStringLiteral("Check for Updates…"), this, [this] { m_updates.checkNow(); });
    addSeparator();
    m_launch = addAction(QStringLiteral("Launch at Login"));
    m_launch->setCheckable(true);
    connect(m_launch, &QAction::triggered, this, [this](bool on) { m_login.set(on); });
    m_launchMessage = addAction(QString());
    m_launchMessage->setEnabled(false);
    m_notify = addAction(QStringLiteral("Notify When Scan Finishes"));
    m_notify->setCheckable(true);
    connect(m_notify, &QAction::triggered, this, [this](bool on) {
        const bool stored = VantryCompletionNotices::setEnabled(on, m_model.defaults(),
                                                                m_model.platform());
        m_notifyUnavailable = on && !stored;
        refresh();
    });
    m_notifyHint = addAction(QString::fromLatin1(VantryCompletionNotices::kUnavailableHint));
    m_notifyHint->setEnabled(false);
    addSeparator();
    addAction(QStringLiteral("Quit Zizarer"), this, actions.quit);

    connect(this, &QMenu::aboutToShow, this, &StorageMenu::refresh);
    m_rebuild.follow(&m_model, &FeatureHost::aboutToChange);
    connect(&m_updates, &VantryAppUpdates::changed, this, &StorageMenu::refresh);
    connect(&m_login, &VantryLaunchAtLogin::changed, this, &StorageMenu::refresh);
    refresh();
}

QAction* StorageMenu::entry(const QString& text) const {
    for (QAction* action : actions()) {
        if (action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

void StorageMenu::refresh() {
    const QString status = qs(m_model.menuStatus());
    m_status->setText(status);
    m_status->setToolTip(QStringLiteral("Status: ") + status);
    m_cancel->setVisible(m_model.isScanning());
    m_check->setEnabled(m_updates.mayCheckNow());
    m_launch->setChecked(m_login.isEnabled());
    m_launchMessage->setVisible(m_login.message().has_value());
    m_launchMessage->setText(qs(m_login.message().value_or("")));
    m_notify->setChecked(VantryCompletionNotices::isEnabled(m_model.defaults()));
    m_notifyHint->setVisible(m_notifyUnavailable);
}

}  // namespace zizarer
