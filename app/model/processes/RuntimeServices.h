// SPDX-License-Identifier: MIT
// What the runtime model reads and calls of the system: the process
// sampler, the drive monitor, the continuous clock, the desktop's idle time
// and its notification service. `standard()` wires the real ones; tests
// hand in fakes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/monitoring/RuntimeProcess.h"
#include "diskcore/volumes/DriveMonitor.h"

namespace zizarer {

class IdleReading;
class RuntimeModel;

// Process samples. `sample` and `reset` run on a worker, one at a time.
class RuntimeSampling {
public:
    virtual ~RuntimeSampling() = default;
    virtual diskcore::RuntimeSnapshot sample() = 0;
    virtual void reset() = 0;
};

// A pending wake-up; destroying it cancels it.
class RuntimeAlarm {
public:
    virtual ~RuntimeAlarm() = default;
};

// The loops' clock. Interface thread.
class RuntimeClock {
public:
    virtual ~RuntimeClock() = default;
    // Calls `fire` once, on the interface thread, `seconds` from now on the
    // continuous clock (time suspended counts, so a wake-up due during a
    // suspend comes on resume).
    virtual std::unique_ptr<RuntimeAlarm> after(double seconds, std::function<void()> fire) = 0;
    // Seconds on the same clock since boot.
    virtual double uptime() const = 0;
};

// One drive event's notice.
struct RuntimeNotice {
    std::string identifier;  // the event's id, upper-case
    std::string title;
    std::string body;        // plain text
};

// The desktop's notification service. Interface thread; nothing here
// blocks: answers come back later on the interface thread.
class RuntimeNotices {
public:
    virtual ~RuntimeNotices() = default;
    // Whether notices may be posted: true or false when the service
    // answered, none when the request failed (no service).
    virtual void requestPermission(std::function<void(std::optional<bool>)> answer) = 0;
    // Posts `notice`; `done` runs once the service accepted or refused it.
    virtual void post(const RuntimeNotice& notice, std::function<void()> done) = 0;
};

// The floating system widget, made by the interface layer. Interface thread.
class RuntimeWidgetPresenter {
public:
    virtual ~RuntimeWidgetPresenter() = default;
    // Brings the widget to the front (made on the first call).
    virtual void show() = 0;
    // Floats above other windows or not; called on every change of the pin.
    virtual void applyPinned(bool pinned) = 0;
};

struct RuntimeServices {
    std::shared_ptr<RuntimeSampling> sampler;
    // Sends SIGTERM or SIGKILL after checking the process again; throws
    // diskcore::RuntimeActionError. Interface thread (a few system calls).
    std::function<void(const diskcore::RuntimeProcess&, bool)> sendSignal;
    std::shared_ptr<diskcore::DriveMonitor> driveMonitor;
    // The local drives, for the widget (worker thread).
    std::function<std::vector<diskcore::DriveCapacity>()> readCapacities;
    std::shared_ptr<RuntimeClock> clock;
    // Asked when first needed; none or an unavailable reading means idle
    // time is unknown.
    std::function<std::shared_ptr<IdleReading>()> idle;
    std::function<std::shared_ptr<RuntimeNotices>()> notices;
    std::function<std::unique_ptr<RuntimeWidgetPresenter>(RuntimeModel&)> widget;
    // Never null.
    diskcore::DefaultsStore* defaults = nullptr;

    // The real sampler, drive monitor (its store in
    // DriveMonitor::defaultStorePath()), CLOCK_BOOTTIME, and the idle,
    // notice and widget makers installed below.
    static RuntimeServices standard(diskcore::DefaultsStore& defaults);

    // The desktop's parts, installed by the interface layer at start-up;
    // without them idle time is unknown, notices fail and the widget does
    // not open.
    static void installNotices(std::function<std::shared_ptr<RuntimeNotices>()> make);
    static void installWidget(std::function<std::unique_ptr<RuntimeWidgetPresenter>(RuntimeModel&)> make);
};

}  // namespace zizarer
