// SPDX-License-Identifier: MIT
#include "pages/common/WindowVisibility.h"

#include <QEvent>
#include <QMetaObject>
#include <QWindow>

namespace zizarer {

// Reduces Qt events on the probe, its window and its native window to one stored answer. The event
// filter works nothing out itself: it only calls schedule(), which queues updateNow(), and that
// moves the filters with follow() before it asks canBeSeen(). While a call is pending, m_scheduled
// folds further events into it, so a burst of show and expose events costs one evaluation.
WindowVisibility::WindowVisibility(QWidget* probe) : QObject(probe), m_probe(probe) {
    probe->installEventFilter(this);
    follow();
    schedule();
}

bool WindowVisibility::canBeSeen(const QWidget* probe) {
    if (probe == nullptr || !probe->isVisible()) {
        return false;
    }
    const QWidget* window = probe->window();
    if (window == nullptr || !window->isVisible() || window->isMinimized()) {
        return false;
    }
    const QWindow* handle = window->windowHandle();
    return handle != nullptr && handle->isExposed();
}

void WindowVisibility::updateNow() {
    m_scheduled = false;
    follow();
    const bool seen = canBeSeen(m_probe);
    if (seen != m_seen) {
        // Stored before the signal, so a slot that reads isSeen() or calls updateNow() again meets
        // the new answer and causes no second signal.
        m_seen = seen;
        emit seenChanged(seen);
    }
}

void WindowVisibility::schedule() {
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct updateNow() clears the flag, which turns a call still in the queue into a
            // no-op.
            if (m_scheduled) {
                updateNow();
            }
        },
        Qt::QueuedConnection);
}

// Moves the filters to the probe's current window and its native window,
// which Qt makes when the window is first shown and may make again.
void WindowVisibility::follow() {
    QWidget* window = m_probe ? m_probe->window() : nullptr;
    if (window != m_window) {
        // When the probe is itself the window, its filter is the one from the constructor and must
        // stay installed.
        if (m_window && m_window != m_probe) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        if (m_window && m_window != m_probe) {
            m_window->installEventFilter(this);
        }
    }
    QWindow* handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle != m_handle) {
        if (m_handle) {
            m_handle->removeEventFilter(this);
        }
        m_handle = handle;
        if (m_handle) {
            m_handle->installEventFilter(this);
        }
    }
}

bool WindowVisibility::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::ParentChange:
    case QEvent::WindowStateChange:
    case QEvent::WinIdChange:
    case QEvent::Expose:
        schedule();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zizarer
