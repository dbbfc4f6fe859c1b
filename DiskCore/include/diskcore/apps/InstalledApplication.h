// SPDX-License-Identifier: MIT
// One installed application as discovery finds it on this computer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// How the application was installed, which decides its row path, how it is
// measured and whether Zizarer may move it to the Trash.
enum class ApplicationKind {
    debianPackage,  // its desktop entry belongs to a dpkg package
    flatpak,        // an app/<ID> folder of a Flatpak installation
    appImage,       // an AppImage file in the Applications folder of the home
    other,          // any other desktop entry
};

struct InstalledApplication {
    // The row's path, unique in one inventory: the desktop entry, the
    // Flatpak app/<ID> folder or the AppImage file.
    std::string id;
    std::string name;
    ApplicationKind kind = ApplicationKind::other;
    std::string category;  // a display title ("Games", "Uncategorized")
    std::string iconName;  // the entry's Icon: a theme name or an absolute path
    // The bytes of the file an absolute `iconName` names, when the
    // inventory read it (off the interface thread); empty otherwise.
    std::string iconData;
    // The Flatpak ID, else the desktop ID without ".desktop"; absent for an
    // AppImage without an entry.
    std::optional<std::string> bundleID;
    // Name, the Exec program's base name and StartupWMClass, as found.
    std::vector<std::string> names;
    std::string entryPath;  // the desktop entry read, if any
    std::string package;    // the dpkg package (debianPackage)
    std::string packageList;  // its dpkg file list
    std::string flatpakID;  // (flatpak)
    // The user's desktop entries that start this AppImage; they move to the
    // Trash with it.
    std::vector<std::string> integrationEntries;
    bool noDisplay = false;       // NoDisplay=true
    bool notShownHere = false;    // OnlyShowIn/NotShowIn keep it off this desktop's menus
    bool tryExecMissing = false;  // TryExec names no executable program

    // Filled by measuring, not by discovery.
    std::optional<int64_t> allocatedBytes;
    bool sizeUnavailable = false;
    std::optional<Date> lastUsed;

    friend bool operator==(const InstalledApplication&, const InstalledApplication&) = default;
};

}  // namespace diskcore
