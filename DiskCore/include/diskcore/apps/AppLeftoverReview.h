// SPDX-License-Identifier: MIT
// The App Data review: which items directly inside the user's application
// data folders an installed application still claims, judged from names
// alone against a reference of installed applications.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The installed applications a review compares names against.
struct AppLeftoverInventory {
    struct Application {
        std::optional<std::string> bundleID;
        std::vector<std::string> names;
        friend bool operator==(const Application&, const Application&) = default;
    };
    enum class Completeness { complete, partial, unknown };

    std::vector<Application> applications;  // in the order found
    Completeness completeness = Completeness::unknown;
    std::optional<Date> checkedAt;
    // Linux: the names installed software leaves on this computer (dpkg
    // packages with the programs and folders they install, the programs on
    // the PATH, the folders of /usr/local and /opt), lower-cased, each with
    // where it was found (its package or folder). An item of one of these
    // names belongs to installed software.
    std::map<std::string, std::string> installedNames;

    // Complete, dated, not empty, and every application has an identifier
    // (a reverse-DNS identifier, or on Linux its desktop file ID: see
    // AppLeftoverReview::isDesktopID) and at least one name.
    bool supportsAbsenceEvidence() const;

    friend bool operator==(const AppLeftoverInventory&, const AppLeftoverInventory&) = default;
};

// "complete", "partial" or "unknown".
std::string_view completenessWord(AppLeftoverInventory::Completeness completeness);

// The two references of one review: every installed application, and the
// Flatpak apps alone (complete when every installation was read), which
// judge the Flatpak data folder by themselves.
struct AppReference {
    AppLeftoverInventory all;
    AppLeftoverInventory flatpak;
    friend bool operator==(const AppReference&, const AppReference&) = default;
};

// One folder whose direct children the review judges.
struct AppDataCategory {
    enum class Reference { all, flatpak };
    std::string path;   // absolute, standardised
    std::string label;  // as the owner reads it ("~/.config")
    Reference reference = Reference::all;
    // The names of the owner's own folders directly inside (the user
    // folders xdg-user-dirs names, such as a music folder kept in the data
    // home): never candidates, whatever their names.
    std::vector<std::string> ownFolders;
    friend bool operator==(const AppDataCategory&, const AppDataCategory&) = default;
};

// The verdict on one item directly inside a category folder.
struct AppLeftoverRecord {
    enum class Status { protectedData, unidentified, unattributedCandidate };
    int64_t id = 0;  // the scan node id
    std::string path;
    std::string name;
    std::string category;  // the category's label
    Status status = Status::unidentified;
    std::vector<std::string> evidence;
    std::string reason;
    std::optional<int64_t> allocatedUpperBound;  // absent when the scan is incomplete
    std::vector<std::string> unknowns;
    friend bool operator==(const AppLeftoverRecord&, const AppLeftoverRecord&) = default;
};

struct AppLeftoverReviewResult {
    std::vector<AppLeftoverRecord> records;  // by path, ascending byte order
    AppLeftoverInventory::Completeness inventoryCompleteness = AppLeftoverInventory::Completeness::unknown;
    std::optional<Date> inventoryCheckedAt;
    AppLeftoverInventory::Completeness flatpakCompleteness = AppLeftoverInventory::Completeness::unknown;
    // Either reference supports absence evidence.
    bool absenceEvidenceAvailable = false;
    // Only the Flatpak reference does: only Flatpak app data can be offered.
    bool flatpakEvidenceOnly = false;
    bool scanIncomplete = false;

    // The records whose status is unattributedCandidate, in order.
    std::vector<AppLeftoverRecord> candidates() const;
    // Whether a candidate has exactly this id and path.
    bool hasCandidate(int64_t id, const std::string& path) const;

    friend bool operator==(const AppLeftoverReviewResult&, const AppLeftoverReviewResult&) = default;
};

namespace AppLeftoverReview {

// A reverse-DNS identifier: at least three dot-separated pieces, each
// non-empty, beginning with an ASCII letter and made of ASCII letters,
// digits and "-". Pure.
bool isIdentifier(std::string_view text);

// A desktop file ID without ".desktop" ("vim", "firefox-esr",
// "org.gnome.Nautilus"), as Linux names its applications: not empty, at
// most 255 bytes, beginning with an ASCII letter or digit and made of ASCII
// letters, digits, "-", "_", ".", "+" and "@". Pure.
bool isDesktopID(std::string_view text);

// The name of a folder an application keeps its data in on Linux
// ("~/.config/gimp", "~/.cache/Slack"): a desktop ID as `isDesktopID`
// accepts, with at least one letter. A folder of such a name that nothing
// installed claims may be offered. Pure.
bool isApplicationFolderName(std::string_view text);

// The category folders of the user whose folders `home`, the data, config,
// cache and state homes name: the four XDG homes, ~/.var/app (judged
// against the Flatpak reference) and ~/.config/autostart. Labels put "~"
// for the home. A home that is the home folder itself or lies above it
// (by its text, or on the disk by device and inode, whatever link or bind
// mount leads there) is left out: its children are the owner's own
// folders, never an application's data. Each category names the user
// folders directly inside it (`ownFolders`), as `configHome`/user-dirs.dirs
// and ~/.config/user-dirs.dirs name them. Reads the disk; any thread.
std::vector<AppDataCategory> categories(const std::string& home, const std::string& configHome,
                                        const std::string& cacheHome, const std::string& dataHome,
                                        const std::string& stateHome);

// One record per node of `scan` that sits directly inside a category folder
// (not a symbolic link, not secret-looking, its chain to the root intact),
// sorted by path. Opens no file. Calls `check` once first and then every
// 256 nodes, passing on what it throws. Pure otherwise; any thread.
//
// On Linux an item is protected when an application's identifier or name
// claims it, when it bears one of the installed names, when its name is the
// desktop's own (the freedesktop folders "Trash", "applications",
// "thumbnails", "autostart"..., the session's services) or this program's,
// or when it shares its first word with installed software
// ("gnome-boxes" beside "gnome-shell"), or when it is one of the owner's
// own folders its category names (`ownFolders`). A folder whose name is a reverse-DNS
// identifier or an application folder name (`isApplicationFolderName`)
// that nothing claims is a candidate when the reference supports absence
// evidence; a file only when its name is a reverse-DNS identifier.
AppLeftoverReviewResult analyze(const ScanResult& scan, const AppReference& reference,
                                const std::vector<AppDataCategory>& categories, const CancellationCheck& check = {});

}  // namespace AppLeftoverReview

}  // namespace diskcore
