// SPDX-License-Identifier: MIT
// A private D-Bus session bus for one test: its own dbus-daemon, stopped
// with the object.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "UiTestSupport.h"

namespace zizarer::test {

// Starts a dbus-daemon and reads the address from the first line it prints; connect() then opens
// named connections to that address. If the daemon is not found, does not start or prints nothing
// in time, the address stays empty and running() is false. The destructor drops the named
// connections before it stops the daemon.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            return;
        }
        // Without forking, the daemon remains the process that m_process started, so terminate()
        // reaches it.
        m_process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address")});
        if (!m_process.waitForStarted(5000)) {
            return;
        }
        uitest::waitFor([&] { return m_process.canReadLine(); }, 5000);
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : m_names) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_process.terminate();
        m_process.waitForFinished(3000);
    }
    bool running() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_process;
    QString m_address;
    QStringList m_names;
};

}  // namespace zizarer::test
