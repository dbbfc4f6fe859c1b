// SPDX-License-Identifier: MIT
#include "diskcore/apps/ApplicationDiscovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "apps/DiscoveryWalk.h"
#include "apps/FlatpakInstallations.h"
#include "diskcore/apps/DesktopEntry.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/PathText.h"
#include "volumes/LocalizedNameOrder.h"

namespace diskcore::ApplicationDiscovery {

namespace {

using apps::DiscoveryWalk;

// Builds the list of installed applications from Flatpak installations, AppImages in one folder
// and desktop entries in the data folders. One DiscoveryWalk goes through the Flatpak, AppImage
// and desktop entry steps, so its limits, stop state and complete flag span them. User entries
// that start a found AppImage are folded into that image, and the remaining ones are looked up in
// dpkg's lists for the package that owns them. describe() turns an entry into application fields
// for all three sources. catalog() keeps applications that a menu would not show, and discover()
// filters and sorts that result.
struct FoundEntry {
    std::string path;
    std::string desktopID;
    DesktopEntry entry;
    bool user = false;  // in the user's own data folder
};

// Follows links, so a link to a program counts. The regular file test is needed because access()
// also grants X_OK on a folder that can be searched.
bool executable(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An entry without TryExec is not missing anything. A value with a slash is tested as a path, and
// a bare name is tried in each PATH folder: foo with /usr/local/bin and /usr/bin is missing only
// if neither holds an executable foo.
bool tryExecMissing(const std::string& tryExec, const ApplicationSources& sources) {
    if (tryExec.empty()) {
        return false;
    }
    if (tryExec.find('/') != std::string::npos) {
        return !executable(tryExec);
    }
    // none_of is true for an empty range, so without PATH folders every bare name counts as
    // missing.
    return std::none_of(sources.executablePath.begin(), sources.executablePath.end(),
                        [&](const std::string& dir) { return executable(paths::appending(dir, tryExec)); });
}

// The data folders whose entries a Flatpak installation exports; their apps
// are listed from the installation itself.
bool isFlatpakExport(const std::string& dataDir, const std::vector<std::string>& installations) {
    // The ending alone is enough, so an export folder is recognised even when its root is absent
    // from the list or spelled differently there.
    return std::any_of(installations.begin(), installations.end(),
                       [&](const std::string& root) { return dataDir == root + "/exports/share"; }) ||
           dataDir.ends_with("/flatpak/exports/share");
}

// Desktop entries by ID, the first data folder winning; Hidden=true hides
// the ID altogether.
std::vector<FoundEntry> desktopEntries(const ApplicationSources& sources,
                                       const std::vector<std::string>& installations, DiscoveryWalk& walk) {
    std::vector<FoundEntry> found;
    std::set<std::string> seen;
    // The order of dataDirs is the precedence. ApplicationSources::forUser puts the user's data
    // folder first, so a user's entry replaces a system one with the same ID.
    for (const std::string& dataDir : sources.dataDirs) {
        if (walk.stopped()) {
            break;
        }
        if (isFlatpakExport(dataDir, installations)) {
            continue;
        }
        // catalog() uses this flag to decide whether the entry may be attached to an AppImage.
        const bool user = dataDir == sources.dataHome;
        walk.files(dataDir + "/applications", [&](const std::string& path, const std::string& relative) {
            if (!relative.ends_with(".desktop")) {
                return;
            }
            std::string id = DesktopEntry::desktopID(relative);
            // The ID is recorded before the file is read, so an entry that turns out hidden,
            // unreadable or of another type still masks the same ID in later folders.
            if (!seen.insert(id).second) {
                return;  // a folder of higher precedence has this ID
            }
            auto entry = DesktopEntry::read(path);
            if (!entry) {
                // An entry that cannot be read or parsed leaves a gap, so the result is marked
                // incomplete and the walk goes on.
                walk.complete = false;
                return;
            }
            if (entry->hidden || entry->type != "Application") {
                return;
            }
            // seen holds its own copy of the ID, so this one can be moved.
            found.push_back({path, std::move(id), std::move(*entry), user});
            ++walk.applications;
        });
    }
    return found;
}

// Keys an entry leaves out may arrive as empty strings, which must not become names.
void addName(std::vector<std::string>& names, const std::string& name) {
    if (!name.empty()) {
        names.push_back(name);
    }
}

// Fills the fields an entry gives.
void describe(InstalledApplication& app, const DesktopEntry& entry, const ApplicationSources& sources) {
    // The name is copied even if it is empty, so a caller has to set its fallback name after this
    // call, not before.
    app.name = entry.name;
    app.category = categoryTitle(entry.categories);
    app.iconName = entry.icon;
    addName(app.names, entry.name);
    // Only the last part of the program's path is used: Exec=/opt/foo/bar %U adds bar.
    addName(app.names, std::string(paths::lastComponent(DesktopEntry::program(entry.exec))));
    addName(app.names, entry.startupWMClass);
    // These three flags are only recorded here. discover() drops applications because of them,
    // while catalog() returns them all the same.
    app.noDisplay = entry.noDisplay;
    app.notShownHere = !entry.shownIn(sources.currentDesktops);
    app.tryExecMissing = tryExecMissing(entry.tryExec, sources);
}

// The programs on the PATH and the folders of software installed outside
// the package manager, each with its folder; dpkg's names come first. An
// unreadable or missing folder adds nothing.
void addInstalledOutsideDpkg(std::map<std::string, std::string>& names, const ApplicationSources& sources) {
    auto add = [&](const std::string& folder) {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            return;
        }
        while (dirent* item = ::readdir(dir)) {
            const std::string_view name(item->d_name);
            // Leaves out one-character names and those that start with a dot, which includes the .
            // and .. items of every folder.
            if (name.size() >= 2 && name.front() != '.') {
                // try_emplace leaves an existing key alone, so a name already in dpkg's lists or
                // in an earlier folder keeps its value. Keys are lowercased, so Foo and foo are
                // one name.
                names.try_emplace(asciiLowercased(name), folder);
            }
        }
        ::closedir(dir);
    };
    for (const std::string& folder : sources.executablePath) {
        add(folder);
    }
    for (const std::string& folder : sources.installedFolders) {
        add(folder);
    }
}

// Compares from the end and ignores case, so Foo.appimage also loses .AppImage. The last component
// must be longer than the suffix, which leaves /a/.AppImage whole instead of cutting away its
// entire file name.
std::string withoutSuffix(std::string text, std::string_view suffix) {
    // This length test has to come first, because std::equal reads as many characters from text as
    // suffix has.
    if (text.size() > suffix.size() &&
        paths::lastComponent(text).size() > suffix.size() &&
        std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                   [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

}  // namespace

// Each thread gets its own order object, built on its first call and kept for later ones, so
// sorting does not rebuild it for every pair.
int compareNames(std::string_view a, std::string_view b) {
    thread_local LocalizedNameOrder order;
    return order.compare(a, b);
}

// The order of the rows decides, not the order in the entry: Graphics;Photography gives
// Photography, whose row is higher. AudioVideo stands below Music and Video, so AudioVideo;Video
// gives Video, and Entertainment is left for entries without a narrower key. Moving a row changes
// these results.
std::string categoryTitle(const std::vector<std::string>& categories) {
    static const std::vector<std::pair<std::vector<std::string>, std::string>> kTable = {
        {{"Game"}, "Games"},
        {{"Development"}, "Developer Tools"},
        {{"Photography"}, "Photography"},
        {{"Graphics"}, "Graphics & Design"},
        {{"Finance"}, "Finance"},
        {{"News"}, "News"},
        {{"Music", "Audio"}, "Music"},
        {{"Video"}, "Video"},
        {{"AudioVideo"}, "Entertainment"},
        {{"Chat", "InstantMessaging", "IRCClient"}, "Social Networking"},
        {{"MedicalSoftware"}, "Medical"},
        {{"Sports"}, "Sports"},
        {{"Education", "Science"}, "Education"},
        {{"Office", "Network"}, "Productivity"},
        {{"Utility", "System", "Settings"}, "Utilities"},
    };
    for (const auto& [keys, title] : kTable) {
        for (const auto& key : keys) {
            if (std::find(categories.begin(), categories.end(), key) != categories.end()) {
                return title;
            }
        }
    }
    return "Uncategorized";
}

bool isAppImage(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
    // on a FIFO that has no writer. fstat then looks at the opened file itself, whatever the path
    // names by that time.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // Eleven bytes reach just far enough: the ELF magic is at 0 to 3, the AppImage letters at 8
    // and 9 and the AppImage type at 10.
    unsigned char head[11] = {};
    ssize_t n;
    do {
        n = ::pread(fd.get(), head, sizeof head, 0);
    } while (n < 0 && errno == EINTR);
    // A file shorter than eleven bytes gives a smaller count and a failed read gives -1, so both
    // are refused before head is looked at.
    return n == static_cast<ssize_t>(sizeof head) && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' &&
           head[3] == 'F' && head[8] == 'A' && head[9] == 'I' && (head[10] == 1 || head[10] == 2);
}

// The order of the steps matters. The Flatpak roots tell desktopEntries() which folders to skip,
// the images must be known before entries can be matched to them, and only the entries left over
// go to the dpkg lookup.
ApplicationCatalog catalog(const ApplicationSources& sources, const CancellationToken& cancel,
                           const DiscoveryLimits& limits) {
    DiscoveryWalk walk(limits, cancel);
    ApplicationCatalog result;
    const auto installations = apps::flatpakInstallations(sources, result.flatpakComplete);
    std::vector<InstalledApplication> flatpaks;
    for (const auto& installation : installations) {
        for (auto& app : apps::flatpakApps(installation, walk, result.flatpakComplete)) {
            flatpaks.push_back(std::move(app));
        }
    }
    for (auto& app : flatpaks) {
        // An entry that is not there or cannot be read does not drop the application. It just
        // stays undescribed, and the Flatpak ID below stands in for an empty name.
        if (auto entry = app.entryPath.empty() ? std::nullopt : DesktopEntry::read(app.entryPath)) {
            describe(app, *entry, sources);
        }
        if (app.name.empty()) {
            app.name = app.flatpakID;
            app.category = "Uncategorized";
        }
        app.names.insert(app.names.begin(), app.flatpakID);
    }

    // Keeps the images in the order of the walk, which is also their order in the result. The map
    // further down is only for lookup by path.
    std::vector<std::string> appImages;
    walk.files(sources.appImageDir, [&](const std::string& path, const std::string&) {
        if (isAppImage(path)) {
            appImages.push_back(path);
            ++walk.applications;
        }
    });

    std::vector<std::string> installationRoots;
    for (const auto& installation : installations) {
        installationRoots.push_back(installation.path);
    }
    std::vector<FoundEntry> entries = desktopEntries(sources, installationRoots, walk);

    // AppImages, each with the user's entries that start it.
    std::map<std::string, InstalledApplication> images;
    for (const auto& path : appImages) {
        InstalledApplication app;
        app.id = path;
        app.kind = ApplicationKind::appImage;
        app.category = "Uncategorized";
        images.emplace(path, std::move(app));
    }
    // Holds pointers into entries, so entries must not grow or be moved from while rest is in use.
    std::vector<const FoundEntry*> rest;
    for (const FoundEntry& found : entries) {
        auto image = images.end();
        // Only the user's own entries are attached to an image. An entry from another data folder
        // that starts one stays an application of its own.
        if (found.user) {
            // The program must equal the image's path character for character. TryExec is the
            // second chance for an entry that starts the image through another program: for
            // Exec=env A=1 /x/Foo.AppImage the program is env, and TryExec=/x/Foo.AppImage still
            // finds the image.
            image = images.find(DesktopEntry::program(found.entry.exec));
            if (image == images.end() && !found.entry.tryExec.empty()) {
                image = images.find(found.entry.tryExec);
            }
        }
        if (image == images.end()) {
            rest.push_back(&found);
            continue;
        }
        InstalledApplication& app = image->second;
        // The first matching entry describes the image, and later ones are only listed. The test
        // works because the path is added after it.
        if (app.integrationEntries.empty()) {
            describe(app, found.entry, sources);
            app.entryPath = found.path;
            app.bundleID = withoutSuffix(found.desktopID, ".desktop");
        }
        app.integrationEntries.push_back(found.path);
    }

    std::vector<std::string> entryPaths;
    for (const FoundEntry* found : rest) {
        entryPaths.push_back(found->path);
    }
    std::unordered_map<std::string, DpkgOwner> owners;
    // The lookup gets the walk's deadline, so it has no time allowance of its own.
    DpkgLists lists = readDpkgLists(sources.dpkgInfoDir, entryPaths, cancel, walk.deadline());
    for (auto& [path, owner] : lists.owners) {
        owners.emplace(path, std::move(owner));
    }
    result.installedNames = std::move(lists.names);
    addInstalledOutsideDpkg(result.installedNames, sources);

    for (auto& app : flatpaks) {
        result.applications.push_back(std::move(app));
    }
    for (const FoundEntry* found : rest) {
        InstalledApplication app;
        app.id = found->path;
        app.entryPath = found->path;
        app.bundleID = withoutSuffix(found->desktopID, ".desktop");
        describe(app, found->entry, sources);
        if (app.name.empty()) {
            // bundleID was set just above, so it holds a value here. An entry foo.desktop without
            // a Name is called foo.
            app.name = *app.bundleID;
        }
        // Without an owner the kind stays as InstalledApplication sets it.
        if (auto owner = owners.find(found->path); owner != owners.end()) {
            app.kind = ApplicationKind::debianPackage;
            app.package = owner->second.package;
            app.packageList = owner->second.listPath;
        }
        result.applications.push_back(std::move(app));
    }
    for (const auto& path : appImages) {
        // at() finds each path because the loop over appImages put it in the map. The application
        // is moved out of the map below.
        InstalledApplication& app = images.at(path);
        if (app.name.empty()) {
            app.name = withoutSuffix(std::string(paths::lastComponent(path)), ".AppImage");
        }
        // The file's own name is added even when an entry gave another: Foo-1.2.AppImage adds
        // Foo-1.2.
        addName(app.names, withoutSuffix(std::string(paths::lastComponent(path)), ".AppImage"));
        result.applications.push_back(std::move(app));
    }
    // One gap in the walk, the Flatpak step or the dpkg lists is enough to make the whole catalog
    // incomplete.
    result.complete = walk.complete && result.flatpakComplete && lists.complete;
    return result;
}

// The complete flag is not passed on, so a caller that has to know about gaps needs catalog()
// instead.
std::vector<InstalledApplication> discover(const ApplicationSources& sources, const CancellationToken& cancel) {
    ApplicationCatalog found = catalog(sources, cancel);
    std::vector<InstalledApplication> out;
    for (auto& app : found.applications) {
        if (!app.noDisplay && !app.notShownHere && !app.tryExecMissing) {
            out.push_back(std::move(app));
        }
    }
    // A stable sort leaves equal names in catalog order: Flatpaks, then desktop entries, then
    // AppImages.
    std::stable_sort(out.begin(), out.end(), [&](const InstalledApplication& a, const InstalledApplication& b) {
        return compareNames(a.name, b.name) < 0;
    });
    return out;
}

}  // namespace diskcore::ApplicationDiscovery
