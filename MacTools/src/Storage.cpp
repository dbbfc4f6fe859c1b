// SPDX-License-Identifier: MIT
#include "mactools/Storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/TrashMover.h"
#include "mactools/BinaryPlist.h"

namespace mactools {

namespace {

// Finds disk space that can be given back and then frees it. Storage::scan builds a list of
// StorageItem values from fixed places on the disk and from the simulator and snapshot tools,
// leaving out items with nothing to free. Storage::clean takes the items a user reviewed, scans
// again and goes ahead only if each one is unchanged. Files go to the Trash, while simulators and
// local snapshots are deleted by Apple's own tools. Sizes are allocated bytes, and a folder that
// can't be read in full counts as zero, which keeps it off the list.
const std::set<std::string> kAppleCaches{
    "amsdatamigratortool", "animoji", "apple", "askpermissiond", "cloudkit", "colorsync",
    "crashreporter", "energykit", "familycircle", "familycircled", "gamekit", "geoservices",
    "icloudmailagent", "jetpackcache", "maps", "metal", "passkit", "protectedcloudstorage",
    "screentimeagent", "siritts", "speechsynthesis", "storeassetd", "storedownloadd"};

// One optional app: id becomes the StorageItem id, app is the bundle name without ".app", and
// extra lists absolute sound library paths that go with the app unless another installed app needs
// them.
struct AppleApp {
    const char* id;
    const char* app;
    std::vector<std::string> extra;
};

const AppleApp kAppleApps[] = {
    {"garageband", "GarageBand",
     {"/Library/Application Support/GarageBand", "/Library/Application Support/Logic",
      "/Library/Audio/Apple Loops/Apple"}},
    {"imovie", "iMovie", {}},
    {"keynote", "Keynote", {}},
    {"numbers", "Numbers", {}},
    {"pages", "Pages", {}},
};

// Bundle identifiers and display names of apps that share the sound library. If either is
// installed, scan leaves the extra paths of kAppleApps in place.
const std::pair<const char*, const char*> kSoundLibraryApps[] = {{"com.apple.logic10", "Logic Pro"},
                                                                 {"com.apple.mainstage3", "MainStage"}};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks are 4096
// bytes. This measures space taken on disk, so a sparse file counts for less than its length.
int64_t allocated(const struct stat& status) {
    return static_cast<int64_t>(status.st_blocks) * 512;
}

// The allocated bytes of the entries under the open folder `fd` (closed
// here); false when any part could not be read.
bool walk(int fd, int64_t& total) {
    // On success the stream owns fd, and closedir closes it. On failure fd still belongs to this
    // function and has to be closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool complete = true;
    // readdir returns null both at the end and on an error, and errno alone tells them apart. It
    // must be zero before each call, hence the second reset at the foot of the loop, since the
    // calls in between may set it.
    errno = 0;
    while (auto* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        struct stat status{};
        // Looking the name up relative to the open folder keeps the walk inside it even if a
        // parent path is renamed meanwhile. Links are described as themselves, not as their
        // targets.
        if (::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            complete = false;
            continue;
        }
        if (S_ISLNK(status.st_mode)) continue;
        total = diskcore::saturatingAdd(total, allocated(status));
        if (S_ISDIR(status.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link after the stat
            // above, so the walk can't be led elsewhere.
            int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A folder that fails marks the result incomplete, but its siblings are still added.
            // The recursive call closes child.
            if (child < 0 || !walk(child, total)) complete = false;
        }
        errno = 0;
    }
    if (errno != 0) complete = false;
    ::closedir(dir);
    return complete;
}

// Gathers dictionary keys and string values in lower case, going down through nested containers;
// numbers, dates and data are passed over. The newline after each piece stops a search from
// matching across two neighbouring strings.
void collectText(const PlistObject& value, std::string& out) {
    if (auto* dict = value.dictionary()) {
        for (const auto& [key, inner] : *dict) {
            out += lower(key) + "\n";
            collectText(inner, out);
        }
    } else if (auto* array = value.array()) {
        for (const auto& inner : *array) collectText(inner, out);
    } else if (auto* text = value.string()) {
        out += lower(*text) + "\n";
    }
}

bool isUuid(const std::string& s) {
    static const std::regex uuid("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$");
    return std::regex_match(s, uuid);
}

// lstat doesn't follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

Storage::Storage(MacPlatform& platform) : m_platform(platform) {}

// Returns 0 for a missing path, a symbolic link, or a folder that can't be opened or read in full.
// A partial total is dropped, because callers take 0 as "don't offer this".
int64_t Storage::size(const std::string& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return 0;
    if (!S_ISDIR(status.st_mode)) return allocated(status);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    int64_t total = 0;
    return walk(fd, total) ? total : 0;
}

std::vector<std::string> Storage::children(const std::string& path) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(path.c_str());
    // A missing or unreadable folder looks the same as an empty one, so scan can list optional
    // folders without testing for them first.
    if (!dir) return out;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ".DS_Store") continue;
        // Paths come out in directory order, which isn't sorted; reviewStillMatches sorts before
        // it compares for that reason. Hidden entries other than .DS_Store are kept.
        out.push_back(path + "/" + name);
    }
    ::closedir(dir);
    return out;
}

std::string Storage::plistText(const std::string& path) {
    auto file =
        diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path, 16u << 20);
    if (!file.ok())
        return {};
    const std::string& bytes = file.bytes;
    // Binary property lists start with the bytes "bplist00"; anything else goes to the other
    // parser. If decoding gives nothing, the result is an empty string, so a search in it finds no
    // match.
    auto plist = bytes.starts_with("bplist00") ? BinaryPlist::decode(bytes) : diskcore::PropertyList::parse(bytes);
    std::string out;
    if (plist) collectText(*plist, out);
    return out;
}

StorageItem Storage::files(std::string id, std::string title, std::string detail,
                           std::optional<std::string> caveat, const std::vector<std::string>& paths) {
    StorageItem item{std::move(id), std::move(title), std::move(detail), std::move(caveat),
                     StorageItem::Kind::files, {}, 0, 0, {}};
    for (const auto& path : paths) {
        int64_t bytes = size(path);
        // Paths that are gone, empty or not fully readable are left out here, so count, bytes and
        // identities cover just the paths that clean would act on.
        if (bytes <= 0) continue;
        item.paths.push_back(path);
        item.bytes = diskcore::saturatingAdd(item.bytes, bytes);
        struct stat status{};
        if (::lstat(path.c_str(), &status) == 0) {
            // The device and inode pin down which file was reviewed. A different file later put at
            // the same path would normally carry another inode, which reviewStillMatches notices
            // and clean passes on to the Trash.
            item.identities[path] = {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
        }
    }
    item.count = static_cast<int64_t>(item.paths.size());
    return item;
}

std::vector<std::string> Storage::unavailableSimulators() {
    std::vector<std::string> folders;
    // xcode-select -p fails when no developer directory is set, and simctl can't run without one,
    // so both checks come before the listing.
    if (!exists(m_platform.resolve("/usr/bin/xcrun")) ||
        m_platform.tool("/usr/bin/xcode-select", {"-p"}).status != 0) {
        return folders;
    }
    auto listing = m_platform.tool("/usr/bin/xcrun", {"simctl", "list", "devices", "unavailable", "-j"});
    if (listing.status != 0) return folders;
    try {
        auto json = nlohmann::json::parse(listing.output);
        const auto& devices = json.at("devices");
        // Output of an unexpected shape gives an empty list, even if some folders were already
        // collected, so a half-understood listing leads to no deletions.
        if (!devices.is_object()) return {};
        for (const auto& [runtime, list] : devices.items()) {
            if (!list.is_array()) return {};
            for (const auto& device : list) {
                if (!device.is_object()) return {};
                auto path = device.find("dataPath");
                if (path != device.end() && path->is_string()) {
                    auto text = path->get<std::string>();
                    // dataPath points at the data folder inside the device's folder, so the last
                    // component is cut: "/Devices/ID/data" becomes "/Devices/ID". clean relies on
                    // this, because it reads the identifier back from the last component.
                    folders.push_back(text.substr(0, text.rfind('/')));
                }
            }
        }
    } catch (const std::exception&) {
        return {};
    }
    return folders;
}

std::vector<std::string> Storage::localSnapshotDates() {
    std::vector<std::string> dates;
    auto output = m_platform.tool("/usr/bin/tmutil", {"listlocalsnapshotdates", "/"}).output;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        auto line = output.substr(start, end - start);
        // The tool prints a heading before the dates. Keeping lines that begin with a digit drops
        // it without depending on its wording.
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) dates.push_back(line);
        start = end + 1;
    }
    return dates;
}

// Items appear in the order of the blocks below. With includePermanent false, simulators and
// snapshots are left out, as those bypass the Trash, and their tools aren't run at all.
std::vector<StorageItem> Storage::scan(bool includePermanent) {
    const auto places = m_platform.places();
    const auto& home = places.home;
    auto entries = [&](std::initializer_list<std::string> folders) {
        std::vector<std::string> out;
        for (const auto& folder : folders) {
            auto more = children(folder);
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    };
    std::vector<StorageItem> items;
    auto keep = [&](StorageItem item) {
        // Snapshots have no byte size here, so items that aren't files are judged by whether they
        // list anything; judging them by bytes would hide every snapshot item.
        bool worth = item.kind == StorageItem::Kind::files ? item.bytes > 0 : !item.paths.empty();
        if (worth) items.push_back(std::move(item));
    };

    std::optional<std::string> aerialCaveat;
    // plistText has already lowered the case, so this one search finds "Aerial" and "aerials"
    // alike. It affects the caveat alone; the videos are offered either way.
    if (plistText(home + "/Library/Application Support/com.apple.wallpaper/Store/Index.plist").find("aerial") !=
        std::string::npos) {
        aerialCaveat = "You use an aerial wallpaper or screen saver now, so macOS will download it again.";
    }
    keep(files("aerials", "Aerial wallpaper videos",
               "Videos for the moving aerial wallpapers and screen savers. macOS downloads one again when you "
               "choose it.",
               aerialCaveat,
               entries({home + "/Library/Application Support/com.apple.wallpaper/aerials/videos",
                        m_platform.resolve("/Library/Application Support/com.apple.idleassetsd/Customer")})));
    std::vector<std::string> installers;
    for (const auto& path : children(m_platform.resolve("/Applications"))) {
        auto name = lastComponent(path);
        if (name.starts_with("Install macOS") && name.ends_with(".app")) installers.push_back(path);
    }
    keep(files("installers", "macOS installers",
               "Old \"Install macOS\" apps left in Applications after an upgrade.", std::nullopt, installers));
    keep(files("ios-firmware", "iPhone and iPad updates",
               "Software update files Finder downloaded for iPhones and iPads. They download again when needed.",
               std::nullopt,
               entries({home + "/Library/iTunes/iPhone Software Updates",
                        home + "/Library/iTunes/iPad Software Updates"})));
    const std::string xcode = home + "/Library/Developer/Xcode";
    keep(files("derived-data", "Xcode build data", "Xcode's DerivedData folder. Xcode rebuilds it on the next build.",
               std::nullopt, entries({xcode + "/DerivedData"})));
    keep(files("device-support", "Xcode device support",
               "Debug symbols Xcode copied from each iPhone, iPad and Watch you connected. They copy again on "
               "the next connection.",
               std::nullopt,
               entries({xcode + "/iOS DeviceSupport", xcode + "/watchOS DeviceSupport",
                        xcode + "/tvOS DeviceSupport", xcode + "/visionOS DeviceSupport"})));
    if (includePermanent) {
        StorageItem simulators{"simulators", "Unavailable simulators",
                               "Simulators for runtimes that are no longer installed, so they can't run.",
                               "Deleted right away, not moved to the Trash.", StorageItem::Kind::simulators,
                               unavailableSimulators(), 0, 0, {}};
        // The sizes are added up here because this item isn't built by files(), which does that
        // for the others. An unreadable folder adds 0 but stays listed.
        for (const auto& path : simulators.paths) simulators.bytes = diskcore::saturatingAdd(simulators.bytes, size(path));
        simulators.count = static_cast<int64_t>(simulators.paths.size());
        keep(std::move(simulators));
    }
    std::vector<std::string> caches;
    auto cacheFolders = std::vector<std::string>{home + "/Library/Caches"};
    if (!places.cacheHome.empty()) cacheFolders.push_back(places.cacheHome);
    for (const auto& folder : cacheFolders) {
        for (const auto& path : children(folder)) {
            auto name = lower(lastComponent(path));
            // Names are lowered first because kAppleCaches holds lower-case entries.
            // "com.apple.Safari" and "GeoServices" are skipped, while "com.example.Editor" is
            // kept. The last test leaves out the program's own cache folder.
            if (name.starts_with("com.apple.") || kAppleCaches.count(name) || name == "zizarer") continue;
            caches.push_back(path);
        }
    }
    // Where the system keeps its own caches beside the apps' (macOS), the
    // caveat says that those stay.
    keep(files("caches", "App caches",
               "Files apps keep to load faster. Apps rebuild them, so the first launch afterwards can be slower.",
               places.cacheHome.empty() ? "Quit your apps first. The macOS caches Zizarer knows about are left alone."
                                        : "Quit your apps first.",
               caches));
    std::vector<std::string> soundUsers;
    for (const auto& [bundle, name] : kSoundLibraryApps) {
        if (m_platform.applicationInstalled(bundle)) soundUsers.push_back(name);
    }
    // Sorting fixes the order of the names in the caveat, whatever order the table has.
    std::sort(soundUsers.begin(), soundUsers.end());
    for (const auto& row : kAppleApps) {
        std::string bundle = m_platform.resolve(std::string("/Applications/") + row.app + ".app");
        if (!exists(bundle)) continue;
        std::vector<std::string> paths{bundle};
        std::optional<std::string> caveat;
        // An app without extra paths gets no caveat. For one with them, either the library stays
        // and the caveat says why, or the library paths that exist join the bundle, so the item's
        // size includes them.
        if (!row.extra.empty() && !soundUsers.empty()) {
            std::string names;
            for (size_t i = 0; i < soundUsers.size(); ++i) names += (i ? " and " : "") + soundUsers[i];
            caveat = "Its sound library stays, because " + names + " uses it too.";
        } else {
            for (const auto& extra : row.extra) {
                if (exists(m_platform.resolve(extra))) paths.push_back(m_platform.resolve(extra));
            }
        }
        keep(files(row.id, row.app, "One of Apple's optional apps. It reinstalls free from the App Store.", caveat,
                   paths));
    }
    if (includePermanent) {
        auto dates = localSnapshotDates();
        // For this kind, paths holds snapshot dates, not file paths. clean hands them to tmutil,
        // so they mustn't be treated as files or resolved.
        StorageItem snapshots{"snapshots", "Time Machine local snapshots",
                              "Hourly copies Time Machine keeps on this disk between backups. macOS counts them as "
                              "System Data.",
                              "Deleted right away, not moved to the Trash. Your backups on the backup disk aren't "
                              "touched.",
                              StorageItem::Kind::snapshots, dates, 0, static_cast<int64_t>(dates.size()), {}};
        keep(std::move(snapshots));
    }
    return items;
}

// Compares one way: each reviewed item must be found by id in current, while extra items in
// current are ignored. A review of a few chosen items, or of a scan without the permanent ones,
// can therefore still match a full scan. Titles and caveats aren't compared.
bool Storage::reviewStillMatches(const std::vector<StorageItem>& reviewed, const std::vector<StorageItem>& current) {
    for (const auto& item : reviewed) {
        auto found = std::find_if(current.begin(), current.end(), [&](const auto& c) { return c.id == item.id; });
        if (found == current.end()) return false;
        auto a = item.paths, b = found->paths;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (found->kind != item.kind || a != b || found->bytes != item.bytes || found->count != item.count ||
            found->identities != item.identities) {
            return false;
        }
    }
    return true;
}

std::string Storage::uniqueName(const std::string& name, const std::string& folder) {
    if (!exists(folder + "/" + name)) return name;
    auto dot = name.rfind('.');
    // A dot that comes first or last doesn't start an extension. "a.txt" becomes "a 2.txt",
    // ".zshrc" becomes ".zshrc 2", and "b.tar.gz" becomes "b.tar 2.gz", as the last dot decides.
    bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string base = hasExtension ? name.substr(0, dot) : name;
    std::string extension = hasExtension ? name.substr(dot) : "";
    // Numbering starts at 2, with the existing file taken as the first. The name is only looked
    // up, not created, so it isn't reserved for the caller.
    for (int n = 2;; ++n) {
        std::string candidate = base + " " + std::to_string(n) + extension;
        if (!exists(folder + "/" + candidate)) return candidate;
    }
}

CleanResult Storage::clean(const std::vector<StorageItem>& reviewed) {
    CleanResult result;
    // The full scan covers the permanent kinds whatever the review included. On any difference in
    // a reviewed item, the function returns before touching the disk, and the user has to review
    // again.
    auto fresh = scan(true);
    if (reviewed.empty() || !reviewStillMatches(reviewed, fresh)) {
        result.problems.push_back(kChanged);
        return result;
    }
    std::vector<std::string> adminLines;
    std::vector<const StorageItem*> snapshotItems;
    for (const auto& item : reviewed) {
        switch (item.kind) {
            case StorageItem::Kind::simulators: {
                for (const auto& path : item.paths) {
                    auto identifier = lastComponent(path);
                    // The folder name becomes an argument of a delete command. The UUID pattern
                    // rules out other values, such as a word that simctl would read as a group of
                    // devices.
                    if (!isUuid(identifier)) {
                        result.problems.push_back("Unrecognized simulator identifier; left alone.");
                        continue;
                    }
                    auto run = m_platform.tool("/usr/bin/xcrun", {"simctl", "delete", identifier});
                    if (run.status != 0) {
                        result.problems.push_back("Simulator " + identifier + ": " + Shell::trimmed(run.output));
                    }
                }
                // The disk decides, not the exit status: the title is reported as deleted once
                // every listed folder is gone. If one of three remains, the title is left out.
                if (std::none_of(item.paths.begin(), item.paths.end(), exists)) result.deleted.push_back(item.title);
                break;
            }
            case StorageItem::Kind::snapshots:
                // Snapshots are collected rather than deleted at once, so that a single
                // administrator request after the loop covers them all.
                snapshotItems.push_back(&item);
                for (const auto& date : item.paths) {
                    adminLines.push_back("/usr/bin/tmutil deletelocalsnapshots " + Shell::quoted(date));
                }
                break;
            case StorageItem::Kind::files:
                for (const auto& path : item.paths) {
                    // The size has to be taken before the move, since afterwards nothing is left
                    // at this path to measure.
                    int64_t bytes = size(path);
                    struct stat status{};
                    bool present = ::lstat(path.c_str(), &status) == 0;
                    // Another user's file never goes into this user's Trash:
                    // it would have no record there to put it back with.
                    if (present && status.st_uid != ::getuid()) {
                        result.problems.push_back("Could not confirm moving " + path + " to the Trash.");
                        continue;
                    }
                    std::optional<diskcore::FileIdentity> expected;
                    if (auto identity = item.identities.find(path); identity != item.identities.end()) {
                        // The reviewed device and inode go along with the path, so the mover is
                        // told which file is meant. The third field isn't recorded during a scan
                        // and stays empty.
                        expected = diskcore::FileIdentity{identity->second.device, identity->second.inode, std::nullopt};
                    }
                    try {
                        m_platform.trash().moveToTrash(path, expected);
                        result.movedBytes = diskcore::saturatingAdd(result.movedBytes, bytes);
                    } catch (const diskcore::EngineError&) {
                        // A path that has vanished needs no report and isn't counted as moved
                        // either. One still in place is counted as protected, and the loop goes on
                        // to the next path.
                        if (!exists(path)) continue;
                        ++result.protectedCount;
                        result.protectedBytes = diskcore::saturatingAdd(result.protectedBytes, bytes);
                    }
                }
                break;
        }
    }
    if (!adminLines.empty()) {
        auto run = Shell::admin(m_platform, adminLines,
                                "Zizarer needs your password to move items only an administrator can change.");
        if (run.status != 0 || run.cancelled) result.problems.push_back(Shell::adminProblem(run));
    }
    if (!snapshotItems.empty()) {
        // The dates are listed again after the administrator command, and an item counts as
        // deleted when none of its dates are left. One remaining date keeps its title out of the
        // result.
        auto left = localSnapshotDates();
        for (const auto* item : snapshotItems) {
            bool gone = std::none_of(item->paths.begin(), item->paths.end(), [&](const std::string& date) {
                return std::find(left.begin(), left.end(), date) != left.end();
            });
            if (gone) result.deleted.push_back(item->title);
        }
    }
    return result;
}

}  // namespace mactools
