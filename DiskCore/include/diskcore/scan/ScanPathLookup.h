// SPDX-License-Identifier: MIT
// Finds a scan's node by its path without a pass over every node.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The node whose `scan.path(id)` is exactly `wanted`, found by walking its
// names down from the root: each folder's children are searched in name
// order, and a folder whose children were recorded in another order (a tree
// built or read elsewhere) is then searched through. Costs the depth of
// `wanted` times the log of each folder's size, not the size of the scan.
// Nothing for an empty scan, a path outside rootPath, one not in the scan,
// or one spelled otherwise than path() spells it (a trailing slash, "//",
// "." or ".."). Pure; any thread, as the scan allows.
std::optional<int64_t> nodeAtPath(const ScanResult& scan, std::string_view wanted);

}  // namespace diskcore
