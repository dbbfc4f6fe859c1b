// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/CleanupGuidance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "diskcore/foundation/Paths.h"
#include "support/PathText.h"

namespace diskcore::CleanupGuidance {
namespace {

constexpr std::string_view kDataVolume = "/System/Volumes/Data";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// `path` equals `root` or lies below it, as texts in the same form.
bool isAtOrBelow(std::string_view path, std::string_view root) {
    return path == root ||
           (startsWith(path, root) && (endsWith(root, "/") || path[root.size()] == '/'));
}

// $XDG_CACHE_HOME standardised, when set to an absolute path.
std::optional<std::string> xdgCacheHome() {
    const char* value = std::getenv("XDG_CACHE_HOME");
    if (!value || value[0] != '/') {
        return std::nullopt;
    }
    return paths::standardized(value);
}

bool isRegularFile(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The sibling manifests that make a build or dependency folder regenerable.
const std::vector<std::string_view>* manifestsFor(std::string_view name) {
    static const std::vector<std::string_view> node{"package.json"};
    static const std::vector<std::string_view> swift{"Package.swift"};
    static const std::vector<std::string_view> cargo{"Cargo.toml"};
    static const std::vector<std::string_view> any{"package.json", "Package.swift", "Cargo.toml",
                                                   "CMakeLists.txt", "pyproject.toml"};
    if (name == "node_modules" || name == ".next" || name == ".nuxt") {
        return &node;
    }
    if (name == ".build") {
        return &swift;
    }
    if (name == "target") {
        return &cargo;
    }
    if (name == "build" || name == "dist") {
        return &any;
    }
    return nullptr;
}

bool hasSiblingManifest(const std::string& standard,
                        const std::vector<std::string_view>& manifests) {
    const std::string_view parent = paths::parent(standard);
    for (std::string_view manifest : manifests) {
        if (isRegularFile(paths::appending(parent, manifest))) {
            return true;
        }
    }
    return false;
}

bool pathExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string comparableForm(std::string_view path) {
    return paths::comparable(path, false);
}

bool isInstalledRuntime(std::string_view path) {
    const std::string p = comparableForm(path);
    for (const std::string& component : splitComponents(asciiLowercased(p))) {
        if (endsWith(component, ".app") || endsWith(component, ".framework") ||
            endsWith(component, ".xpc")) {
            return true;
        }
    }
    for (std::string_view prefix :
         {"/usr/", "/opt/", "/System/", "/Library/", "/snap/", "/var/lib/flatpak/"}) {
        if (startsWith(p, prefix)) {
            return true;
        }
    }
    if (endsWith(p, "/lib/node_modules")) {
        return true;
    }
    static constexpr std::array<std::string_view, 12> kMarkers{
        "/node-tools/",           "/node-runtime/",       "/corepack/v1/",
        "/.vscode/extensions/",   "/.cursor/extensions/", "/.devin/extensions/",
        "/.lmstudio/extensions/", "/.volta/tools/image/", "/.nvm/versions/node/",
        "/.bun/install/global/",  "/.config/opencode/",   "/.local/share/flatpak/"};
    for (std::string_view marker : kMarkers) {
        if (p.find(marker) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool isSuggestedPackageCache(std::string_view path, std::string_view home) {
    static constexpr std::array<std::string_view, 11> kNames{
        "npm",      "pnpm",      "yarn",     "pip",    "uv",     "homebrew",
        "go-build", "cocoapods", "composer", "ccache", "sccache"};
    const std::string standard = paths::standardized(path);
    const std::string name = asciiLowercased(paths::lastComponent(standard));
    bool known = false;
    for (std::string_view candidate : kNames) {
        known = known || name == candidate;
    }
    if (!known) {
        return false;
    }
    const std::string h = paths::standardized(home);
    std::vector<std::string> roots{h + "/Library/Caches", h + "/.cache"};
    roots.push_back(std::string(kDataVolume) + roots[0]);
    roots.push_back(std::string(kDataVolume) + roots[1]);
    if (auto xdg = xdgCacheHome()) {
        roots.push_back(*xdg);
    }
    const std::string_view parent = paths::parent(standard);
    for (const std::string& root : roots) {
        if (parent == root) {
            return true;
        }
    }
    return false;
}

bool isSuggestedModelCache(std::string_view path, std::string_view home) {
    const std::string p = comparableForm(path);
    if (p == comparableForm(std::string(home) + "/.cache/huggingface/hub")) {
        return true;
    }
    auto xdg = xdgCacheHome();
    return xdg && p == comparableForm(*xdg + "/huggingface/hub");
}

bool isRegenerableFolder(std::string_view path, std::string_view home) {
    if (isInstalledRuntime(path)) {
        return false;
    }
    const std::string p = comparableForm(path);
    const std::string h = comparableForm(home);
    if (p == h + "/.npm/_cacache") {
        return true;
    }
    if (isSuggestedPackageCache(path, home) || isSuggestedModelCache(path, home)) {
        return true;
    }
    const std::string standard = paths::standardized(path);
    const std::string_view name = paths::lastComponent(standard);
    if (name == "__pycache__") {
        return true;
    }
    if (name == "DerivedData") {
        return startsWith(p, h + "/Library/Developer/");
    }
    const auto* manifests = manifestsFor(name);
    return manifests && hasSiblingManifest(standard, *manifests);
}

std::optional<std::string> requiredNativeCleaner(std::string_view path, std::string_view home) {
    const std::string p = comparableForm(path);
    const std::string h = comparableForm(home);
    std::vector<std::string> roots{comparableForm(h + "/.cache/uv"),
                                   comparableForm(h + "/Library/Caches/uv")};
    if (auto xdg = xdgCacheHome()) {
        roots.push_back(comparableForm(*xdg + "/uv"));
    }
    const std::string ancestorPrefix = endsWith(p, "/") ? p : p + "/";
    for (const std::string& root : roots) {
        if (isAtOrBelow(p, root)) {
            return "uv cache clean";
        }
        if (startsWith(root, ancestorPrefix) && pathExists(root)) {
            return "uv cache clean";
        }
    }
    return std::nullopt;
}

bool isProjectDependencies(std::string_view path) {
    return paths::lastComponent(path) == "node_modules" &&
           isRegenerableFolder(path, paths::homeDirectory());
}

bool canDeletePermanently(std::string_view path, std::string_view home) {
    if (isInstalledRuntime(path)) {
        return false;
    }
    if (isProjectDependencies(path)) {
        return true;
    }
    if (comparableForm(path) == comparableForm(home) + "/.npm/_cacache") {
        return true;
    }
    const std::string name = asciiLowercased(paths::lastComponent(paths::standardized(path)));
    return (name == "npm" || name == "pnpm" || name == "yarn") &&
           isSuggestedPackageCache(path, home);
}

std::optional<std::string> chromeCacheNote(std::string_view path, std::string_view home) {
    const std::string p = paths::standardized(path);
    const std::string h = paths::standardized(home);
    std::vector<std::string> caches{h + "/Library/Caches/Google/Chrome",
                                    h + "/.cache/google-chrome"};
    if (auto xdg = xdgCacheHome()) {
        caches.push_back(*xdg + "/google-chrome");
    }
    for (const std::string& cache : caches) {
        if (isAtOrBelow(p, cache)) {
            return std::string(
                "This is Chrome cache, separate from your browser profile. Clearing it can remove "
                "offline site "
                "data and make pages reload; cookies and sign-ins usually remain. Quit Chrome "
                "before reviewing "
                "cleanup.");
        }
    }
    return std::nullopt;
}

}  // namespace diskcore::CleanupGuidance
