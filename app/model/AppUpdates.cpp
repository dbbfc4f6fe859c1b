// SPDX-License-Identifier: MIT
#include "model/AppUpdates.h"

#include <QPointer>

#include "model/FeatureHost.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "model/macControls/MacToolsSession.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

AppUpdates::AppUpdates(QVariantMap configuration, UpdaterFactory makeUpdater, QObject* parent)
    : VantryAppUpdates("Zizarer", kBusyMessage, std::move(configuration), std::move(makeUpdater),
                       parent) {}

bool AppUpdates::isIdle(FeatureHost* model) {
    if (!model) {
        return false;
    }
    // System Controls holds an update back for more than its busy work: an
    // open review, pending choices and a result still on screen. Never
    // made just to answer: without a session it allows the update.
    if (const auto* controls = model->featureIfMade<MacToolsSession>();
        controls && !controls->allowsUpdateInstallation()) {
        return false;
    }
    // An update holds back for the same work as a reviewed move.
    return model->work().allows(WorkRequest::easyMoveOperation);
}

void AppUpdates::start(FeatureHost& model) {
    if (m_started) {
        return;
    }
    m_started = true;
    QPointer<FeatureHost> weak(&model);
    connect(&model, &FeatureHost::aboutToChange, this, &VantryAppUpdates::changeObserved,
            Qt::QueuedConnection);
    connect(&model.feature<ConversationArchiveModel>(), &ConversationArchiveModel::changed, this,
            &VantryAppUpdates::changeObserved, Qt::QueuedConnection);
    VantryAppUpdates::start([weak] { return isIdle(weak.data()); });
}

}  // namespace zizarer
