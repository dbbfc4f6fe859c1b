// SPDX-License-Identifier: MIT
#include "model/StorageLabels.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"

namespace zizarer::StorageLabels {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kFriendlyNames{{
    {"node_modules", "Node dependencies"},
    {".npm", "npm cache"},
    {"_npx", "npx cache"},
    {".pnpm-store", "pnpm store"},
    {".yarn", "Yarn data"},
    {"__pycache__", "Python bytecode cache"},
    {".venv", "Python environment"},
    {"venv", "Python environment"},
    {"DerivedData", "Xcode build data"},
    {".gradle", "Gradle data"},
    {".cargo", "Cargo data"},
    {".rustup", "Rust toolchains"},
    {".cache", "Caches"},
    {".claude", "Claude configuration"},
    {".codex", "Codex configuration"},
    {".docker", "Docker configuration"},
}};

std::string_view stripDataPrefix(std::string_view path) {
    constexpr std::string_view kData = "/System/Volumes/Data";
    if (path.substr(0, kData.size()) == kData && (path.size() == kData.size() || path[kData.size()] == '/')) {
        path.remove_prefix(kData.size());
        if (path.empty()) {
            return "/";
        }
    }
    return path;
}

// `label` for `folder` itself, `label` + the rest below it, or nothing.
bool replacePrefix(std::string_view path, std::string_view folder, std::string_view label, std::string& out) {
    if (folder.empty() || folder == "/") {
        return false;
    }
    if (path == folder) {
        out = std::string(label);
        return true;
    }
    if (path.size() > folder.size() && path.substr(0, folder.size()) == folder && path[folder.size()] == '/') {
        out = std::string(label) + std::string(path.substr(folder.size()));
        return true;
    }
    return false;
}

}  // namespace

std::string component(std::string_view name) {
    for (const auto& [raw, label] : kFriendlyNames) {
        if (raw == name) {
            return std::string(label);
        }
    }
    return diskcore::utf8::sanitized(name);
}

std::string location(std::string_view path) { return location(path, diskcore::paths::homeDirectory()); }

std::string location(std::string_view path, std::string_view home) {
    std::string_view trimmed = stripDataPrefix(path);
    std::string out;
    std::string standardHome = home.empty() ? std::string() : diskcore::paths::standardized(home);
    if (replacePrefix(trimmed, standardHome, "Home", out)) {
        return diskcore::utf8::sanitized(out);
    }
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmp = tmpdir && *tmpdir == '/' ? diskcore::paths::standardized(tmpdir) : std::string();
    for (std::string_view folder : {std::string_view(tmp), std::string_view("/tmp"), std::string_view("/var/tmp")}) {
        if (replacePrefix(trimmed, folder, "Temporary files", out)) {
            return diskcore::utf8::sanitized(out);
        }
    }
    return diskcore::utf8::sanitized(trimmed);
}

std::string size(const diskcore::DiskNode& node, bool allocated, bool compact) {
    if (node.contentsUnreadable()) {
        return compact ? "Not scanned" : "Not scanned · unreadable";
    }
    int64_t bytes = allocated ? node.allocatedBytes : node.logicalBytes;
    if (!node.scanIncomplete()) {
        return diskcore::DiskFormat::bytes(bytes);
    }
    if (bytes > 0) {
        return diskcore::DiskFormat::bytes(bytes) + (compact ? " scanned" : " scanned · incomplete");
    }
    return compact ? "Size unknown" : "Size unknown · incomplete scan";
}

}  // namespace zizarer::StorageLabels
