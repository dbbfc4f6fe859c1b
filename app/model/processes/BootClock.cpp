// SPDX-License-Identifier: MIT
#include "model/processes/BootClock.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdint>

namespace zizarer {

namespace {

// Provides one-shot wake-ups and an uptime reading, both on the boot-time clock so they agree
// across a suspend. A wake-up is normally a kernel timer descriptor that the Qt event loop
// watches; a precise QTimer takes over if the descriptor cannot be created or armed. The returned
// alarm owns its timer, so destroying it cancels a pending wake-up.
class TimerFdAlarm final : public RuntimeAlarm {
public:
    TimerFdAlarm(int fd, std::function<void()> fire) : m_fd(fd), m_notifier(fd, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this, fire = std::move(fire)] {
            uint64_t expirations = 0;
            // The descriptor is non-blocking, so a notification with no expiry to read fails here
            // and the alarm stays armed.
            if (::read(m_fd, &expirations, sizeof expirations) < 0) {
                return;
            }
            m_notifier.setEnabled(false);
            fire();
        });
    }
    ~TimerFdAlarm() override {
        m_notifier.setEnabled(false);
        ::close(m_fd);
    }

private:
    int m_fd;
    QSocketNotifier m_notifier;
};

class QtAlarm final : public RuntimeAlarm {
public:
    QtAlarm(double seconds, std::function<void()> fire) {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start(static_cast<int>(std::llround(seconds * 1000)));
    }

private:
    QTimer m_timer;
};

}  // namespace

std::unique_ptr<RuntimeAlarm> BootClock::after(double seconds, std::function<void()> fire) {
    // A zero it_value would disarm a timerfd instead of firing it, so short, negative and
    // non-finite delays become one millisecond.
    if (!std::isfinite(seconds) || seconds < 0.001) {
        seconds = 0.001;
    }
    const int fd = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        return std::make_unique<QtAlarm>(seconds, std::move(fire));
    }
    itimerspec due{};
    // Splits the delay into whole seconds and nanoseconds: 2.5 becomes 2 s and 500000000 ns.
    const double whole = std::floor(seconds);
    due.it_value.tv_sec = static_cast<time_t>(whole);
    due.it_value.tv_nsec = static_cast<long>((seconds - whole) * 1e9);
    if (::timerfd_settime(fd, 0, &due, nullptr) != 0) {
        ::close(fd);
        return std::make_unique<QtAlarm>(seconds, std::move(fire));
    }
    return std::make_unique<TimerFdAlarm>(fd, std::move(fire));
}

double BootClock::uptime() const {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace zizarer
