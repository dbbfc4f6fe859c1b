// SPDX-License-Identifier: MIT
// How long the interface thread holds on to one event, measured without
// keeping the event loop busy: the application times every event it hands
// out on the interface thread (wall time and the thread's own CPU time), and
// a 4 ms timer notes how late it fires (which adds the time the thread waited
// for a core). A zero-interval timer (StallMeter) keeps the loop polling and
// takes a core of its own; this one lets the loop sleep between events.
#pragma once

#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <string>

namespace holdmeter {

inline int64_t threadCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace holdmeter

// An application (QCoreApplication, or QApplication for the benchmarks of
// pages) that times the events of its own thread, outermost deliveries only
// (an event sent from inside another counts with it).
template <class Base>
class HoldTiming : public Base {
public:
    HoldTiming(int& argc, char** argv) : Base(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override {
        if (m_depth > 0 || QThread::currentThread() != this->thread()) {
            ++m_depth;
            const bool handled = Base::notify(receiver, event);
            --m_depth;
            return handled;
        }
        // The receiver may be gone after its event (a deferred deletion).
        const char* receiverClass = receiver->metaObject()->className();
        const int64_t wallStart = holdmeter::monotonicNanoseconds();
        const int64_t cpuStart = holdmeter::threadCpuNanoseconds();
        ++m_depth;
        const bool handled = Base::notify(receiver, event);
        --m_depth;
        const int64_t wall = holdmeter::monotonicNanoseconds() - wallStart;
        const int64_t cpu = holdmeter::threadCpuNanoseconds() - cpuStart;
        if (wall > m_longestWall) {
            m_longestWall = wall;
            m_longestWhat = std::string(receiverClass) + " " +
                            std::to_string(static_cast<int>(event->type()));
        }
        m_longestCpu = std::max(m_longestCpu, cpu);
        ++m_events;
        return handled;
    }

    void reset() {
        m_longestWall = 0;
        m_longestCpu = 0;
        m_events = 0;
        m_longestWhat.clear();
    }
    // The longest single event, in wall time (preemption included) and in
    // the interface thread's CPU time.
    double longestWallMilliseconds() const { return static_cast<double>(m_longestWall) / 1e6; }
    double longestCpuMilliseconds() const { return static_cast<double>(m_longestCpu) / 1e6; }
    int64_t events() const { return m_events; }
    // The receiver's class and the event's type of the longest one.
    const std::string& longestWhat() const { return m_longestWhat; }

private:
    int m_depth = 0;
    int64_t m_longestWall = 0;
    int64_t m_longestCpu = 0;
    int64_t m_events = 0;
    std::string m_longestWhat;
};

using HoldApplication = HoldTiming<QCoreApplication>;

// The worst lateness of a timer that asks to fire every 4 ms: what a frame
// would wait, for the interface thread's own work and for a core.
class LatenessMeter {
public:
    static constexpr int kIntervalMilliseconds = 4;

    LatenessMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const int64_t now = holdmeter::monotonicNanoseconds();
            if (m_last >= 0) {
                m_worst = std::max<int64_t>(m_worst, now - m_last - kIntervalMilliseconds * 1000000LL);
            }
            m_last = now;
        });
        m_timer.start(kIntervalMilliseconds);
    }
    void reset() {
        m_worst = 0;
        m_last = -1;
    }
    double worstMilliseconds() const { return static_cast<double>(m_worst) / 1e6; }

private:
    QTimer m_timer;
    int64_t m_last = -1;
    int64_t m_worst = 0;
};
