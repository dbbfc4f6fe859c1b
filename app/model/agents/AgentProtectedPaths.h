// SPDX-License-Identifier: MIT
// The places an agent may never ask to remove: the containment list (the
// place itself or anything holding it) and the system trees (the place or
// anything inside it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zizarer {

// The lists as written, with the links of every entry resolved when they
// are made, so that refuses() asks the file system nothing. A plain value;
// any thread may read it.
class AgentProtectedPaths {
public:
    // The lists for `home` and the folder of the application's executable:
    // the containment entries of the desktop original ("/", home, its
    // Desktop, Documents, Downloads and Library, /Applications, /System,
    // /Library, /Users, the application) plus "/home", "/media", "/mnt",
    // ~/.config, ~/.local and the Desktop, Documents and Download folders
    // named in `userDirsFile` ($XDG_CONFIG_HOME/user-dirs.dirs); the system
    // trees "/System", "/bin", "/sbin", "/usr", "/private/etc",
    // "/private/var/db". Reads `userDirsFile` and resolves each entry's
    // links (as far as the entry exists) now.
    static AgentProtectedPaths forHome(const std::string& home, const std::string& application,
                                       const std::string& userDirsFile);
    // The lists of this process's user and executable, made afresh.
    static AgentProtectedPaths current();
    // $XDG_CONFIG_HOME/user-dirs.dirs ($XDG_CONFIG_HOME when absolute, else
    // `home`/.config).
    static std::string userDirsFile(const std::string& home);
    // The folder of this process's executable.
    static std::string applicationFolder();

    // `candidate` is a node's path with its links resolved and standardised.
    // Each entry is compared as written and with its own links resolved (as
    // they were when the lists were made). Beyond the lists, the Linux system
    // roots and the owner's credential stores refuse too, as the cleanup's
    // own re-check sees them.
    bool refuses(std::string_view candidate) const;

    friend bool operator==(const AgentProtectedPaths&, const AgentProtectedPaths&) = default;

private:
    std::vector<std::string> m_containment;
    std::vector<std::string> m_systemTree;
    // Each entry as written and resolved, empty entries left out.
    std::vector<std::string> m_containmentForms;
    std::vector<std::string> m_systemTreeForms;
};

// The path with its symbolic links resolved (as far as it exists) and
// standardised, without a trailing slash.
std::string resolvedPath(const std::string& path);

}  // namespace zizarer
