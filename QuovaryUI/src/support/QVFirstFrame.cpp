// SPDX-License-Identifier: MIT
#include "quovaryui/support/QVFirstFrame.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace quovary {
namespace {

bool measuring() { return !qEnvironmentVariableIsEmpty(QVFirstFrame::kVariable); }

void printMoment(const char* moment) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld\n", moment, static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
    std::fflush(stdout);
}

// Waits until the X server has handled every request sent so far; false
// on other platforms.
bool roundTrip() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    return true;
}

// Watches the top-level widget for its show and first paint, and its
// platform window for the first exposure, which it delivers itself to time
// the paint and flush done inside it.
class FirstFrameFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && !m_shown) {
                m_shown = true;
                printMoment("window-shown");
                if (QWindow* handle = widget->windowHandle()) {
                    handle->installEventFilter(this);
                }
            }
            break;
        case QEvent::Expose:
            if (!m_delivering && !m_painted) {
                printMoment("first-expose");
                m_delivering = true;
                QCoreApplication::sendEvent(watched, event);
                m_delivering = false;
                if (m_painted) {
                    printMoment("first-paint");
                    if (roundTrip()) {
                        printMoment("first-put");
                    }
                    watched->removeEventFilter(this);
                }
                return true;
            }
            break;
        case QEvent::Paint:
            if (!m_painted) {
                m_painted = true;
                // Report after this paint has been composed and flushed.
                QTimer::singleShot(0, [] {
                    printMoment("first-frame");
                    QCoreApplication::exit(0);
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool m_shown = false;
    bool m_painted = false;
    bool m_delivering = false;
};

}  // namespace

void QVFirstFrame::watch(QWidget* window) {
    if (!window || !measuring()) {
        return;
    }
    window->installEventFilter(new FirstFrameFilter(window));
}

void QVFirstFrame::mark(const char* moment) {
    if (measuring()) {
        printMoment(moment);
    }
}

void QVFirstFrame::markShow() {
    static bool marked = false;
    if (!marked && measuring()) {
        marked = true;
        printMoment("window-show");
    }
}

}  // namespace quovary
