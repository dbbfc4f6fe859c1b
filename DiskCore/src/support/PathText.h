// SPDX-License-Identifier: MIT
// Small text helpers the path rules share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// `text` with the ASCII letters A–Z lowered (other bytes unchanged; every
// name the rules compare against is ASCII).
std::string asciiLowercased(std::string_view text);

// The components of `path` split at "/", empty pieces dropped.
std::vector<std::string> splitComponents(std::string_view path);

// `text` ends with `suffix`.
inline bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace diskcore
