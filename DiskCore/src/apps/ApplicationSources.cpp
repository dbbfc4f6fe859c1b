// SPDX-License-Identifier: MIT
#include "diskcore/apps/ApplicationSources.h"

#include <unistd.h>

#include "diskcore/foundation/Paths.h"

// Works out the folders and desktop names that application discovery uses for one user. current()
// copies the process environment into a map and passes it with the home folder to forUser(), which
// takes variables only from that map and so works for any environment given to it. Folder
// variables count only when absolute; otherwise a default applies or the piece is dropped.
extern char** environ;

namespace diskcore {

namespace {

// Unset, empty and relative values all give the fallback, which is returned as it stands:
// XDG_DATA_HOME=data with the home /home/u gives /home/u/.local/share.
std::string absoluteOr(const std::map<std::string, std::string>& environment, const char* name,
                       std::string fallback) {
    auto found = environment.find(name);
    if (found != environment.end() && !found->second.empty() && found->second.front() == '/') {
        return paths::standardized(found->second);
    }
    return fallback;
}

// The absolute folders of a colon-separated list; `fallback` when unset or
// empty.
std::vector<std::string> absoluteList(const std::map<std::string, std::string>& environment, const char* name,
                                      std::string fallback) {
    std::string list = fallback;
    if (auto found = environment.find(name); found != environment.end() && !found->second.empty()) {
        list = found->second;
    }
    std::vector<std::string> out;
    size_t start = 0;
    // The loop ends once start is one past the size. "/a:b:/c:" gives /a and /c, as b is relative
    // and the last piece is empty. A set list without absolute folders gives an empty result, not
    // the fallback.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string dir = list.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            out.push_back(paths::standardized(dir));
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

ApplicationSources ApplicationSources::forUser(const std::string& home,
                                               const std::map<std::string, std::string>& environment) {
    ApplicationSources sources;
    sources.home = home;
    // Must be set before dataDirs and flatpakUserDir, which are built from it.
    sources.dataHome = absoluteOr(environment, "XDG_DATA_HOME", home + "/.local/share");
    sources.configHome = absoluteOr(environment, "XDG_CONFIG_HOME", home + "/.config");
    sources.cacheHome = absoluteOr(environment, "XDG_CACHE_HOME", home + "/.cache");
    sources.stateHome = absoluteOr(environment, "XDG_STATE_HOME", home + "/.local/state");
    // Goes first because discovery lets the first folder that has an ID win.
    sources.dataDirs.push_back(sources.dataHome);
    for (auto& dir : absoluteList(environment, "XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        sources.dataDirs.push_back(std::move(dir));
    }
    sources.executablePath = absoluteList(environment, "PATH", "/usr/local/bin:/usr/bin:/bin");
    sources.flatpakUserDir = absoluteOr(environment, "FLATPAK_USER_DIR", sources.dataHome + "/flatpak");
    sources.flatpakSystemDir = absoluteOr(environment, "FLATPAK_SYSTEM_DIR", "/var/lib/flatpak");
    sources.flatpakInstallationsDir =
        absoluteOr(environment, "FLATPAK_CONFIG_DIR", "/etc/flatpak") + "/installations.d";
    sources.dpkgInfoDir = absoluteOr(environment, "DPKG_ADMINDIR", "/var/lib/dpkg") + "/info";
    sources.appImageDir = home + "/Applications";
    if (auto desktop = environment.find("XDG_CURRENT_DESKTOP"); desktop != environment.end()) {
        std::string_view rest = desktop->second;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            // Skips empty pieces: "ubuntu::GNOME" gives ubuntu and GNOME. For the last piece colon
            // is npos, so substr takes all that is left.
            if (colon != 0) {
                sources.currentDesktops.emplace_back(rest.substr(0, colon));
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    sources.installedFolders = {"/usr/local/share", "/usr/local/lib", "/opt"};
    return sources;
}

ApplicationSources ApplicationSources::current() {
    std::map<std::string, std::string> environment;
    // environ itself can be null, for example after clearenv(), so item is tested as well as what
    // it points to.
    for (char** item = environ; item && *item; ++item) {
        std::string_view text(*item);
        const size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            // Only the first equals sign splits, so A=b=c has the value b=c. If a name occurs
            // twice, emplace keeps the first.
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return forUser(paths::homeDirectory(), environment);
}

}  // namespace diskcore
