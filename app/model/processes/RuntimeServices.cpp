// SPDX-License-Identifier: MIT
#include "model/processes/RuntimeServices.h"

#include "diskcore/monitoring/RuntimeSampler.h"
#include "model/processes/BootClock.h"
#include "model/schedule/ExplorerScheduleHost.h"

namespace zizarer {

namespace {

// Connects the runtime model to the engine's sampler, drive monitor and clock. `standard()` fills
// the struct with objects and closures. The notice and widget closures look up their maker when
// called, not when wired, so a maker installed after `standard()` has returned still takes effect.
class EngineSampler final : public RuntimeSampling {
public:
    diskcore::RuntimeSnapshot sample() override { return m_sampler.sample(); }
    void reset() override { m_sampler.reset(); }

private:
    diskcore::RuntimeSampler m_sampler;
};

// Hands out a reference so that `installNotices` can assign through it. The static is built on the
// first call, so installing does not depend on the initialization order of source files.
std::function<std::shared_ptr<RuntimeNotices>()>& noticesMaker() {
    static std::function<std::shared_ptr<RuntimeNotices>()> make;
    return make;
}

std::function<std::unique_ptr<RuntimeWidgetPresenter>(RuntimeModel&)>& widgetMaker() {
    static std::function<std::unique_ptr<RuntimeWidgetPresenter>(RuntimeModel&)> make;
    return make;
}

}  // namespace

// Keeps only the address of `defaults`, which must outlive the returned services and their copies.
RuntimeServices RuntimeServices::standard(diskcore::DefaultsStore& defaults) {
    RuntimeServices services;
    services.sampler = std::make_shared<EngineSampler>();
    services.sendSignal = [](const diskcore::RuntimeProcess& process, bool force) {
        diskcore::RuntimeSampler::sendSignal(process, force);
    };
    services.driveMonitor = std::make_shared<diskcore::DriveMonitor>(diskcore::DriveMonitor::defaultStorePath());
    services.readCapacities = [] { return diskcore::DriveMonitor::readCapacities(); };
    services.clock = std::make_shared<BootClock>();
    services.idle = [] { return ExplorerScheduleHost::makeIdleReading(); };
    services.notices = [] {
        const auto& make = noticesMaker();
        // Null while no maker is installed.
        return make ? make() : std::shared_ptr<RuntimeNotices>();
    };
    services.widget = [](RuntimeModel& model) {
        const auto& make = widgetMaker();
        return make ? make(model) : std::unique_ptr<RuntimeWidgetPresenter>();
    };
    services.defaults = &defaults;
    return services;
}

void RuntimeServices::installNotices(std::function<std::shared_ptr<RuntimeNotices>()> make) {
    noticesMaker() = std::move(make);
}

// Replaces the previous maker; widgets it already made are untouched.
void RuntimeServices::installWidget(std::function<std::unique_ptr<RuntimeWidgetPresenter>(RuntimeModel&)> make) {
    widgetMaker() = std::move(make);
}

}  // namespace zizarer
