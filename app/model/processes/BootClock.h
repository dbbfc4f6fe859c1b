// SPDX-License-Identifier: MIT
// The runtime loops' clock on Linux: CLOCK_BOOTTIME, which keeps counting
// while the machine is suspended, through a timerfd watched by the event
// loop.
#pragma once

#include "model/processes/RuntimeServices.h"

namespace zizarer {

class BootClock final : public RuntimeClock {
public:
    // A timerfd per wake-up; when one cannot be made (no timerfd), the
    // wake-up falls back to a monotonic Qt timer. Interface thread.
    std::unique_ptr<RuntimeAlarm> after(double seconds, std::function<void()> fire) override;
    double uptime() const override;
};

}  // namespace zizarer
