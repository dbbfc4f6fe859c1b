// SPDX-License-Identifier: MIT
// The names in one folder, hidden ones included.
#pragma once

#include <string>
#include <vector>

namespace diskcore {

// The names in the folder at `path` (without "." and ".."), in the order the
// file system returns them; a symbolic link at `path` is followed. Throws
// EngineError::posix(errno, path) when the folder cannot be opened or read.
std::vector<std::string> listFolderNames(const std::string& path);

}  // namespace diskcore
