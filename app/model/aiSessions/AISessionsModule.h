// SPDX-License-Identifier: MIT
// AI Sessions: the inventory of local AI history, the conversation archive,
// and the workspace's own state (its page, its refresh).
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.aiSessions"
Q_DECLARE_LOGGING_CATEGORY(lcAISessions)

namespace zizarer {

FeatureModule aiSessionsModule();

}  // namespace zizarer
