// SPDX-License-Identifier: MIT
// Which icon the desktop gives a program: the Icon= of the desktop entry
// whose Exec or TryExec names the executable.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zizarer {

class DesktopEntryIcons {
public:
    // Reads the `.desktop` files directly in `folders` (missing folders are
    // skipped; files over 256 KiB and links are not read). Worker thread.
    static DesktopEntryIcons read(const std::vector<std::string>& folders);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS (default
    // /usr/local/share:/usr/share) with the Flatpak exports.
    static std::vector<std::string> standardFolders();

    // The icon name (or absolute icon path) for an executable: matched by
    // its full path, else by its file name; none when no entry names it.
    std::optional<std::string> iconFor(const std::string& executablePath) const;

    // One entry's text: its Exec and TryExec programs and its Icon.
    void addEntry(const std::string& text);

private:
    std::map<std::string, std::string> m_byPath;
    std::map<std::string, std::string> m_byName;
};

}  // namespace zizarer
