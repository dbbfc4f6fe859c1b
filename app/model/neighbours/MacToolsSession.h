// SPDX-License-Identifier: MIT
// Stand-in for the Mac Controls session: a busy flag, change notices and the
// excluded folders its storage cleanup respects. On Linux the controls are not
// available; the Mac Controls screens replace this file.
#pragma once

#include <QObject>
#include <string>
#include <vector>

namespace zizarer {

class MacToolsSession : public QObject {
    Q_OBJECT
public:
    explicit MacToolsSession(QObject* parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return m_busy; }
    void setBusy(bool value) {
        m_busy = value;
        emit changed();
    }
    void setExcludedFolders(std::vector<std::string> folders) {
        m_excludedFolders = std::move(folders);
        ++m_exclusionUpdates;
    }
    const std::vector<std::string>& excludedFolders() const { return m_excludedFolders; }
    int exclusionUpdates() const { return m_exclusionUpdates; }

signals:
    // The session's change notice (the model forwards each one).
    void changed();

private:
    bool m_busy = false;
    std::vector<std::string> m_excludedFolders;
    int m_exclusionUpdates = 0;
};

}  // namespace zizarer
