// SPDX-License-Identifier: MIT
#include "diskcore/foundation/UserFolders.h"

#include <optional>

#include "diskcore/foundation/Paths.h"

namespace diskcore::userfolders {
namespace {

constexpr std::string_view kPrefix = "XDG_";
constexpr std::string_view kSuffix = "_DIR";

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// The path of a quoted value: "$HOME/Folder", "$HOME" or "/absolute"; the
// format escapes '"', '\\', '$' and '`' with a backslash.
std::optional<std::string> valuePath(std::string_view value, const std::string& home) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    bool startsAtHome = value.substr(0, 5) == "$HOME" && (value.size() == 5 || value[5] == '/');
    if (startsAtHome) {
        value.remove_prefix(5);
        unescaped = home;
    } else if (value.empty() || value.front() != '/') {
        return std::nullopt;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        unescaped += value[i];
    }
    return paths::standardized(unescaped);
}

}  // namespace

std::map<std::string, std::string> parse(std::string_view text, const std::string& home) {
    std::map<std::string, std::string> folders;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmed(line.substr(0, equals));
        if (key.size() <= kPrefix.size() + kSuffix.size() || key.substr(0, kPrefix.size()) != kPrefix ||
            key.substr(key.size() - kSuffix.size()) != kSuffix) {
            continue;
        }
        if (auto path = valuePath(trimmed(line.substr(equals + 1)), home)) {
            folders[std::string(key.substr(kPrefix.size(), key.size() - kPrefix.size() - kSuffix.size()))] =
                std::move(*path);
        }
    }
    return folders;
}

}  // namespace diskcore::userfolders
