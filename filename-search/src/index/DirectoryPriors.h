// SPDX-License-Identifier: MIT
// Directory priors: a small signed score per folder from where it sits.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace quarry {

inline constexpr int kPriorMin = -100;
inline constexpr int kPriorMax = 60;
inline constexpr int kHomeBonus = 15;

// The rule value of a folder directly under "/" (macOS names and their
// Linux equivalents: "home" as "Users", "media" and "mnt" as "Volumes").
int topLevelRule(std::string_view name);
// The rule value of a deeper folder (first rule that applies).
int deepRule(std::string_view name);

// Fills `priors` (one per directory) from each directory's parent directory
// (`dirParents`, parents numbered before children) and name. Directory 0 is
// "/" with prior 0. `home` adds +15 to the home folder itself; the folder
// <home>/.local/share/applications (where Linux keeps the owner's
// applications) gets the home folder's prior + 30, as <home>/Applications does.
void computeDirectoryPriors(std::span<const uint32_t> dirParents,
                            const std::function<std::string_view(uint32_t)>& dirName,
                            std::string_view home, std::span<int8_t> priors);

}  // namespace quarry
