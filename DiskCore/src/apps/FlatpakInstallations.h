// SPDX-License-Identifier: MIT
// Flatpak's installations and the apps deployed in them, read from their
// folders the way flatpak lays them out (no flatpak command is run).
#pragma once

#include <string>
#include <vector>

#include "apps/DiscoveryWalk.h"
#include "diskcore/apps/ApplicationSources.h"
#include "diskcore/apps/InstalledApplication.h"

namespace diskcore::apps {

struct FlatpakInstallation {
    std::string path;
};

// The user installation, the system installation and those that
// installations.d configures ([Installation "id"] groups with a Path key),
// each once. A configuration file that cannot be read clears `complete`.
std::vector<FlatpakInstallation> flatpakInstallations(const ApplicationSources& sources, bool& complete);

// The apps of `installation` with an active deploy (app/<ID>/current/active
// is a folder), each with its exported desktop entry's path when it has
// one. A missing installation or app folder is no gap; an unreadable one
// clears `complete`. Each app counts as one entry of `walk`.
std::vector<InstalledApplication> flatpakApps(const FlatpakInstallation& installation, DiscoveryWalk& walk,
                                              bool& complete);

}  // namespace diskcore::apps
