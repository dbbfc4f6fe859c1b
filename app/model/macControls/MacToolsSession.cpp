// SPDX-License-Identifier: MIT
#include "model/macControls/MacToolsSession.h"

#include "mactools/Shell.h"
#include "model/macControls/MacControlsPlatform.h"

namespace zizarer {

// Owns the Mac Controls model and folds its bursts of change signals into one queued `changed()`
// per event-loop turn; the relay is connected before the first reload, so changes from that reload
// pass through it too.
MacToolsSession::MacToolsSession(std::shared_ptr<mactools::MacPlatform> platform,
                                 maccontrols::MacControlsClock clock, QObject* parent)
    : QObject(parent) {
    mactools::Shell::inApp = true;
    if (!platform) platform = maccontrols::systemPlatform();
    m_model = std::make_unique<maccontrols::AppModel>(std::move(platform), false, std::move(clock));
    connect(m_model.get(), &maccontrols::AppModel::changed, this, [this] {
        if (m_scheduled || m_quietExclusions) return;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before emitting, so a change an observer makes schedules another
                // emission.
                m_scheduled = false;
                emit changed();
            },
            Qt::QueuedConnection);
    });
    m_model->reload(true);
}

void MacToolsSession::setExcludedFolders(std::vector<std::string> folders) {
    // Makes the relay drop whatever the model signals during this call.
    m_quietExclusions = true;
    m_model->setExcludedFolders(std::move(folders));
    m_quietExclusions = false;
}

}  // namespace zizarer
