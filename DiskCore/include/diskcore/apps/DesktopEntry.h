// SPDX-License-Identifier: MIT
// A freedesktop desktop entry (".desktop" file): the keys the application
// list and the leftover reference read from its [Desktop Entry] group.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

struct DesktopEntry {
    std::string type;            // "Application", "Link", …
    std::string name;            // the unlocalised Name
    std::string exec;            // the Exec line as written
    std::string tryExec;
    std::string icon;
    std::string startupWMClass;
    std::vector<std::string> categories;
    std::vector<std::string> onlyShowIn;
    std::vector<std::string> notShowIn;
    bool noDisplay = false;
    bool hidden = false;

    // Whether the desktop named by `desktops` ($XDG_CURRENT_DESKTOP's names)
    // shows the entry in its menus: none of them in NotShowIn and, when
    // OnlyShowIn is given, one of them in it (so an unknown desktop shows no
    // entry restricted to others). Pure.
    bool shownIn(const std::vector<std::string>& desktops) const;

    // Parses the text of an entry. Only the [Desktop Entry] group is read;
    // localised keys ("Name[de]") and other groups are ignored. Escapes of
    // string values ("\s", "\n", "\t", "\r", "\\") are decoded. Returns
    // nothing when the text has no [Desktop Entry] group. Pure.
    static std::optional<DesktopEntry> parse(std::string_view text);

    // Reads and parses the entry at `path` (a final link is followed; at
    // most 256 KiB). Nothing when it cannot be read or parsed. Never throws
    // but std::bad_alloc. Any thread.
    static std::optional<DesktopEntry> read(const std::string& path);

    // The program the Exec line starts: its first word, with the entry
    // quoting rules applied ("\"/opt/My App/run\" %U" gives /opt/My App/run);
    // "env VAR=x prog" and "flatpak run ID" are not looked through. Empty
    // when the line is empty.
    static std::string program(std::string_view exec);

    // The freedesktop ID of the entry at `relative` (its path below an
    // "applications" folder): "/" becomes "-" ("kde/org.kde.x.desktop" gives
    // "kde-org.kde.x.desktop").
    static std::string desktopID(std::string_view relative);
};

}  // namespace diskcore
