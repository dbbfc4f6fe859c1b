// SPDX-License-Identifier: MIT
// Finds the installed applications of one user: desktop entries with their
// freedesktop IDs and precedence, Flatpak apps with an active deploy and the
// AppImages of the home's Applications folder, each owner-checked against
// dpkg's file lists. Reads only; never runs or mounts anything.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "diskcore/apps/ApplicationSources.h"
#include "diskcore/apps/InstalledApplication.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// Bounds of one walk. The counts cover every desktop entry, Flatpak app and
// file of the Applications folder examined; depth counts levels below an
// "applications" or Applications folder (a direct child is level 1).
struct DiscoveryLimits {
    int64_t maximumEntries = INT64_MAX;
    int64_t maximumApplications = INT64_MAX;
    int maximumDepth = 12;
    double maximumSeconds = 1e9;
};

// Everything one walk found: hidden entries (NoDisplay, a missing TryExec)
// included, entries that Hidden=true removes left out.
struct ApplicationCatalog {
    std::vector<InstalledApplication> applications;  // in the order found
    // The names installed software leaves on this computer that may name an
    // application's data folder, lower-cased, each with where it was found:
    // its dpkg package (`readDpkgLists`), or the folder of a program on the
    // PATH or of a folder in `ApplicationSources::installedFolders`.
    std::map<std::string, std::string> installedNames;
    // False when a limit, the time budget or a read failure other than a
    // missing folder cut the walk short.
    bool complete = true;
    // False when a Flatpak installation could not be read to its end.
    bool flatpakComplete = true;
};

namespace ApplicationDiscovery {

// The walk. Throws CancelledError when `cancel` is set (polled per folder
// and per entry); nothing else. Blocking; any thread.
ApplicationCatalog catalog(const ApplicationSources& sources, const CancellationToken& cancel,
                           const DiscoveryLimits& limits = {});

// The applications the Applications page lists: the catalog without
// NoDisplay entries, entries OnlyShowIn/NotShowIn keep off this desktop's
// menus and entries whose TryExec is missing, sorted by name in
// the file manager's order (a stable sort). Throws as `catalog`.
std::vector<InstalledApplication> discover(const ApplicationSources& sources, const CancellationToken& cancel);

// The file manager's order of names: the current locale's collation,
// letter case ignored, digit runs by value ("Level 9" before "Level 10").
// <0, 0 or >0. Any thread (one collator per thread).
int compareNames(std::string_view a, std::string_view b);

// The category title of a desktop entry's Categories list (the first match
// of a fixed table; "Uncategorized" without one). Pure.
std::string categoryTitle(const std::vector<std::string>& categories);

// Whether the file at `path` is an AppImage: a regular file (not followed
// through a link) with the ELF magic and "AI" with type 1 or 2 at byte 8.
// Reads 11 bytes; never runs it. False when unreadable.
bool isAppImage(const std::string& path);

// The dpkg package that lists each of `paths` (exact path text) in
// `infoDir`'s "*.list" files, with the list's own path; paths no package
// lists are absent. A package name loses its ":arch" suffix. Throws
// CancelledError; unreadable lists are passed over.
struct DpkgOwner {
    std::string package;
    std::string listPath;
};
std::vector<std::pair<std::string, DpkgOwner>> dpkgOwners(const std::string& infoDir,
                                                          const std::vector<std::string>& paths,
                                                          const CancellationToken& cancel);

// One pass over `infoDir`'s "*.list" files, in name order, each read in
// 64 KiB chunks and never held whole: the owners of `paths` (as
// `dpkgOwners`), and the names that can identify an application's data
// folder (`installedNames` of every listed path, and each package's own
// name), lower-cased, each with the first package that installs it.
// `complete` is false when a list could not be read or `deadline`
// (monotonic seconds) passed before the last one. Throws CancelledError.
struct DpkgLists {
    std::vector<std::pair<std::string, DpkgOwner>> owners;
    std::map<std::string, std::string> names;
    bool complete = true;
};
DpkgLists readDpkgLists(const std::string& infoDir, const std::vector<std::string>& paths,
                        const CancellationToken& cancel, double deadline);

// Calls `visit` with each name an installed path gives that may name an
// application's data folder: a program directly in /usr/bin, /usr/sbin,
// /bin, /sbin or /usr/games, and a folder directly in /usr/share,
// /usr/lib (and its multiarch folder), /lib, /usr/libexec, /etc, /etc/xdg
// or /opt (a path below it shows that it is a folder). Names shorter than
// two characters or hidden are passed over. Pure.
void installedNames(std::string_view path, const std::function<void(std::string_view)>& visit);

}  // namespace ApplicationDiscovery

}  // namespace diskcore
