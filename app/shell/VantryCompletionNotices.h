// SPDX-License-Identifier: MIT
// Completion notices: the owner's switch for a desktop notice when a scan
// finishes while no window is shown. The model posts the notice (through
// ExplorerPlatform); this holds the rules of the switch.
#pragma once

#include <string>

#include "model/ExplorerPlatform.h"

namespace diskcore {
class DefaultsStore;
}

namespace zizarer {

class VantryCompletionNotices {
public:
    static constexpr const char* kSetting = "notifyOnBackgroundCompletion";
    static constexpr const char* kUnavailableHint = "Allow notifications in system settings.";

    // Switching on asks whether the desktop's notification service
    // (org.freedesktop.Notifications) answers; the answer is stored and
    // returned. Switching off, or without the service, stores false and
    // returns false. Linux asks no permission for notices. Interface thread.
    static bool setEnabled(bool enabled, diskcore::DefaultsStore& defaults,
                           ExplorerPlatform& platform);
    // The stored setting (absent: false).
    static bool isEnabled(const diskcore::DefaultsStore& defaults);
};

}  // namespace zizarer
