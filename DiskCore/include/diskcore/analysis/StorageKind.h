// SPDX-License-Identifier: MIT
// The kinds of storage the map colours its tiles by.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/scan/DiskNode.h"

namespace diskcore {

// Storage kinds in declaration order (the legend's order). The raw value is
// the display title.
enum class StorageKind : uint8_t { code, caches, toolchains, packages, git, media, documents, agents, generic };

inline constexpr std::array<StorageKind, 9> allStorageKinds = {
    StorageKind::code,  StorageKind::caches,    StorageKind::toolchains,
    StorageKind::packages, StorageKind::git,    StorageKind::media,
    StorageKind::documents, StorageKind::agents, StorageKind::generic};

// The title: "Code", "Caches", "Toolchains", "Packages", "Git", "Media",
// "Documents", "AI & agents", "Other".
std::string_view rawValue(StorageKind kind);

// The kind whose title equals `title` exactly, or none.
std::optional<StorageKind> storageKind(std::string_view title);

// The kind of the storage inside a classified developer subtree.
StorageKind storageKind(DeveloperCategory category);

// The twenty lower-case file names that mark a project folder.
const std::set<std::string>& storageKindProjectMarkers();

// The metadata-only kind of `node`: for a folder, from the lower-cased names
// of its children (`childNames`) and its own name; for anything else, from
// the lower-cased extension of its name. Pure; any thread.
StorageKind metadataKind(const DiskNode& node, const std::unordered_set<std::string>& childNames);

}  // namespace diskcore

template <>
struct std::hash<diskcore::StorageKind> {
    size_t operator()(diskcore::StorageKind kind) const noexcept {
        return std::hash<std::string_view>{}(diskcore::rawValue(kind));
    }
};
