// SPDX-License-Identifier: MIT
#include "model/AppUpdates.h"

#include <QPointer>

#include "model/ExplorerModel.h"

namespace zizarer {

AppUpdates::AppUpdates(QVariantMap configuration, UpdaterFactory makeUpdater, QObject* parent)
    : VantryAppUpdates("Zizarer", kBusyMessage, std::move(configuration), std::move(makeUpdater),
                       parent) {}

bool AppUpdates::isIdle(ExplorerModel* model) {
    if (!model) {
        return false;
    }
    // An update holds back for the same work as a reviewed move.
    return model->work().allows(WorkRequest::easyMoveOperation) && model->staged().empty() &&
           !model->showCleanup();
}

void AppUpdates::start(ExplorerModel& model) {
    if (m_started) {
        return;
    }
    m_started = true;
    QPointer<ExplorerModel> weak(&model);
    connect(&model, &ExplorerModel::aboutToChange, this, &VantryAppUpdates::changeObserved,
            Qt::QueuedConnection);
    connect(&model.conversationArchive(), &ConversationArchiveModel::changed, this,
            &VantryAppUpdates::changeObserved, Qt::QueuedConnection);
    VantryAppUpdates::start([weak] { return isIdle(weak.data()); });
}

}  // namespace zizarer
