// SPDX-License-Identifier: MIT
// Processes and Drive Monitoring: the runtime model (processes, drives, the
// system widget's readings) over the system monitoring engine.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.processes"
Q_DECLARE_LOGGING_CATEGORY(lcProcesses)

namespace zizarer {

FeatureModule processesModule();

}  // namespace zizarer
