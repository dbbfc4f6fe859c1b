// SPDX-License-Identifier: MIT
// Seconds since the owner's last input, from the desktop.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <optional>

#include "model/schedule/ScanScheduleHost.h"
#include "pages/common/SessionBus.h"

namespace zizarer {

// Asks, in this order, GNOME's org.gnome.Mutter.IdleMonitor (GetIdletime,
// milliseconds), org.freedesktop.ScreenSaver (GetSessionIdleTime, seconds)
// on the session bus, then the X11 screen-saver extension when the
// application runs on X11; with none of them the reading is unknown. D-Bus
// calls are asynchronous: secondsSinceInput() answers at once from the last
// reading (plus the time since it was taken) and asks again in the
// background, so the interface thread never waits. Interface thread only.
class DesktopIdleTime final : public QObject, public IdleReading {
    Q_OBJECT

public:
    explicit DesktopIdleTime(QDBusConnection bus = SessionBus::connection(), QObject* parent = nullptr);

    std::optional<double> secondsSinceInput() override;
    bool isAvailable() const override { return m_source != Source::none; }

    enum class Source { probing, mutter, screenSaver, x11, none };
    Source source() const { return m_source; }

signals:
    // A new reading arrived.
    void updated();

private:
    void ask();
    void askMutter();
    void askScreenSaver();
    void fallBackToX11();
    void accept(double seconds);

    QDBusConnection m_bus;
    Source m_source = Source::probing;
    bool m_asking = false;
    std::optional<double> m_reading;
    double m_readAt = 0;
};

}  // namespace zizarer
