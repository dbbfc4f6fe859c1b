// SPDX-License-Identifier: MIT
// The longest gap between two turns of the Qt event loop: a zero-interval
// timer notes each turn. Shared by the benchmarks of the interface thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

class StallMeter {
public:
    StallMeter() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_last >= 0) {
                m_longest = std::max(m_longest, now - m_last);
            }
            m_last = now;
        });
        m_clock.start();
        m_timer.start(0);
    }
    void reset() {
        m_longest = 0;
        m_last = -1;
    }
    double longestMilliseconds() const { return static_cast<double>(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_longest = 0;
};
