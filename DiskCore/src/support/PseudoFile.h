// SPDX-License-Identifier: MIT
// Small reads of /proc and /sys, which report a size of 0 for their files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace diskcore {

// The whole file at `path`, read in chunks; nullopt when it cannot be opened
// or read or holds more than `limit` bytes (errno tells which). Never throws
// but std::bad_alloc.
std::optional<std::string> readPseudoFile(const std::string& path, std::size_t limit = 4096);
// The same for `name` under the folder descriptor `dirFd` (AT_FDCWD: a path).
std::optional<std::string> readPseudoFileAt(int dirFd, const char* name, std::size_t limit);

// The file's text without surrounding whitespace; "" when unreadable.
std::string readTrimmed(const std::string& path);

// True when `path` exists (the final link itself, not its target).
bool pathExists(const std::string& path);

// The names in a folder without "." and ".."; empty when it cannot be read.
std::vector<std::string> listNames(const std::string& path);

}  // namespace diskcore
