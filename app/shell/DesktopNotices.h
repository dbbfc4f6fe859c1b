// SPDX-License-Identifier: MIT
// The runtime model's notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "model/processes/RuntimeServices.h"
#include "pages/common/SessionBus.h"

namespace zizarer {

// Every call is asynchronous: the interface thread never waits for the bus.
// Permission is the service answering GetCapabilities (no service: the
// request failed). A body is sent escaped when the service lists
// "body-markup" and as it is otherwise; the event's identifier travels in
// the hint "x-zizarer-event". Interface thread.
class DesktopNotices final : public QObject, public RuntimeNotices {
    Q_OBJECT

public:
    explicit DesktopNotices(QDBusConnection bus = SessionBus::connection(), QObject* parent = nullptr);

    void requestPermission(std::function<void(std::optional<bool>)> answer) override;
    void post(const RuntimeNotice& notice, std::function<void()> done) override;

private:
    // Runs `then` once the service's capabilities are known (empty when it
    // did not answer).
    void withCapabilities(std::function<void(bool answered)> then);

    QDBusConnection m_bus;
    std::optional<QStringList> m_capabilities;
    std::vector<std::function<void(bool)>> m_waiting;
};

}  // namespace zizarer
