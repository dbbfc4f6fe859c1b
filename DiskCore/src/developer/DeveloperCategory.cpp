// SPDX-License-Identifier: MIT
#include "diskcore/developer/DeveloperCategory.h"

namespace diskcore {

namespace {

// Translates developer categories to their text and back through one table, whose order must
// follow indexOf() because rawValue() uses that as the position.
constexpr std::array<std::string_view, kDeveloperCategoryCount> kRawValues = {
    "claudeSessions",  "codexSessions", "aiCaches",      "toolData",
    "gitRepositories", "nodeModules",   "installedModules", "pythonEnvironments",
    "packageCaches",   "containerStorage", "modelCaches", "buildOutputs",
    "temporary",       "installers",    "oldDownloads"};

}  // namespace

std::string_view rawValue(DeveloperCategory category) {
    return kRawValues[indexOf(category)];
}

// The match is exact, including case, and unknown text gives an empty result.
std::optional<DeveloperCategory> developerCategory(std::string_view raw) {
    for (DeveloperCategory category : allDeveloperCategories) {
        if (rawValue(category) == raw) {
            return category;
        }
    }
    return std::nullopt;
}

}  // namespace diskcore
