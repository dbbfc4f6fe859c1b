// SPDX-License-Identifier: MIT
// The sample Mac that `mactools_cli init` and the tests lay out.
#include <sys/stat.h>

#include "diskcore/foundation/AtomicFile.h"
#include "mactools/FolderMacPlatform.h"
#include "mactools/XmlPlist.h"

namespace mactools {

namespace {

using Dictionary = PlistObject::Dictionary;

// Wraps one value of a kind that a property list can hold, so the nested dictionaries and arrays
// below can be written in place. A string literal needs std::string around it, as in tile.
PlistObject obj(PlistObject::Storage value) { return PlistObject(std::move(value)); }

// Writes one sample file and makes its parent folders first, since the write needs a folder to go
// into. The parent is whatever stands before the last slash, so path must contain one.
void put(const std::string& path, const std::string& bytes) {
    diskcore::files::createDirectories(path.substr(0, path.rfind('/')), 0755);
    diskcore::files::writeAtomically(path, bytes, diskcore::files::Publish::Replace, 0644);
}

PlistObject tile(const std::string& id, const std::string& label) {
    return obj(Dictionary{
        {"tile-data", obj(Dictionary{{"bundle-identifier", obj(id)}, {"file-label", obj(label)}})},
        {"tile-type", obj(std::string("file-tile"))}});
}

// Encodes a launchd job with no Program key. launchd then takes the first element of
// ProgramArguments as the program, so arguments must begin with a path.
std::string job(const std::string& label, const std::vector<std::string>& arguments) {
    PlistObject::Array list;
    for (const auto& a : arguments) list.push_back(obj(a));
    return XmlPlist::encode(obj(Dictionary{{"Label", obj(label)}, {"ProgramArguments", obj(std::move(list))}}));
}

}  // namespace

// The steps depend on their order: the files come first, because the state written at the end
// holds inode numbers read from two of them.
void FolderMacPlatform::layOutSample(const std::string& root) {
    FolderMacPlatform mac(root);
    auto home = mac.places().home;
    diskcore::files::createDirectories(mac.places().downloads, 0755);
    put(root + "/System/Applications/Music.app/Contents/MacOS/Music", "music");
    put(root + "/System/Library/LaunchAgents/com.apple.rcd.plist", job("com.apple.rcd", {"/usr/libexec/rcd"}));
    // The space in "Example Updater" is part of the path. Each array element is one argument, so
    // nothing here needs quoting.
    put(home + "/Library/LaunchAgents/com.example.updater.plist",
        job("com.example.updater", {"/Applications/Example.app/Contents/MacOS/Example Updater"}));
    // An Apple label in the owner's own folder. The launchd scan test expects neither this job nor
    // com.apple.rcd among its items, so both labels must keep their com.apple prefix.
    put(home + "/Library/LaunchAgents/com.apple.private.plist", job("com.apple.private", {"/usr/bin/true"}));
    // A job started through a shell. The scan test expects its owner to be helper.sh, the script
    // in the last argument, and not sh.
    put(root + "/Library/LaunchAgents/com.vendor.helper.plist",
        job("com.vendor.helper", {"/bin/sh", "-c", "/Library/Vendor/helper.sh"}));
    put(root + "/Library/LaunchDaemons/com.vendor.daemon.plist",
        job("com.vendor.daemon", {"/Library/PrivilegedHelperTools/com.vendor.daemon"}));
    // The four cache folders hold 300000, 120000, 50000 and 40000 bytes, 510000 together. No two
    // are alike, so an order by size has only one answer.
    put(home + "/Library/Caches/com.vendor.app/cache.bin", std::string(300000, 'c'));
    put(home + "/Library/Caches/org.example.editor/index.db", std::string(120000, 'e'));
    put(home + "/Library/Caches/com.apple.Safari/Cache.db", std::string(50000, 's'));
    put(home + "/Library/Caches/Maps/tiles", std::string(40000, 'm'));
    put(home + "/Library/Developer/Xcode/DerivedData/App-abc/Build/app.o", std::string(200000, 'o'));
    put(root + "/Applications/Install macOS Sequoia.app/Contents/SharedSupport/image", std::string(500000, 'i'));
    put(root + "/Applications/GarageBand.app/Contents/MacOS/GarageBand", std::string(100000, 'g'));
    put(root + "/Library/Application Support/GarageBand/loops", std::string(100000, 'l'));
    // On disk the set's name has underscores where the inventory below has dots. The file is 10000
    // bytes, while the inventory gives the set 3000000000, so the two sources can be told apart.
    put(root + "/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_GenerativeModels/a.asset/model",
        std::string(10000, 'w'));
    put(root + "/System/Library/AssetsV2/com_apple_MobileAsset_UAF_FM_Visual/b.asset/model", std::string(10000, 'v'));

    mac.writeUser("com.apple.dock", "persistent-apps", false,
                  obj(PlistObject::Array{tile("com.apple.Safari", "Safari"), tile("com.apple.news", "News"),
                                         tile("com.apple.Music", "Music"), tile("com.apple.mail", "Mail"),
                                         tile("com.apple.TV", "TV"), tile("com.apple.Terminal", "Terminal")}));
    mac.writeUser("com.apple.dock", "show-recents", false, obj(true));
    mac.writeUser(".GlobalPreferences", "AppleShowAllExtensions", false, obj(false));

    // Zeroed first, so a field that lstat does not fill in reads as 0.
    struct stat bundle{}, executable{};
    ::lstat((root + "/System/Applications/Music.app").c_str(), &bundle);
    ::lstat((root + "/System/Applications/Music.app/Contents/MacOS/Music").c_str(), &executable);
    // Inode numbers differ from one layout to the next, so this label is built at run time: inodes
    // 12 and 34 give "application.com.apple.Music.12.34".
    std::string musicLabel = "application.com.apple.Music." + std::to_string(bundle.st_ino) + "." +
                             std::to_string(executable.st_ino);
    // The uid must agree with the "gui/501" key under launchd. The empty lists are spelled
    // json::array() because empty braces would become null.
    nlohmann::json state = {
        {"version", "26.0"},
        {"uid", 501},
        {"libraryHidden", true},
        {"launchd",
         {{"gui/501", {{"disabled", nlohmann::json::array()},
                       {"loaded", {"com.apple.rcd", musicLabel, "com.example.updater", "com.vendor.helper"}}}},
          {"system", {{"disabled", nlohmann::json::array()}, {"loaded", {"com.vendor.daemon"}}}}}},
        {"assets",
         {{"inventory", {{"com.apple.MobileAsset.UAF.FM.GenerativeModels", 3000000000LL},
                         {"com.apple.MobileAsset.UAF.FM.Visual", 500000000LL}}}}},
        {"snapshots", {"2026-12-01-101010"}},
    };
    mac.setState(state);
}

}  // namespace mactools
