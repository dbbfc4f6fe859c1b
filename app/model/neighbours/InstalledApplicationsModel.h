// SPDX-License-Identifier: MIT
// Stand-in for the Applications page model: the explorer model reads only its
// two busy flags. The applications subsystem replaces this file.
#pragma once

#include <QObject>
#include <string>

namespace zizarer {

class InstalledApplicationsModel : public QObject {
    Q_OBJECT
public:
    explicit InstalledApplicationsModel(QObject* parent = nullptr) : QObject(parent) {}

    bool loading() const { return m_loading; }
    bool removalBusy() const { return m_removalBusy; }
    const std::string& status() const { return m_status; }
    void setLoading(bool value) { m_loading = value; emit changed(); }
    void setRemovalBusy(bool value) { m_removalBusy = value; emit changed(); }

signals:
    void changed();

private:
    bool m_loading = false;
    bool m_removalBusy = false;
    std::string m_status = "Discovering installed apps…";
};

}  // namespace zizarer
