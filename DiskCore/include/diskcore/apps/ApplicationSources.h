// SPDX-License-Identifier: MIT
// Where this computer keeps its installed applications and their data, as
// the freedesktop base-directory rules, Flatpak and dpkg place them for one
// user. Read from the environment once; tests point every folder at a
// fixture.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace diskcore {

struct ApplicationSources {
    std::string home;
    // $XDG_DATA_HOME, then the folders of $XDG_DATA_DIRS, in precedence
    // order; each holds an "applications" folder of desktop entries.
    std::vector<std::string> dataDirs;
    std::string configHome;  // $XDG_CONFIG_HOME
    std::string cacheHome;   // $XDG_CACHE_HOME
    std::string dataHome;    // $XDG_DATA_HOME
    std::string stateHome;   // $XDG_STATE_HOME
    // $FLATPAK_USER_DIR (else <data home>/flatpak), $FLATPAK_SYSTEM_DIR
    // (else /var/lib/flatpak), and the folder of further installations,
    // $FLATPAK_CONFIG_DIR/installations.d (else /etc/flatpak/…).
    std::string flatpakUserDir;
    std::string flatpakSystemDir;
    std::string flatpakInstallationsDir;
    // dpkg's file lists: $DPKG_ADMINDIR/info (else /var/lib/dpkg/info).
    std::string dpkgInfoDir;
    // The AppImages' folder: <home>/Applications.
    std::string appImageDir;
    // $PATH (else /usr/local/bin:/usr/bin:/bin), where a TryExec without a
    // slash is looked for.
    std::vector<std::string> executablePath;
    // $XDG_CURRENT_DESKTOP's names ("ubuntu:GNOME" gives both), matched
    // against an entry's OnlyShowIn and NotShowIn; empty when unset.
    std::vector<std::string> currentDesktops;
    // Where software installed outside the package manager puts its
    // folders: /usr/local/share, /usr/local/lib, /opt.
    std::vector<std::string> installedFolders;

    // The sources of the user whose home is `home`, from `environment`
    // (relative values are invalid and ignored, as the base-directory rules
    // ask; an empty XDG_DATA_DIRS means /usr/local/share:/usr/share).
    static ApplicationSources forUser(const std::string& home,
                                      const std::map<std::string, std::string>& environment);
    // The same from this process's environment and the user's home folder.
    static ApplicationSources current();
};

}  // namespace diskcore
