// SPDX-License-Identifier: MIT
// The fifteen developer storage categories.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace diskcore {

// Developer storage categories, in their fixed order: the order of
// `allDeveloperCategories` and of the groups a classification returns.
enum class DeveloperCategory : uint8_t {
    claudeSessions,
    codexSessions,
    aiCaches,
    toolData,
    gitRepositories,
    nodeModules,
    installedModules,
    pythonEnvironments,
    packageCaches,
    containerStorage,
    modelCaches,
    buildOutputs,
    temporary,
    installers,
    oldDownloads,
};

inline constexpr size_t kDeveloperCategoryCount = 15;

// All fifteen categories in declaration order.
inline constexpr std::array<DeveloperCategory, kDeveloperCategoryCount> allDeveloperCategories = {
    DeveloperCategory::claudeSessions,  DeveloperCategory::codexSessions,
    DeveloperCategory::aiCaches,        DeveloperCategory::toolData,
    DeveloperCategory::gitRepositories, DeveloperCategory::nodeModules,
    DeveloperCategory::installedModules, DeveloperCategory::pythonEnvironments,
    DeveloperCategory::packageCaches,   DeveloperCategory::containerStorage,
    DeveloperCategory::modelCaches,     DeveloperCategory::buildOutputs,
    DeveloperCategory::temporary,       DeveloperCategory::installers,
    DeveloperCategory::oldDownloads};

// The raw value: the case name ("claudeSessions"). Never fails.
std::string_view rawValue(DeveloperCategory category);

// The category whose case name equals `raw` exactly (case-sensitive), or none.
std::optional<DeveloperCategory> developerCategory(std::string_view raw);

// The category's position in declaration order (0 ... 14).
constexpr size_t indexOf(DeveloperCategory category) {
    return static_cast<size_t>(category);
}

}  // namespace diskcore

// Hashing hashes the raw value, so equal categories hash alike everywhere.
template <>
struct std::hash<diskcore::DeveloperCategory> {
    size_t operator()(diskcore::DeveloperCategory category) const noexcept {
        return std::hash<std::string_view>{}(diskcore::rawValue(category));
    }
};
