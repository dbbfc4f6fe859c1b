// SPDX-License-Identifier: MIT
// Reading a small text the kernel makes (a /proc or /sys file).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// The whole text of `path`, read in one call: the kernel makes the text anew
// for every read from the start, so two reads could join two versions of it.
// Nothing when it cannot be opened or read, is empty, or does not fit
// `maximumBytes`.
inline std::optional<std::string> readKernelText(const std::string& path, size_t maximumBytes = 16384) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;
    }
    std::string text(maximumBytes, '\0');
    const ssize_t read = ::read(fd.get(), text.data(), text.size());
    if (read <= 0 || static_cast<size_t>(read) == text.size()) {
        return std::nullopt;
    }
    text.resize(static_cast<size_t>(read));
    return text;
}

}  // namespace diskcore
