// SPDX-License-Identifier: MIT
// The one object through which the application embeds Mac Controls: it owns
// the model, answers whether Mac Controls is busy or an update may be
// installed, and carries the excluded folders into the model.
#pragma once

#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "model/macControls/AppModel.h"

namespace zizarer {

// Interface thread only. Created on first use by the explorer model and kept.
class MacToolsSession : public QObject {
    Q_OBJECT
public:
    // Sets the engine's in-application flag (administrator steps ask through
    // the desktop's dialog) and creates the model, which reads the system at
    // once. Without a platform, the system's (`maccontrols::systemPlatform`).
    explicit MacToolsSession(std::shared_ptr<mactools::MacPlatform> platform = nullptr,
                             maccontrols::MacControlsClock clock = maccontrols::MacControlsClock::system(),
                             QObject* parent = nullptr);

    maccontrols::AppModel& model() { return *m_model; }
    const maccontrols::AppModel& model() const { return *m_model; }

    // A run, a cleanup, a background switch or a storage scan is under way.
    bool isBusy() const { return m_model->isBusy(); }
    // Idle, no review open, nothing pending and no result on screen.
    bool allowsUpdateInstallation() const { return m_model->allowsUpdateInstallation(); }

    // Stored in the model unchanged; sends no `changed()`.
    void setExcludedFolders(std::vector<std::string> folders);
    const std::vector<std::string>& excludedFolders() const { return m_model->excludedFolders(); }

signals:
    // At most one per turn of the event loop, queued after the model changed:
    // observers read the flags again.
    void changed();

private:
    std::unique_ptr<maccontrols::AppModel> m_model;
    bool m_scheduled = false;
    bool m_quietExclusions = false;
};

}  // namespace zizarer
