// SPDX-License-Identifier: MIT
#include "pages/common/CoalescedRebuild.h"

namespace zizarer {

CoalescedRebuild::CoalescedRebuild(std::function<void()> rebuild) : m_rebuild(std::move(rebuild)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CoalescedRebuild::now);
}

void CoalescedRebuild::scheduleWithin(int milliseconds) {
    if (m_queued) {
        return;
    }
    if (milliseconds <= 0) {
        // A queued call, not a zero timer: it runs with the other events
        // posted in this turn.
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
