// SPDX-License-Identifier: MIT
#include "model/agents/AgentProtectedPaths.h"

#include <fcntl.h>
#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"

namespace zizarer {

namespace {

// Builds the lists of places an agent may not ask to remove and tests a path against them.
// forHome() gathers fixed entries and the folders named in user-dirs.dirs, then stores each one as
// written and with its links resolved, which is what refuses() compares with. Containment entries
// protect themselves and the folders above them, system trees themselves and what lies below. Both
// directions use startsWithFolder(), which wants a slash after the folder, so "/usr2" does not
// count as inside "/usr".
bool startsWithFolder(std::string_view text, std::string_view folder) {
    return text.size() > folder.size() && text.substr(0, folder.size()) == folder && text[folder.size()] == '/';
}

// XDG_<NAME>_DIR="$HOME/…" or an absolute path, from user-dirs.dirs.
std::vector<std::string> userDirs(const std::string& file, const std::string& home) {
    std::vector<std::string> out;
    auto stored =
        diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, file, 64 * 1024);
    std::istringstream in(stored.bytes);
    for (std::string line; std::getline(in, line);) {
        for (const char* key : {"XDG_DESKTOP_DIR=", "XDG_DOCUMENTS_DIR=", "XDG_DOWNLOAD_DIR="}) {
            // The key must start the line, so commented-out and indented lines are skipped.
            if (line.rfind(key, 0) != 0) {
                continue;
            }
            std::string value = line.substr(std::string_view(key).size());
            // The length test keeps a value of one lone quote from counting as both the opening
            // and the closing one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            // With the home folder /home/me, "$HOME/Docs" becomes "/home/me/Docs"; 5 is the length
            // of "$HOME".
            if (value.rfind("$HOME", 0) == 0) {
                value = home + value.substr(5);
            }
            // Relative paths are ignored, and the home folder is left out because forHome() lists
            // it already.
            if (!value.empty() && value.front() == '/' && value != home && value != home + "/") {
                out.push_back(value);
            }
        }
    }
    return out;
}

}  // namespace

// weakly_canonical resolves the part of the path that exists and appends the rest unchanged. If it
// fails, the path as given is only tidied as text, so the caller still gets something to compare.
std::string resolvedPath(const std::string& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    std::string text = (ec ? std::filesystem::path(path) : resolved).lexically_normal().string();
    // The length test keeps "/" from becoming empty.
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

AgentProtectedPaths AgentProtectedPaths::forHome(const std::string& home, const std::string& application,
                                                 const std::string& userDirsFile) {
    AgentProtectedPaths p;
    p.m_containment = {"/",           home + "/Desktop", home + "/Documents", home + "/Downloads",
                       home + "/Library", "/Applications", "/System",           "/Library",
                       "/Users",      application,       "/home",               "/media",
                       "/mnt",        home + "/.config", home + "/.local"};
    p.m_containment.insert(p.m_containment.begin() + 1, home);
    for (const std::string& dir : userDirs(userDirsFile, home)) {
        p.m_containment.push_back(dir);
    }
    p.m_systemTree = {"/System", "/bin", "/sbin", "/usr", "/private/etc", "/private/var/db"};
    // If /home/me/Documents links to /data/docs, both forms are kept. A candidate arrives with its
    // links resolved, so it is the second form that matches it.
    for (const std::string& written : p.m_containment) {
        for (std::string entry : {written, resolvedPath(written)}) {
            if (!entry.empty()) {
                p.m_containmentForms.push_back(std::move(entry));
            }
        }
    }
    for (const std::string& written : p.m_systemTree) {
        p.m_systemTreeForms.push_back(written);
        p.m_systemTreeForms.push_back(resolvedPath(written));
    }
    return p;
}

std::string AgentProtectedPaths::userDirsFile(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is treated as if it were unset.
    std::string configHome = config && *config == '/' ? std::string(config) : home + "/.config";
    return configHome + "/user-dirs.dirs";
}

std::string AgentProtectedPaths::applicationFolder() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString()
                                        : std::filesystem::path("/proc/self/exe").parent_path().string();
}

AgentProtectedPaths AgentProtectedPaths::current() {
    const std::string home = diskcore::paths::homeDirectory();
    return forHome(home, applicationFolder(), userDirsFile(home));
}

bool AgentProtectedPaths::refuses(std::string_view candidate) const {
    for (const std::string& entry : m_containmentForms) {
        // The entry is the longer text here: /home/me/Documents refuses /home/me, which holds it,
        // but this loop lets /home/me/Documents/old through.
        if (candidate == entry || (entry != "/" && startsWithFolder(entry, candidate))) {
            return true;
        }
    }
    for (const std::string& entry : m_systemTreeForms) {
        // The other way round: /usr refuses /usr/lib because the candidate lies inside the entry.
        if (candidate == entry || startsWithFolder(candidate, entry)) {
            return true;
        }
    }
    namespace pp = diskcore::protectedplaces;
    const std::string path(candidate);
    return pp::isLinuxSystemPath(path) || pp::hasCredentialStore(pp::lowerComponents(path));
}

}  // namespace zizarer
