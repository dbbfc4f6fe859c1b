// SPDX-License-Identifier: MIT
#include "diskcore/apps/AppLeftoverReview.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <utility>

#include "apps/LeftoverNames.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UserFolders.h"
#include "diskcore/io/FileLayer.h"
#include "support/PathText.h"

namespace diskcore {

namespace {

using apps::normalized;
using Status = AppLeftoverRecord::Status;

// Compared with a lower-cased path, so entries must be lower case. They match anywhere in the
// text: "token" also hits "tokenizer".
constexpr std::string_view kSecretFragments[] = {"secret", "credential", "keychain", "privatekey", "private-key",
                                                 "private_key", "token", ".env", ".ssh", ".aws", ".gnupg",
                                                 "kube", "apikey", "api-key", "api_key"};
// The order matters, because stem tries each ending once, from first to last. "foo.app.plist"
// loses both endings and becomes "foo", but "foo.app.desktop" becomes "foo.app", since ".app" was
// tried before ".desktop" came off.
constexpr std::string_view kEndings[] = {".plist", ".savedState", ".app", ".desktop"};
// Each word must equal a whole dot-separated piece, at any position: "com.example.shared" is
// reserved, "sharedtools" is not.
constexpr std::string_view kReservedWords[] = {"shared", "common", "group", "system"};
// These match from the start of the key and end at a piece boundary, so "com.apple" covers
// "com.apple.notes" but not "com.applesauce".
constexpr std::string_view kReservedPrefixes[] = {
    "com.apple", "org.apple", "group", "system", "shared", "common", "com.microsoft", "com.google",
    "com.adobe", "com.amazon", "com.mozilla", "org.mozilla", "org.freedesktop", "org.gnome", "org.kde"};

// The desktop's own folders and files in the data, config, cache and state
// homes (the freedesktop specifications' Trash, applications, icons, MIME,
// menus, autostart, thumbnails, recent files and user folders; the session's
// services and drivers), and this program's: never an application's
// leftovers. Lower case.
constexpr std::string_view kDesktopNames[] = {
    "trash", "applications", "icons", "mime", "menus", "desktop-directories", "autostart", "thumbnails",
    "recently-used.xbel", "user-dirs.dirs", "user-dirs.locale", "user-dirs.conf", "mimeapps.list", "sounds",
    "themes", "fonts", "fontconfig", "keyrings", "systemd", "environment.d", "dconf", "dbus-1", "gvfs-metadata",
    "xdg-desktop-portal", "flatpak", "pulse", "pipewire", "wireplumber", "session", "mesa_shader_cache",
    "mesa_shader_cache_db", "nvidia", "gstreamer-1.0", "zizarer"};

constexpr const char* kNoMatch =
    "No exact bundle ID, dot-delimited subidentifier, or normalized full app-name match in the supplied inventory.";
constexpr const char* kMatchedReason = "Matches an installed application reference.";
constexpr const char* kReservedReason = "OS, shared vendor, or ambiguous ownership must remain protected.";
constexpr const char* kCandidateReason =
    "Identifier is absent from the supplied complete reference; ownership and removal safety remain unknown.";
constexpr const char* kUnidentifiedReason = "Ownership is unidentified; review is not a cleanup recommendation.";
constexpr const char* kNoEvidenceReason =
    "Installed-app reference is incomplete, unknown, empty, undated, or missing metadata; absence cannot be "
    "inferred.";
constexpr const char* kIncompleteUnknown = "Scan is incomplete; allocated upper bound is unknown.";
constexpr const char* kFixedUnknowns[] = {
    "Actual owner and current use are unverified.", "Removal safety and recoverability are unknown.",
    "Apps outside the checked folders or installed later may be missing from this reference."};

// Splits at dots. With keepEmpty, "a..b" gives "a", "" and "b", which lets isIdentifier reject the
// gap; without it the empty piece is dropped. The views point into text, which must outlive them.
std::vector<std::string_view> pieces(std::string_view text, bool keepEmpty) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        const std::string_view piece = text.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (keepEmpty || !piece.empty()) {
            out.push_back(piece);
        }
        if (dot == std::string_view::npos) {
            return out;
        }
        start = dot + 1;
    }
}

// Equal, or followed by a dot: "com.example.tool" covers "com.example.tool.helper" but not
// "com.example.toolbox".
bool beginsWithPiece(std::string_view text, std::string_view prefix) {
    return text == prefix || (text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '.');
}

// The node's absolute path when its chain to the root is intact in both
// directions and holds no symbolic link.
std::optional<std::string> metadataPath(int64_t id, const ScanResult& scan) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (id < 0 || id >= count) {
        return std::nullopt;
    }
    // Remembers the nodes passed on the way up, so that a loop in the parent links ends in nullopt
    // instead of running forever.
    std::set<int64_t> visited;
    std::vector<std::string_view> names;
    int64_t current = id;
    while (true) {
        if (!visited.insert(current).second) {
            return std::nullopt;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
        // A node's id must equal its index, as parent links and child lists are both used as
        // indexes. A symbolic link anywhere on the chain, the starting node included, voids the
        // path.
        if (node.id != current || node.isSymlink) {
            return std::nullopt;
        }
        // Node 0 is the one accepted end of the walk. It must be a directory without a parent, and
        // its place on disk comes from the scan's root path, not from its own name.
        if (current == 0) {
            if (node.hasParent() || !node.isDirectory) {
                return std::nullopt;
            }
            std::string path = paths::standardized(scan.rootPath);
            // Names were gathered from the leaf upwards, so they are appended in reverse.
            for (auto name = names.rbegin(); name != names.rend(); ++name) {
                path = paths::appending(path, *name);
            }
            return path;
        }
        // A name that is empty, "." or "..", or that holds a slash, would make the joined path
        // point somewhere else. The parent's range is checked here because it is used as an index
        // just below.
        if (node.name.empty() || node.name == "." || node.name == ".." ||
            node.name.find('/') != std::string_view::npos || !node.hasParent() || node.parentId >= count ||
            node.parentId < 0) {
            return std::nullopt;
        }
        const DiskNode& parent = scan.nodes[static_cast<size_t>(node.parentId)];
        if (!parent.isDirectory) {
            return std::nullopt;
        }
        // The parent must list this node as a child too; a parent link alone is not enough.
        const auto children = scan.children(parent);
        if (std::find(children.begin(), children.end(), current) == children.end()) {
            return std::nullopt;
        }
        names.push_back(node.name);
        current = node.parentId;
    }
}

// Tests the whole path, not just the last name, so a matching folder higher up hides everything
// below it.
bool secretLooking(const std::string& path) {
    const std::string lower = asciiLowercased(path);
    return std::any_of(std::begin(kSecretFragments), std::end(kSecretFragments),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

// Removes known endings whatever their case. The text may end up empty, as for a file named just
// ".app", and callers have to cope with that.
std::string stem(std::string_view name) {
    std::string out(name);
    for (std::string_view ending : kEndings) {
        if (asciiLowercased(out).ends_with(asciiLowercased(ending))) {
            out.resize(out.size() - ending.size());
        }
    }
    return out;
}

std::string withoutAppEnding(std::string text) {
    if (asciiLowercased(text).ends_with(".app")) {
        text.resize(text.size() - 4);
    }
    return text;
}

// Expects a lower-case key with its endings already removed, since the tables are lower case and
// the comparisons are exact. The desktop names must equal the whole key.
bool reserved(std::string_view key) {
    if (std::find(std::begin(kDesktopNames), std::end(kDesktopNames), key) != std::end(kDesktopNames)) {
        return true;
    }
    // Empty pieces are dropped, so a hidden name such as ".system" still yields the piece
    // "system".
    for (auto piece : pieces(key, false)) {
        if (std::find(std::begin(kReservedWords), std::end(kReservedWords), piece) != std::end(kReservedWords)) {
            return true;
        }
    }
    return std::any_of(std::begin(kReservedPrefixes), std::end(kReservedPrefixes),
                       [&](std::string_view prefix) { return beginsWithPiece(key, prefix); });
}

// Protects names from a vendor that still has something installed. With "com.example.editor"
// installed, "com.example.oldtool" shares the first two pieces "com.example" and is not offered as
// a candidate.
bool shared(std::string_view key, const AppLeftoverInventory& inventory) {
    const auto parts = pieces(key, false);
    // A single piece holds no vendor part to compare.
    if (parts.size() < 2) {
        return false;
    }
    const std::string vendor = std::string(parts[0]) + "." + std::string(parts[1]);
    return std::any_of(inventory.applications.begin(), inventory.applications.end(), [&](const auto& app) {
        return app.bundleID && beginsWithPiece(asciiLowercased(*app.bundleID), vendor);
    });
}

// Finds the installed application that claims an entry, by identifier or by full name, and takes
// the first in inventory order. The pointer refers into the inventory; null means no claim.
const AppLeftoverInventory::Application* owner(const std::string& name, const std::string& key,
                                               const AppLeftoverInventory& inventory) {
    std::optional<std::string> normalizedStem;
    for (const auto& app : inventory.applications) {
        if (app.bundleID) {
            const std::string id = asciiLowercased(*app.bundleID);
            // Only identifiers of three or more pieces may claim by prefix. A short one such as
            // "org" would otherwise claim every key that starts with "org.".
            if (AppLeftoverReview::isIdentifier(id) && beginsWithPiece(key, id)) {
                return &app;
            }
        }
        // Worked out once, on first need, because it depends on the entry and not on the
        // application.
        if (!normalizedStem) {
            normalizedStem = normalized(withoutAppEnding(stem(name)));
        }
        // An empty text would equal any application name that also normalizes to nothing. Names
        // are skipped then, but the loop goes on, as a later application may still match by
        // identifier.
        if (normalizedStem->empty()) {
            continue;
        }
        for (const auto& appName : app.names) {
            if (normalized(withoutAppEnding(appName)) == *normalizedStem) {
                return &app;
            }
        }
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) {
        out += (out.empty() ? "" : ", ") + text;
    }
    return out;
}

// Holds references only, so the inventory and its index must outlive it; analyze keeps both for
// the whole pass.
struct Judged {
    const AppLeftoverInventory& inventory;
    const apps::InstalledIndex& installed;
    bool evidence;  // the inventory supports absence evidence
};

// Builds one record, and the order of the branches is the rule: evidence of ownership first, then
// reserved or shared names, and only then a candidate. Moving the candidate branch up would offer
// data that a later test protects.
AppLeftoverRecord attribute(int64_t id, std::string path, const DiskNode& node, const AppDataCategory& category,
                            const Judged& against, bool scanIncomplete) {
    const AppLeftoverInventory& inventory = against.inventory;
    const std::string_view name = node.name;
    AppLeftoverRecord record;
    record.id = id;
    record.path = std::move(path);
    record.name = std::string(name);
    record.category = category.label;
    record.evidence.push_back("Direct root in " + category.label + "; filename metadata only.");
    const std::string key = asciiLowercased(stem(name));
    const bool evidence = against.evidence;
    const apps::InstalledIndex::Entry* installed = nullptr;
    const auto* app = owner(record.name, key, inventory);
    // The index is asked only when no application in the inventory claims the entry, so a direct
    // match supplies the evidence text.
    if (!app) {
        installed = against.installed.find(key, normalized(withoutAppEnding(stem(name))));
    }
    if (app) {
        record.status = Status::protectedData;
        record.reason = kMatchedReason;
        record.evidence.push_back("Installed reference: " + app->bundleID.value_or("no bundle ID") +
                                  "; names: " + joined(app->names) + ".");
    } else if (installed) {
        record.status = Status::protectedData;
        record.reason = kMatchedReason;
        record.evidence.push_back("Installed reference: " + installed->second + "; names: " + installed->first + ".");
    } else if (reserved(key) || shared(key, inventory) || against.installed.sharesFirstWord(key) ||
               std::find(category.ownFolders.begin(), category.ownFolders.end(), name) != category.ownFolders.end()) {
        record.status = Status::protectedData;
        // Without absence evidence nothing becomes a candidate. An identifier qualifies as a file
        // or a folder: "com.example.tool.plist" has the key "com.example.tool". A plain name such
        // as "oldtool" qualifies only as a directory, and a file of that name stays unidentified.
        record.reason = kReservedReason;
    } else if (evidence && (AppLeftoverReview::isIdentifier(key) ||
                            (node.isDirectory && AppLeftoverReview::isApplicationFolderName(key)))) {
        record.status = Status::unattributedCandidate;
        record.evidence.push_back(kNoMatch);
        record.reason = kCandidateReason;
    } else {
        record.status = Status::unidentified;
        record.reason = evidence ? kUnidentifiedReason : kNoEvidenceReason;
    }
    record.unknowns.assign(std::begin(kFixedUnknowns), std::end(kFixedUnknowns));
    // An incomplete scan may have missed content, so its size is no upper bound and is left unset.
    // A negative size also leaves the bound unset.
    if (scanIncomplete) {
        record.unknowns.push_back(kIncompleteUnknown);
    } else if (node.allocatedBytes >= 0) {
        record.allocatedUpperBound = node.allocatedBytes;
    }
    return record;
}

using PlaceIdentity = std::pair<dev_t, ino_t>;

// stat follows links, so a link and its target yield the same device and inode pair. An empty path
// or a failed call gives nullopt.
std::optional<PlaceIdentity> placeIdentity(const std::string& path) {
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return PlaceIdentity{status.st_dev, status.st_ino};
}

// The home folder and every folder above it, reached as written and with
// its links resolved.
std::set<PlaceIdentity> homeAndAbove(const std::string& standardHome) {
    std::set<PlaceIdentity> out;
    // A home that is not absolute has no chain of parents to climb, so the set stays empty.
    if (standardHome.empty() || standardHome.front() != '/') {
        return out;
    }
    // Both chains are needed when the home is a link. With /home/me pointing to /data/me, the
    // first pass covers /home/me, /home and /, and the second adds /data.
    for (const std::string& start : {standardHome, paths::resolvingSymlinks(standardHome)}) {
        for (std::string up = start; !up.empty(); up = std::string(paths::parent(up))) {
            if (auto identity = placeIdentity(up)) {
                out.insert(*identity);
            }
            // Ends the climb at the root without relying on what parent returns for "/".
            if (up == "/") {
                break;
            }
        }
    }
    return out;
}

// The user folders named in each of `configHomes`' user-dirs.dirs (a link
// to it is followed; at most 64 KiB), standardised.
std::set<std::string> namedUserFolders(const std::string& home, const std::vector<std::string>& configHomes) {
    std::set<std::string> out;
    for (const std::string& configHome : configHomes) {
        const auto file = files::readStoredFile(FileLayer::system(), AT_FDCWD,
                                                paths::appending(configHome, "user-dirs.dirs"), 64 * 1024,
                                                files::FinalLink::follow);
        // A missing or unreadable file simply adds no folders; the other configuration homes are
        // still read.
        if (!file.ok()) {
            continue;
        }
        for (auto& [name, path] : userfolders::parse(file.bytes, home)) {
            out.insert(std::move(path));
        }
    }
    return out;
}

}  // namespace

// Whether a missing match may be read as "not installed". One application without a usable
// identifier or a name is enough to say no, because its data could not be recognised. The test for
// an empty list is needed since all_of would accept it.
bool AppLeftoverInventory::supportsAbsenceEvidence() const {
    return completeness == Completeness::complete && checkedAt && !applications.empty() &&
           std::all_of(applications.begin(), applications.end(), [](const Application& app) {
               return app.bundleID &&
                      (AppLeftoverReview::isIdentifier(*app.bundleID) || AppLeftoverReview::isDesktopID(*app.bundleID)) &&
                      !app.names.empty();
           });
}

std::string_view completenessWord(AppLeftoverInventory::Completeness completeness) {
    switch (completeness) {
    case AppLeftoverInventory::Completeness::complete: return "complete";
    case AppLeftoverInventory::Completeness::partial: return "partial";
    // Leaves the switch, so any value outside the enumerators also ends as "unknown".
    case AppLeftoverInventory::Completeness::unknown: break;
    }
    return "unknown";
}

std::vector<AppLeftoverRecord> AppLeftoverReviewResult::candidates() const {
    std::vector<AppLeftoverRecord> out;
    std::copy_if(records.begin(), records.end(), std::back_inserter(out),
                 [](const AppLeftoverRecord& record) { return record.status == Status::unattributedCandidate; });
    return out;
}

// Both id and path must agree. The id is just an index into one scan, so another scan can give the
// same number to a different entry.
bool AppLeftoverReviewResult::hasCandidate(int64_t id, const std::string& path) const {
    return std::any_of(records.begin(), records.end(), [&](const AppLeftoverRecord& record) {
        return record.status == Status::unattributedCandidate && record.id == id && record.path == path;
    });
}

namespace AppLeftoverReview {

// Needs at least three pieces, each starting with a letter and going on with letters, digits or
// hyphens. "org.example.Tool" passes; "example.tool" is too short, "com..tool" has an empty piece
// and "com.example.7zip" starts a piece with a digit.
bool isIdentifier(std::string_view text) {
    const auto parts = pieces(text, true);
    if (parts.size() < 3) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](std::string_view piece) {
        auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
        return !piece.empty() && letter(piece.front()) && std::all_of(piece.begin(), piece.end(), [&](char c) {
                   return letter(c) || (c >= '0' && c <= '9') || c == '-';
               });
    });
}

// Looser than isIdentifier: one piece is enough and "_", "+" and "@" are allowed. The first
// character must be a letter or digit, which rules out hidden names such as ".cache".
bool isDesktopID(std::string_view text) {
    auto alphanumeric = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return !text.empty() && text.size() <= 255 && alphanumeric(text.front()) &&
           std::all_of(text.begin(), text.end(), [&](char c) {
               return alphanumeric(c) || std::string_view("-_.+@").find(c) != std::string_view::npos;
           });
}

// Requires a letter, so folders named only by a number or version, such as "1.2.3", are not taken
// for applications.
bool isApplicationFolderName(std::string_view text) {
    return isDesktopID(text) &&
           std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Builds the list of folders whose direct children analyze will judge. Paths are standardised here
// because analyze compares them as exact text.
std::vector<AppDataCategory> categories(const std::string& home, const std::string& configHome,
                                        const std::string& cacheHome, const std::string& dataHome,
                                        const std::string& stateHome) {
    const std::string standardHome = paths::standardized(home);
    auto label = [&](const std::string& path) {
        if (path == standardHome) {
            return std::string("~");
        }
        // A home of "/" is excluded since cutting its one character would turn "/etc" into "~etc".
        // Normally "/home/me/.config" becomes "~/.config".
        if (!standardHome.empty() && standardHome != "/" && paths::isSameOrDescendant(path, standardHome)) {
            return "~" + path.substr(standardHome.size());
        }
        return path;
    };
    const std::set<PlaceIdentity> homeOrAbove = homeAndAbove(standardHome);
    // The home itself or a folder holding it: its children are the owner's.
    auto holdsTheHome = [&](const std::string& standard) {
        // The text comparison works even for folders that do not exist. The identity check below
        // adds folders that reach the home by another route, such as a link.
        if (!standardHome.empty() && paths::isSameOrDescendant(standardHome, standard)) {
            return true;
        }
        const auto identity = placeIdentity(standard);
        return identity && homeOrAbove.contains(*identity);
    };
    const std::string standardConfig = paths::standardized(configHome);
    std::vector<std::string> configHomes;
    // The default folder and the configured one are often the same, so a repeat is dropped, as are
    // paths that are not absolute.
    for (const std::string& folder : {paths::appending(standardHome, ".config"), standardConfig}) {
        if (!folder.empty() && folder.front() == '/' &&
            std::find(configHomes.begin(), configHomes.end(), folder) == configHomes.end()) {
            configHomes.push_back(folder);
        }
    }
    const std::set<std::string> userFolders = namedUserFolders(standardHome, configHomes);
    std::vector<AppDataCategory> out;
    auto add = [&](const std::string& path, AppDataCategory::Reference reference) {
        const std::string standard = paths::standardized(path);
        // Left out entirely, or the owner's personal folders would be judged as application data.
        if (holdsTheHome(standard)) {
            return;
        }
        AppDataCategory category{standard, label(standard), reference, {}};
        for (const std::string& folder : userFolders) {
            // Only direct children matter, because analyze never judges anything deeper within a
            // category.
            if (paths::parent(folder) == standard) {
                category.ownFolders.emplace_back(paths::lastComponent(folder));
            }
        }
        out.push_back(std::move(category));
    };
    // Order counts: if two of these folders are the same path, both are added and analyze uses the
    // earlier one.
    add(configHome, AppDataCategory::Reference::all);
    add(cacheHome, AppDataCategory::Reference::all);
    add(dataHome, AppDataCategory::Reference::all);
    add(stateHome, AppDataCategory::Reference::all);
    add(paths::appending(standardHome, ".var/app"), AppDataCategory::Reference::flatpak);
    // The "autostart" folder itself is reserved as an entry of the configuration home; this
    // category is what gets its contents judged.
    add(paths::appending(standardConfig, "autostart"), AppDataCategory::Reference::all);
    return out;
}

AppLeftoverReviewResult analyze(const ScanResult& scan, const AppReference& reference,
                                const std::vector<AppDataCategory>& categories, const CancellationCheck& check) {
    poll(check);
    AppLeftoverReviewResult result;
    // Any sign of missing data marks the whole result, and with it every record loses its size
    // bound.
    result.scanIncomplete = scan.skipped > 0 || !scan.errors.empty() || !scan.evidence().empty() ||
                            scan.evidenceTruncated();
    result.inventoryCompleteness = reference.all.completeness;
    result.inventoryCheckedAt = reference.all.checkedAt;
    result.flatpakCompleteness = reference.flatpak.completeness;
    const bool allEvidence = reference.all.supportsAbsenceEvidence();
    const bool flatpakEvidence = reference.flatpak.supportsAbsenceEvidence();
    const apps::InstalledIndex allInstalled(reference.all);
    const apps::InstalledIndex flatpakInstalled(reference.flatpak);
    const Judged judgedByAll{reference.all, allInstalled, allEvidence};
    const Judged judgedByFlatpak{reference.flatpak, flatpakInstalled, flatpakEvidence};
    result.absenceEvidenceAvailable = allEvidence || flatpakEvidence;
    result.flatpakEvidenceOnly = flatpakEvidence && !allEvidence;

    // Last path components only, for a cheap first filter. It spares most nodes the full walk to
    // the root in metadataPath.
    std::vector<std::string_view> folderNames;
    for (const auto& category : categories) {
        folderNames.push_back(paths::lastComponent(category.path));
    }
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (int64_t index = 0; index < count; ++index) {
        if (index % 256 == 0) {
            poll(check);
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(index)];
        // Node 0 has no parent node to filter by. It goes straight to the path test, since the
        // scan may have started at an entry directly inside a category.
        if (index != 0) {
            if (!node.hasParent() || node.parentId < 0 || node.parentId >= count) {
                continue;
            }
            const std::string_view parentName = scan.nodes[static_cast<size_t>(node.parentId)].name;
            // A matching name proves little, as a folder of that name can exist anywhere; the
            // exact path comparison below decides.
            if (std::find(folderNames.begin(), folderNames.end(), parentName) == folderNames.end()) {
                continue;
            }
        }
        auto path = metadataPath(index, scan);
        if (!path || secretLooking(*path)) {
            continue;
        }
        // This view points into the path, so the category must be found before the path is moved
        // into the record.
        const std::string_view parent = paths::parent(*path);
        auto category = std::find_if(categories.begin(), categories.end(),
                                     [&](const AppDataCategory& candidate) { return candidate.path == parent; });
        if (category == categories.end()) {
            continue;
        }
        // Flatpak data is judged against Flatpak applications alone, so its evidence can hold even
        // when the full inventory is partial.
        const Judged& against =
            category->reference == AppDataCategory::Reference::flatpak ? judgedByFlatpak : judgedByAll;
        result.records.push_back(attribute(index, std::move(*path), node, *category, against, result.scanIncomplete));
    }
    // Nodes come in scan order; sorting by path gives a stable listing that does not depend on it.
    std::stable_sort(result.records.begin(), result.records.end(),
                     [](const AppLeftoverRecord& a, const AppLeftoverRecord& b) { return a.path < b.path; });
    return result;
}

}  // namespace AppLeftoverReview

}  // namespace diskcore
