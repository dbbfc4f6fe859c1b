// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Paths.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "diskcore/foundation/Utf8.h"

namespace diskcore::paths {
namespace {
constexpr std::string_view kDataVolume = "/System/Volumes/Data";
}

std::string standardized(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        std::string_view piece = path.substr(i, j - i);
        if (piece.empty() || piece == ".") {
            // skip
        } else if (piece == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(piece);
            }
        } else {
            parts.push_back(piece);
        }
        i = j + 1;
    }
    std::string out;
    out.reserve(path.size());
    for (auto piece : parts) {
        if (absolute || !out.empty()) {
            out.push_back('/');
        }
        out.append(piece);
    }
    if (out.empty()) {
        return absolute ? "/" : ".";
    }
    return out;
}

std::string foldedDataVolume(std::string_view path, bool rootBecomesSlash) {
    if (path == kDataVolume) {
        return rootBecomesSlash ? std::string("/") : std::string(path);
    }
    if (path.size() > kDataVolume.size() && path.substr(0, kDataVolume.size()) == kDataVolume &&
        path[kDataVolume.size()] == '/') {
        return std::string(path.substr(kDataVolume.size()));
    }
    return std::string(path);
}

std::string comparable(std::string_view path, bool rootBecomesSlash) {
    return foldedDataVolume(standardized(path), rootBecomesSlash);
}

std::string resolvingSymlinks(std::string_view path) {
    std::string standard = standardized(path);
    if (standard.empty() || standard.front() != '/') {
        return standard;
    }
    // Resolve the deepest existing ancestor, then re-append the rest.
    std::string head = standard;
    std::string tail;
    while (true) {
        char buffer[PATH_MAX];
        if (realpath(head.c_str(), buffer) != nullptr) {
            std::string resolved(buffer);
            if (!tail.empty()) {
                resolved = appending(resolved, tail);
            }
            return standardized(resolved);
        }
        if (head == "/") {
            return standard;
        }
        std::string_view last = lastComponent(head);
        tail = tail.empty() ? std::string(last) : std::string(last) + "/" + tail;
        head = std::string(parent(head));
    }
}

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return {};
    }
    if (slash == 0) {
        return path.substr(0, 1);
    }
    return path.substr(0, slash);
}

std::string appending(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + name.size() + 1);
    out.append(folder);
    if (out.empty() || out.back() != '/') {
        out.push_back('/');
    }
    out.append(name);
    return out;
}

bool isSameOrDescendant(std::string_view path, std::string_view ancestor) {
    if (ancestor == "/") {
        return !path.empty() && path.front() == '/';
    }
    if (path.size() < ancestor.size() || path.substr(0, ancestor.size()) != ancestor) {
        return false;
    }
    return path.size() == ancestor.size() || path[ancestor.size()] == '/';
}

HomeRule applicationHomeRule() {
    return HomeRule{};
}

HomeRule searchServiceHomeRule() {
    HomeRule rule;
    rule.relativeAllowed = true;
    rule.utf8Required = true;
    rule.passwordDatabase = false;
    return rule;
}

HomeRule sessionPackerHomeRule() {
    HomeRule rule;
    rule.variables = {"HOME", "USERPROFILE"};
    rule.relativeAllowed = true;
    rule.passwordDatabase = false;
    return rule;
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<UserEntry> currentUserEntry() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int status;
    while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t{1} << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (status != 0 || found == nullptr) {
        return std::nullopt;
    }
    UserEntry user;
    if (found->pw_name != nullptr) {
        user.name = found->pw_name;
    }
    if (found->pw_dir != nullptr) {
        user.home = found->pw_dir;
    }
    return user;
}

std::optional<std::string> homeFolder(const HomeRule& rule, const VariableReader& variable,
                                      const PasswordHomeReader& passwordHome) {
    for (const std::string& name : rule.variables) {
        std::optional<std::string> value = variable(name.c_str());
        if (!value) {
            continue;
        }
        const bool usable = !value->empty() && (rule.relativeAllowed || value->front() == '/') &&
                            (!rule.utf8Required || utf8::isValid(*value));
        if (usable) {
            return value;
        }
        break;
    }
    if (!rule.passwordDatabase) {
        return std::nullopt;
    }
    if (passwordHome) {
        return passwordHome();
    }
    const std::optional<UserEntry> entry = currentUserEntry();
    return entry ? entry->home : std::nullopt;
}

std::string homeDirectory() {
    return standardized(homeFolder(applicationHomeRule()).value_or("/"));
}

std::string dataHomeDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    return dataHome && dataHome[0] == '/' ? standardized(dataHome)
                                          : appending(homeDirectory(), ".local/share");
}

std::string realPathOrSame(std::string_view path) {
    const std::string given(path);
    char resolved[PATH_MAX];
    if (realpath(given.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return given;
}

std::string resolvedHomeDirectory() {
    return realPathOrSame(homeDirectory());
}

std::string percentEncoded(std::string_view text, std::string_view plain) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    plain.find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace diskcore::paths
