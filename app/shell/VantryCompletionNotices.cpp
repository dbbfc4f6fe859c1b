// SPDX-License-Identifier: MIT
#include "shell/VantryCompletionNotices.h"

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "model/SettingWrite.h"

namespace zizarer {

// Stores the switch for completion notices, which can be on only while the platform offers
// notifications; switching off never asks the platform.
bool VantryCompletionNotices::setEnabled(bool enabled, diskcore::DefaultsStore& defaults,
                                         ExplorerPlatform& platform) {
    const bool stored = enabled && platform.notificationsAvailable();
    if (!writeSetting(defaults, kSetting, stored)) {
        // When the write is refused, the caller gets what the store still holds.
        return isEnabled(defaults);
    }
    return stored;
}

bool VantryCompletionNotices::isEnabled(const diskcore::DefaultsStore& defaults) {
    return defaults.boolValue(kSetting).value_or(false);
}

}  // namespace zizarer
