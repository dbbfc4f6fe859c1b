// SPDX-License-Identifier: MIT
// Agent Access: the owner-approved access of local AI agents to the scan
// (policy, pairing, reviews, the tools the bridge calls).
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.agents"
Q_DECLARE_LOGGING_CATEGORY(lcAgents)

namespace zizarer {

FeatureModule agentsModule();

}  // namespace zizarer
