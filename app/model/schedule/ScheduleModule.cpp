// SPDX-License-Identifier: MIT
#include "model/schedule/ScheduleModule.h"

#include "model/schedule/ScanScheduleModel.h"

Q_LOGGING_CATEGORY(lcSchedule, "zizarer.schedule", QtInfoMsg)

namespace zizarer {

// The Recurring Scans tab of the settings; the shell starts the scheduler
// after launch.
FeatureModule scheduleModule() {
    FeatureModule module;
    module.name = "schedule";
    module.models.push_back(FeatureModel::of<ScanScheduleModel>(
        [](FeatureHost& host) { return std::make_unique<ScanScheduleModel>(&host, host.defaults()); }, true));
    return module;
}

}  // namespace zizarer
