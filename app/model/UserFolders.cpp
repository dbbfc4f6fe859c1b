// SPDX-License-Identifier: MIT
#include "model/UserFolders.h"

#include <array>
#include <exception>
#include <optional>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UserFolders.h"
#include "model/AppLog.h"

namespace zizarer::UserFolders {

std::map<std::string, std::string> parse(std::string_view text, const std::string& home) {
    return diskcore::userfolders::parse(text, home);
}

std::map<std::string, std::string> read(const std::string& home, const std::string& configHome) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDefaults{{
        {"DESKTOP", "Desktop"},
        {"DOCUMENTS", "Documents"},
        {"DOWNLOAD", "Downloads"},
        {"MUSIC", "Music"},
        {"PICTURES", "Pictures"},
        {"PUBLICSHARE", "Public"},
        {"TEMPLATES", "Templates"},
        {"VIDEOS", "Videos"},
    }};
    std::map<std::string, std::string> folders;
    for (const auto& [key, name] : kDefaults) {
        folders[std::string(key)] = diskcore::paths::appending(home, name);
    }
    try {
        const std::string text =
            diskcore::files::readRegularFile(diskcore::paths::appending(configHome, "user-dirs.dirs"), 64 * 1024);
        for (auto& [key, path] : parse(text, home)) {
            folders[key] = std::move(path);
        }
    } catch (const std::exception& error) {
        // No file (or an unreadable one): the defaults stand.
        qCDebug(lcSession) << "No user-dirs.dirs read, the usual folder names stand:" << error.what();
    }
    const std::string standardHome = diskcore::paths::standardized(home);
    std::erase_if(folders, [&](const auto& entry) { return entry.second == standardHome; });
    return folders;
}

std::vector<std::string> mediaFolderNames(const std::map<std::string, std::string>& folders) {
    std::vector<std::string> names;
    for (const char* key : {"VIDEOS", "MUSIC", "PICTURES"}) {
        if (auto it = folders.find(key); it != folders.end()) {
            names.emplace_back(diskcore::paths::lastComponent(it->second));
        }
    }
    return names;
}

}  // namespace zizarer::UserFolders
