// SPDX-License-Identifier: MIT
// How the Applications page arranges the list: the search, the category
// groups and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/applications/InstalledApplicationsEngine.h"

namespace zizarer {

struct ApplicationGroup {
    std::string category;  // empty for the one group of an ungrouped list
    std::vector<const InstalledApplication*> apps;
};

// The applications of `sorted` (in its order) whose name, path or category
// holds `search` (trimmed; letter case ignored), grouped by category when
// `grouped`: groups in the file manager's name order with "Uncategorized"
// last, only those with a match. Pointers into `sorted`. Pure.
std::vector<ApplicationGroup> applicationGroups(const std::vector<InstalledApplication>& sorted,
                                                const std::string& search, bool grouped);

// `count` in plain decimal with the noun that agrees with it: "1 app",
// "0 apps", "2 apps". Pure.
std::string countText(int64_t count, std::string_view one, std::string_view many);

}  // namespace zizarer
