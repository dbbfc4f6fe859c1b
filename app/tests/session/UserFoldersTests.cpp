// SPDX-License-Identifier: MIT
// The owner's XDG user folders and the file system that holds a scan.
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "model/ScanDerivation.h"
#include "model/UserFolders.h"

namespace zizarer {
namespace {

using Folders = std::map<std::string, std::string>;

// parse() is given the text and the home path, so no real home folder is read. Each result is
// keyed by the part between XDG_ and _DIR.
TEST(UserFolders, ParsesTheDesktopsFile) {
    const std::string home = "/home/ana";
    struct Case {
        const char* text;
        Folders expected;
    };
    // For "$HOME/Vidéos" the variable is replaced by /home/ana, giving /home/ana/Vidéos. A
    // trailing slash is dropped, \" becomes a plain quote, and a line that doesn't fit is skipped
    // without failing the rest.
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_VIDEOS_DIR=\"$HOME/Vidéos\"\nXDG_MUSIC_DIR=\"$HOME/Musik\"\n",
         {{"VIDEOS", "/home/ana/Vidéos"}, {"MUSIC", "/home/ana/Musik"}}},
        {"XDG_PICTURES_DIR=\"/srv/photos/\"\r\n", {{"PICTURES", "/srv/photos"}}},  // absolute, CRLF
        {"  XDG_DESKTOP_DIR = \"$HOME\"  ", {{"DESKTOP", "/home/ana"}}},           // spaces; the home itself
        {"XDG_MUSIC_DIR=\"$HOME/A \\\"quoted\\\" name\"", {{"MUSIC", "/home/ana/A \"quoted\" name"}}},
        {"XDG_MUSIC_DIR=\"$HOME/Old\"\nXDG_MUSIC_DIR=\"$HOME/New\"", {{"MUSIC", "/home/ana/New"}}},  // later wins
        {"XDG_MUSIC_DIR=$HOME/Music\n"         // not quoted
         "XDG_VIDEOS_DIR=\"relative/Videos\"\n"  // neither absolute nor under $HOME
         "XDG_PICTURES_DIR=\"$HOMEPAGE/x\"\n"    // another variable
         "XDG__DIR=\"/x\"\nOTHER_DIR=\"/x\"\nXDG_MUSIC\n",
         {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserFolders::parse(c.text, home), c.expected) << c.text;
    }
}

TEST(UserFolders, ReadsTheFileOverTheDefaultsAndNamesTheMediaFolders) {
    test::TempFolder temp;
    const std::string home = temp.make("home");
    const std::string config = temp.make("config");
    // No user-dirs.dirs exists in the config folder yet, so this call shows the defaults alone. It
    // has to run before the write below.
    const Folders defaults = UserFolders::read(home, config);
    EXPECT_EQ(defaults.size(), 8u);
    EXPECT_EQ(defaults.at("DOWNLOAD"), home + "/Downloads");
    EXPECT_EQ(UserFolders::mediaFolderNames(defaults), (std::vector<std::string>{"Videos", "Music", "Pictures"}));

    // PICTURES is missing from this text and keeps its default. "$HOME/" comes down to the home
    // folder itself, which parse() would keep but read() removes.
    temp.write("config/user-dirs.dirs", "XDG_VIDEOS_DIR=\"$HOME/Filme\"\nXDG_MUSIC_DIR=\"$HOME/\"\n");
    const Folders read = UserFolders::read(home, config);
    EXPECT_EQ(read.at("VIDEOS"), home + "/Filme");
    EXPECT_FALSE(read.count("MUSIC")) << "a folder set to the home folder is off";
    EXPECT_EQ(UserFolders::mediaFolderNames(read), (std::vector<std::string>{"Filme", "Pictures"}));
}

TEST(ScanFileSystem, TheDeepestMountHoldingTheRootNamesIt) {
    auto volume = [](std::string mountPoint, std::string fsType) {
        diskcore::MountedVolumeInfo v;
        v.mountPoint = std::move(mountPoint);
        v.fsType = std::move(fsType);
        return v;
    };
    const std::vector<diskcore::MountedVolumeInfo> volumes{volume("/", "ext4"), volume("/home", "btrfs"),
                                                          volume("/home/ana/usb", "vfat"), volume("/mnt/x", "")};
    // A mount counts when it ends at a path separator: /homework starts with the letters of /home
    // but belongs to /. The deepest mount decides even when its type is empty, so /mnt/x/y gives
    // "" and not ext4. The type vfat is told as FAT.
    const std::pair<const char*, const char*> cases[] = {
        {"/", "ext4"},           {"/usr/share", "ext4"},  {"/home", "btrfs"},  {"/home/ana", "btrfs"},
        {"/home/ana/usb", "FAT"}, {"/homework", "ext4"},  {"/mnt/x/y", ""},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(fileSystemHolding(path, volumes), expected) << path;
    }
    EXPECT_EQ(fileSystemHolding("/home", {}), "");
}

}  // namespace
}  // namespace zizarer
