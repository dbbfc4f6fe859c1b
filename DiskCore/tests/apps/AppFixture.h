// SPDX-License-Identifier: MIT
// A small computer in a temporary folder: a home with its XDG folders, a
// system data folder, Flatpak installations and dpkg file lists.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include "diskcore/apps/ApplicationSources.h"
#include "support/TempDir.h"

namespace diskcore::test {

struct AppFixture {
    TempDir dir;

    std::string home() const { return dir.path("home"); }
    std::map<std::string, std::string> environment() const {
        return {{"XDG_DATA_HOME", dir.path("home/.local/share")},
                {"XDG_DATA_DIRS", dir.path("usr/share") + ":" + dir.path("flatpak-system/exports/share")},
                {"FLATPAK_SYSTEM_DIR", dir.path("flatpak-system")},
                {"FLATPAK_CONFIG_DIR", dir.path("etc/flatpak")},
                {"DPKG_ADMINDIR", dir.path("dpkg")},
                {"PATH", dir.path("bin")}};
    }
    ApplicationSources sources() const {
        ApplicationSources sources = ApplicationSources::forUser(home(), environment());
        sources.installedFolders = {dir.path("opt")};
        return sources;
    }

    // A desktop entry under `dataDir` ("usr/share" or "home/.local/share").
    void entry(const std::string& dataDir, const std::string& relative, const std::string& body) const {
        dir.write(dataDir + "/applications/" + relative, "[Desktop Entry]\nType=Application\n" + body);
    }
    // An installed Flatpak app with an active deploy (or an undeployed one).
    void flatpak(const std::string& installation, const std::string& id, const std::string& name,
                 bool deployed = true) const {
        const std::string base = installation + "/app/" + id;
        dir.mkdir(base + "/x86_64/stable/abc/files");
        if (!deployed) {
            return;
        }
        dir.symlink("x86_64/stable", base + "/current");
        dir.symlink("abc", base + "/x86_64/stable/active");
        dir.write(base + "/x86_64/stable/abc/files/bin", std::string(10000, 'x'));
        dir.write(base + "/x86_64/stable/abc/export/share/applications/" + id + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/app/bin/run\nCategories=Game;\n");
    }
    // A file with the AppImage marks (type 2), made executable.
    void appImage(const std::string& relative) const {
        std::string head = std::string("\x7f" "ELF", 4) + std::string(4, '\0') + "AI\x02" + std::string(100, '\0');
        dir.write(relative, head);
        ::chmod(dir.path(relative).c_str(), 0755);
    }
    // dpkg's list of a package's files.
    void package(const std::string& name, const std::vector<std::string>& files) const {
        std::string text = "/.\n";
        for (const auto& file : files) {
            text += file + "\n";
        }
        dir.write("dpkg/info/" + name + ".list", text);
    }
};

}  // namespace diskcore::test
