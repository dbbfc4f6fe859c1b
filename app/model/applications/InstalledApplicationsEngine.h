// SPDX-License-Identifier: MIT
// The applications engine as the installed-applications model calls it,
// gathered so tests can replace any part.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/apps/ApplicationRemovalPlan.h"
#include "diskcore/apps/ApplicationSizing.h"
#include "diskcore/apps/ApplicationSources.h"
#include "diskcore/apps/InstalledApplication.h"
#include "diskcore/foundation/CancellationToken.h"

namespace zizarer {

using diskcore::ApplicationKind;
using diskcore::InstalledApplication;
using ApplicationRemovalPlan = diskcore::ApplicationRemovalPlan;

inline constexpr size_t kMaximumIconBytes = 1024 * 1024;

// Every function but `move` and `validateIdentity` runs on a worker and may
// throw; diskcore::CancelledError means cancelled.
struct InstalledApplicationsEngine {
    std::function<std::vector<InstalledApplication>(const diskcore::CancellationToken&)> discover;
    std::function<std::optional<int64_t>(const InstalledApplication&, const diskcore::CancellationToken&)> measure;
    // The last use of an application, on a system that records it; empty
    // where it records none (Linux keeps no reliable record), and then the
    // page has no last-use column. A fake supplies dates.
    std::function<std::optional<diskcore::Date>(const InstalledApplication&)> lastUsed;
    std::function<diskcore::RunningApplications()> running;
    std::function<std::shared_ptr<const ApplicationRemovalPlan>(const InstalledApplication&,
                                                                const diskcore::CancellationToken&)>
        prepare;
    std::function<void(const ApplicationRemovalPlan&, const diskcore::CancellationToken&)> validate;
    // The bytes of an icon file named by an absolute Icon= path (at most
    // kMaximumIconBytes), empty when it cannot be read. Never throws.
    std::function<std::string(const std::string& path)> readIcon;
    // Interface thread, right before the move.
    std::function<void(const ApplicationRemovalPlan&)> validateIdentity;
    // The AppImages' folder of the home.
    std::string appImageDir;

    // The engine of this computer for the user whose home and environment
    // are given.
    static InstalledApplicationsEngine system(const diskcore::ApplicationSources& sources);
};

}  // namespace zizarer
