// SPDX-License-Identifier: MIT
#include "diskcore/process/VersionManagerShims.h"

#include <array>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

namespace {

bool containsFolder(std::string_view path, std::string_view folder) {
    // `folder` as whole components somewhere in `path`.
    std::string needle = "/";
    needle += folder;
    needle += '/';
    return path.find(needle) != std::string_view::npos;
}

std::optional<VersionManager> byFolder(std::string_view path) {
    struct Marker {
        std::string_view folder;
        VersionManager manager;
    };
    static constexpr std::array<Marker, 7> markers{{
        {"mise/shims", VersionManager::mise},
        {"rtx/shims", VersionManager::mise},
        {".asdf/shims", VersionManager::asdf},
        {".pyenv/shims", VersionManager::pyenv},
        {".volta/bin", VersionManager::volta},
        {".nvm", VersionManager::nvm},
        {"corepack", VersionManager::corepack},
    }};
    for (const Marker& marker : markers) {
        if (containsFolder(path, marker.folder)) {
            return marker.manager;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<VersionManager> VersionManagerShims::detect(std::string_view executable) {
    std::string given = paths::standardized(executable);
    if (auto manager = byFolder(given)) {
        return manager;
    }
    std::string resolved = paths::resolvingSymlinks(given);
    if (resolved == given) {
        return std::nullopt;
    }
    std::string_view target = paths::lastComponent(resolved);
    std::string_view invoked = paths::lastComponent(given);
    if ((target == "mise" || target == "rtx") && invoked != target) {
        return VersionManager::mise;
    }
    if (target == "volta-shim") {
        return VersionManager::volta;
    }
    return byFolder(resolved);
}

std::vector<std::pair<std::string, std::string>> VersionManagerShims::installSwitches(
    VersionManager manager) {
    switch (manager) {
        case VersionManager::mise:
            return {{"MISE_AUTO_INSTALL", "false"},
                    {"MISE_EXEC_AUTO_INSTALL", "false"},
                    {"MISE_NOT_FOUND_AUTO_INSTALL", "false"},
                    {"MISE_TASK_RUN_AUTO_INSTALL", "false"}};
        case VersionManager::corepack:
            return {{"COREPACK_ENABLE_NETWORK", "0"},
                    {"COREPACK_ENABLE_DOWNLOAD_PROMPT", "0"},
                    {"COREPACK_ENABLE_AUTO_PIN", "0"}};
        case VersionManager::asdf:
        case VersionManager::pyenv:
        case VersionManager::volta:
        case VersionManager::nvm:
            break;
    }
    return {};
}

}  // namespace diskcore
