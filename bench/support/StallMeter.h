// SPDX-License-Identifier: MIT
// The longest gap between two turns of the Qt event loop: a zero-interval
// timer notes each turn. Beside it, the interface thread's own processor
// time within that gap, which tells work on the thread from waiting for a
// core on a loaded machine. Shared by the benchmarks of the interface thread.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

class StallMeter {
public:
    StallMeter() {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 cpu = threadCpuNanoseconds();
            if (m_last >= 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestCpu = cpu - m_lastCpu;
            }
            if (m_last >= 0) {
                m_busiestCpu = std::max(m_busiestCpu, cpu - m_lastCpu);
            }
            m_last = now;
            m_lastCpu = cpu;
        });
        m_clock.start();
        m_timer.start(0);
    }
    void reset() {
        m_longest = 0;
        m_longestCpu = 0;
        m_busiestCpu = 0;
        m_last = -1;
    }
    // Whether a turn has been noted since the reset: gaps are measured from
    // the first one on, so work started before it is not in any gap.
    bool started() const { return m_last >= 0; }
    double longestMilliseconds() const { return static_cast<double>(m_longest) / 1e6; }
    // The interface thread's processor time during the longest gap.
    double longestCpuMilliseconds() const { return static_cast<double>(m_longestCpu) / 1e6; }
    // The most processor time the interface thread spent within one gap
    // (the gap itself may have been shorter in wall time than the longest).
    double busiestCpuMilliseconds() const { return static_cast<double>(m_busiestCpu) / 1e6; }

private:
    static qint64 threadCpuNanoseconds() {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = -1;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestCpu = 0;
    qint64 m_busiestCpu = 0;
};
