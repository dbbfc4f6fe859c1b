// SPDX-License-Identifier: MIT
#include "shell/DesktopIdleTime.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

#include "diskcore/foundation/Date.h"

#if __has_include(<X11/extensions/scrnsaver.h>) && defined(ZIZARER_HAVE_XSS)
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#define ZIZARER_XSS 1
#endif

namespace zizarer {

namespace {

// Returns no value when the build has no screen-saver extension, the application is not running on
// X11, the server lacks the extension or the query fails. Unlike the D-Bus calls, this one waits
// for the X server's answer.
std::optional<double> x11IdleSeconds() {
#ifdef ZIZARER_XSS
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) {
        return std::nullopt;
    }
    int event = 0;
    int error = 0;
    if (!XScreenSaverQueryExtension(display, &event, &error)) {
        return std::nullopt;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) {
        return std::nullopt;
    }
    std::optional<double> seconds;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info)) {
        // The server reports idle time in milliseconds, so 4500 becomes 4.5.
        seconds = static_cast<double>(info->idle) / 1000.0;
    }
    XFree(info);
    return seconds;
#else
    return std::nullopt;
#endif
}

}  // namespace

DesktopIdleTime::DesktopIdleTime(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {
    ask();
}

// Off X11, ask() only starts a request, so the value returned rests on an earlier reply: a reading
// of 30 taken 5 seconds ago gives 35, even if there was input in between. On X11 the reading is
// renewed first, and accept() emits updated() before this returns; a failed query leaves the older
// reading to be extended.
std::optional<double> DesktopIdleTime::secondsSinceInput() {
    if (m_source == Source::x11) {
        if (auto seconds = x11IdleSeconds()) {
            accept(*seconds);
        }
    } else {
        ask();
    }
    if (!m_reading) {
        return std::nullopt;
    }
    return *m_reading + (diskcore::monotonicSeconds() - m_readAt);
}

void DesktopIdleTime::accept(double seconds) {
    m_reading = seconds;
    m_readAt = diskcore::monotonicSeconds();
    emit updated();
}

void DesktopIdleTime::ask() {
    // Allows one request at a time. X11 is read directly instead, and none is final: once reached,
    // no source is tried again.
    if (m_asking || m_source == Source::none || m_source == Source::x11) {
        return;
    }
    if (!m_bus.isConnected()) {
        fallBackToX11();
        return;
    }
    if (m_source == Source::screenSaver) {
        askScreenSaver();
    } else {
        askMutter();
    }
}

void DesktopIdleTime::askMutter() {
    m_asking = true;
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                                  QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                                  QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                                  QStringLiteral("GetIdletime"));
    // The 2000 ms limit makes an unanswered call finish as an error, so m_asking is cleared and
    // later requests can go out.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_asking = false;
        QDBusPendingReply<quint64> reply = *call;
        // The first valid reply settles the source. An error moves on to the next service only
        // while probing; after that the source and last reading stay, and the next
        // secondsSinceInput() asks again.
        if (reply.isValid()) {
            m_source = Source::mutter;
            accept(static_cast<double>(reply.value()) / 1000.0);
        } else if (m_source == Source::probing) {
            askScreenSaver();
        }
    });
}

void DesktopIdleTime::askScreenSaver() {
    m_asking = true;
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                  QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                  QStringLiteral("org.freedesktop.ScreenSaver"),
                                                  QStringLiteral("GetSessionIdleTime"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_asking = false;
        QDBusPendingReply<quint32> reply = *call;
        if (reply.isValid()) {
            m_source = Source::screenSaver;
            // This service already counts in seconds, so nothing is divided here.
            accept(static_cast<double>(reply.value()));
        } else if (m_source == Source::probing) {
            fallBackToX11();
        }
    });
}

// With a disconnected bus this runs inside the constructor, before anyone can connect to
// updated(), so owners must also read the state themselves.
void DesktopIdleTime::fallBackToX11() {
    if (auto seconds = x11IdleSeconds()) {
        m_source = Source::x11;
        accept(*seconds);
    } else {
        m_source = Source::none;
        emit updated();
    }
}

}  // namespace zizarer
