// SPDX-License-Identifier: MIT
#include "pages/common/CoalescedRebuild.h"

#include <algorithm>

namespace zizarer {

// Folds rebuild requests into one pending run, held either as a queued call (m_queued) or in a
// single-shot timer. Both end in now(), which clears them before the callback, so a request made
// while rebuilding counts as new.
CoalescedRebuild::CoalescedRebuild(std::function<void()> rebuild, Turn turn)
    : m_rebuild(std::move(rebuild)), m_turn(turn) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedRebuild::now);
}

void CoalescedRebuild::scheduleWithin(int milliseconds) {
    if (m_queued) {
        return;
    }
    milliseconds = std::max(milliseconds, 0);
    if (milliseconds == 0 && m_turn == Turn::withPostedEvents) {
        m_queued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_queued) {
                    now();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // With 500 ms left, 200 restarts the timer and 800 changes nothing.
    if (!m_timer.isActive() || m_timer.remainingTime() > milliseconds) {
        m_timer.start(milliseconds);
    }
}

void CoalescedRebuild::now() {
    m_queued = false;
    m_timer.stop();
    m_rebuild();
}

}  // namespace zizarer
