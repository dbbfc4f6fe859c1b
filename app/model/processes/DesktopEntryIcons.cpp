// SPDX-License-Identifier: MIT
#include "model/processes/DesktopEntryIcons.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"

namespace zizarer {

namespace {

// Builds a lookup from programs to icons out of desktop entry files. The folders are read in
// order, each entry adds its programs to a full-path map and a file-name map, and the first entry
// to claim a key keeps it. Folder order is therefore precedence, which is why the user's own
// folders are listed before the system ones. A lookup tries the path first and then the name.
constexpr off_t kEntryLimit = 256 * 1024;

std::optional<std::string> readSmallFile(const std::string& path) {
    auto file =
        diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path, kEntryLimit);
    if (file.fault == diskcore::files::StoredFileFault::cannotOpen) {
        return std::nullopt;
    }
    return std::move(file.bytes);
}

// The program of an Exec line: its first word, unquoted, after any
// "env VAR=value" prefix.
std::string programOf(const std::string& command) {
    std::istringstream words(command);
    std::string word;
    while (words >> word) {
        if (word.size() >= 2 && word.front() == '"' && word.back() == '"') {
            word = word.substr(1, word.size() - 2);
        }
        // Skips the prefix word by word: "env LANG=C /usr/bin/app %U" yields "/usr/bin/app".
        if (word == "env" || word.find('=') != std::string::npos) {
            continue;
        }
        return word;
    }
    return {};
}

std::string fileName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void DesktopEntryIcons::addEntry(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    bool inEntry = false;
    std::string icon;
    std::vector<std::string> programs;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '[') {
            // Later groups, such as desktop actions, can carry their own Icon and Exec lines. Only
            // those of the main group count.
            inEntry = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (!inEntry) {
            continue;
        }
        if (line.rfind("Icon=", 0) == 0) {
            icon = line.substr(5);
        } else if (line.rfind("Exec=", 0) == 0 || line.rfind("TryExec=", 0) == 0) {
            programs.push_back(programOf(line.substr(line.find('=') + 1)));
        }
    }
    // Programs are stored after the whole text is read because Icon may follow Exec. An entry
    // without an icon adds nothing, leaving its programs free for a later entry.
    if (icon.empty()) {
        return;
    }
    for (const std::string& program : programs) {
        if (program.empty()) {
            continue;
        }
        if (program.front() == '/') {
            // emplace leaves an existing key alone, so an earlier folder's icon is not
            // overwritten. A bare command such as "app" goes only into the name map.
            m_byPath.emplace(program, icon);
        }
        m_byName.emplace(fileName(program), icon);
    }
}

DesktopEntryIcons DesktopEntryIcons::read(const std::vector<std::string>& folders) {
    DesktopEntryIcons icons;
    for (const std::string& folder : folders) {
        std::error_code error;
        // A folder that is missing or cannot be opened sets the error code instead of throwing,
        // and the loop moves on to the next folder.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const std::string path = it->path().string();
            if (path.ends_with(".desktop")) {
                if (auto text = readSmallFile(path)) {
                    icons.addEntry(*text);
                }
            }
        }
    }
    return icons;
}

std::vector<std::string> DesktopEntryIcons::standardFolders() {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An unset or empty XDG_DATA_HOME falls back to the default below HOME; without either, no
    // such folder is added.
    if (dataHome && *dataHome) {
        folders.push_back(std::string(dataHome) + "/applications");
    } else if (home && *home) {
        folders.push_back(std::string(home) + "/.local/share/applications");
    }
    if (home && *home) {
        folders.push_back(std::string(home) + "/.local/share/flatpak/exports/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (!dir.empty()) {
            folders.push_back(dir + "/applications");
        }
    }
    folders.push_back("/var/lib/flatpak/exports/share/applications");
    return folders;
}

std::optional<std::string> DesktopEntryIcons::iconFor(const std::string& executablePath) const {
    if (auto found = m_byPath.find(executablePath); found != m_byPath.end()) {
        return found->second;
    }
    // The name match covers entries that give a bare command, and programs installed under a
    // different path.
    if (auto found = m_byName.find(fileName(executablePath)); found != m_byName.end()) {
        return found->second;
    }
    return std::nullopt;
}

}  // namespace zizarer
