// SPDX-License-Identifier: MIT
// The labels the interface shows for scanned items: names, places and sizes.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/scan/DiskNode.h"

namespace zizarer {

namespace StorageLabels {

// The display label of a node name: a friendly label for a few well-known
// folder names (package caches, Python environments, build data, agent
// configuration folders), any other name unchanged (invalid UTF-8 replaced).
// Pure; any thread.
std::string component(std::string_view name);

// The short place label of an absolute path: the "/System/Volumes/Data"
// prefix dropped, the home folder shown as "Home" (and "Home/…" below it),
// the temporary folders (/tmp, /var/tmp, $TMPDIR) as "Temporary files".
// Always returns a label; any thread.
std::string location(std::string_view path);
// The same with an explicit home folder (tests).
std::string location(std::string_view path, std::string_view home);

// The size text of a node: "Not scanned" (compact) or "Not scanned ·
// unreadable" for unreadable contents; for a complete node the formatted
// size; for an incomplete node of size above 0 the size + " scanned" (+ " ·
// incomplete" in the long form); for an incomplete node of size 0 "Size
// unknown" (compact) or "Size unknown · incomplete scan". The size is
// allocated or logical bytes by `allocated`. Any thread.
std::string size(const diskcore::DiskNode& node, bool allocated, bool compact);

}  // namespace StorageLabels

}  // namespace zizarer
