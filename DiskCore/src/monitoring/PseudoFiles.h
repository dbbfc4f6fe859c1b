// SPDX-License-Identifier: MIT
// Small reads of /proc and /sys files (which report a size of 0), and the
// number parsing their lines need.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore::pseudo {

// The whole file `name` under the folder descriptor `dirFd` (AT_FDCWD for a
// path), at most `limit` bytes; nothing when it cannot be opened or read or
// is longer. The error of a failed read is left in errno.
std::optional<std::string> readAt(int dirFd, const char* name, std::size_t limit = 64 * 1024);
inline std::optional<std::string> read(const std::string& path, std::size_t limit = 64 * 1024) {
    return readAt(AT_FDCWD, path.c_str(), limit);
}

// A whole unsigned decimal number (surrounding blanks and a final line feed
// allowed); nothing for anything else or an overflow.
std::optional<uint64_t> parseUnsigned(std::string_view text);

// The blank-separated words of `text`.
std::vector<std::string_view> words(std::string_view text);

// Names in the folder, without "." and ".."; empty when unreadable.
std::vector<std::string> list(const std::string& path);

}  // namespace diskcore::pseudo
