// SPDX-License-Identifier: MIT
// The home folders an automatic scan stays out of so the system asks nothing.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/privacy/FullDiskAccessProbe.h"

namespace diskcore {

class AutomaticScanPrivacy {
public:
    static constexpr std::array<std::string_view, 6> protectedHomeFolders{
        "Desktop", "Documents", "Downloads", "Movies", "Music", "Pictures"};

    // Empty for `accessible` (always so on Linux). For `limited` and
    // `unknown`: home + "/" + each folder, standardized ("." and ".."
    // removed, links not resolved), in the order above. Pure; any thread.
    static std::vector<std::string> promptAvoidancePaths(const std::string& homeDirectory,
                                                         FullDiskAccessStatus accessStatus);
};

}  // namespace diskcore
