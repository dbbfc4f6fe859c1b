// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diskcore/foundation/Date.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "mactools/LinuxMacPlatform.h"
#include "mactools/Storage.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

// Takes Storage through its two steps, a scan that lists what could be removed and a clean that is
// handed those items back. It runs on a sample Mac whose state can be edited and on a Linux home
// with a working trash in a temporary folder. clean compares the items with the disk, so a test
// that changes the disk must scan again before a clean can succeed. find returns a pointer into
// the vector it was given, valid only while that vector lives, or null when the id is absent.
const StorageItem* find(const std::vector<StorageItem>& items, const std::string& id) {
    for (const auto& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// A Linux home in a temporary folder, its Trash inside.
struct LinuxHome {
    // Members are built in this order: the trash reads the folder's path and the platform takes
    // the trash's address. Reordering them would use members that do not exist yet.
    test::TempFolder folder;
    diskcore::FreedesktopTrash trash{[&] {
        diskcore::FreedesktopTrashOptions options;
        options.homeTrash = folder.path("data/Trash");
        options.uid = ::getuid();
        // Every path gets the temporary folder as its top directory, so no trash on a real mount
        // is involved.
        options.topDirectory = [root = folder.path()](const std::string&) { return root; };
        options.now = [] { return diskcore::Date::now(); };
        return options;
    }()};
    // The five paths are told apart by position alone. The platform keeps to the sibling trash
    // through a pointer, so this struct is built in place and not copied.
    LinuxMacPlatform platform{Places{folder.path("home"), folder.path("data/Zizarer/MacTools"),
                                     folder.path("home/Downloads"), folder.path("cache"),
                                     folder.path("config/autostart")},
                              &trash};
};

TEST(StorageScan, SampleMacCandidates) {
    test::SampleMac sample;
    Storage storage(sample.mac);
    auto items = storage.scan(true);
    std::vector<std::string> ids;
    for (const auto& item : items) ids.push_back(item.id);
    // The order of the list is checked too, not just its contents.
    EXPECT_EQ(ids, (std::vector<std::string>{"installers", "derived-data", "caches", "garageband", "snapshots"}));
    const auto* caches = find(items, "caches");
    ASSERT_TRUE(caches);
    ASSERT_EQ(caches->count, 2);  // com.apple.Safari and Maps are left alone
    EXPECT_EQ(caches->caveat, "Quit your apps first. The macOS caches Zizarer knows about are left alone.");
    // Each path carries the identity noted at scan time; a path without one would have nothing to
    // be compared with at the clean.
    for (const auto& path : caches->paths) EXPECT_TRUE(caches->identities.count(path));
    EXPECT_EQ(find(items, "garageband")->paths.size(), 2u);  // the app and its sound library
    EXPECT_FALSE(find(items, "garageband")->caveat);
    EXPECT_TRUE(find(storage.scan(false), "installers"));
    EXPECT_FALSE(find(storage.scan(false), "snapshots"));

    auto state = sample.mac.state();
    // With these two installed the sound library is shared, so the next scan offers the app alone,
    // one path instead of two. The caveat names Logic Pro first although its bundle comes second
    // here.
    state["installedBundles"] = {"com.apple.mainstage3", "com.apple.logic10"};
    sample.mac.setState(state);
    // The result gets a name because the pointer taken from it is used for several lines.
    auto again = storage.scan(true);
    const auto* garageband = find(again, "garageband");
    ASSERT_TRUE(garageband);
    EXPECT_EQ(garageband->paths.size(), 1u);
    EXPECT_EQ(garageband->caveat, "Its sound library stays, because Logic Pro and MainStage uses it too.");
}

TEST(StorageScan, SizesLinksAndUnreadableParts) {
    test::TempFolder folder;
    folder.write("a/one", std::string(5000, 'x'));
    folder.write("a/sub/two", std::string(5000, 'y'));
    ASSERT_EQ(::symlink("/usr", folder.path("a/link").c_str()), 0);
    // The bound holds whether lengths or disk blocks are added up: the lengths alone make 10000,
    // with the file in the subfolder included.
    EXPECT_GE(Storage::size(folder.path("a")), 8192);
    // A link is not followed, or all of /usr would be counted. A missing path also gives 0 and no
    // error.
    EXPECT_EQ(Storage::size(folder.path("a/link")), 0);
    EXPECT_EQ(Storage::size(folder.path("missing")), 0);
    EXPECT_EQ(Storage::uniqueName("x.app", folder.path("a")), "x.app");
    folder.write("a/x.app", "");
    folder.write("a/x 2.app", "");
    // The number goes before the extension and starts at 2: x.app and x 2.app are taken, so 3 is
    // the first free one. A name without an extension gets it at the end.
    EXPECT_EQ(Storage::uniqueName("x.app", folder.path("a")), "x 3.app");
    EXPECT_EQ(Storage::uniqueName("one", folder.path("a")), "one 2");
}

TEST(StorageClean, LinuxCachesGoToTheTrashAfterAReviewThatStillMatches) {
    LinuxHome home;
    home.folder.write("cache/org.example.app/blob", std::string(9000, 'b'));
    home.folder.write("cache/zizarer/index", std::string(9000, 'z'));
    home.folder.write("cache/other/blob", std::string(9000, 'o'));
    Storage storage(home.platform);
    auto items = storage.scan(true);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items[0].id, "caches");
    ASSERT_EQ(items[0].count, 2);  // our own cache is left alone
    EXPECT_EQ(items[0].caveat, "Quit your apps first.") << "Linux keeps no system caches among the apps'";

    // A cache that grew since the review: nothing moves.
    home.folder.write("cache/other/more", "grown");
    auto refused = storage.clean(items);
    EXPECT_EQ(refused.problems, std::vector<std::string>{Storage::kChanged});
    // This folder did not change, yet it stays as well: one mismatch stops the whole item before
    // the first move.
    EXPECT_TRUE(std::filesystem::exists(home.folder.path("cache/org.example.app/blob")));

    // The same path and size under a new inode: refused too.
    items = storage.scan(true);
    std::filesystem::rename(home.folder.path("cache/other"), home.folder.path("cache/old"));
    // The new folder is made while the old one still exists, so the file system cannot give it the
    // same inode number. The files are renamed and not copied, which leaves their names and sizes
    // as reviewed.
    std::filesystem::create_directories(home.folder.path("cache/other"));
    std::filesystem::rename(home.folder.path("cache/old/blob"), home.folder.path("cache/other/blob"));
    std::filesystem::rename(home.folder.path("cache/old/more"), home.folder.path("cache/other/more"));
    std::filesystem::remove(home.folder.path("cache/old"));
    EXPECT_EQ(storage.clean(items).problems, std::vector<std::string>{Storage::kChanged});

    items = storage.scan(true);
    auto done = storage.clean(items);
    EXPECT_TRUE(done.problems.empty());
    // The bytes reported as moved are those the review showed.
    EXPECT_EQ(done.movedBytes, items[0].bytes);
    EXPECT_FALSE(std::filesystem::exists(home.folder.path("cache/other")));
    EXPECT_TRUE(std::filesystem::exists(home.folder.path("data/Trash/files/other/blob")));
    // A trashed folder needs both halves, the data under files and a record of the same name under
    // info.
    EXPECT_TRUE(std::filesystem::exists(home.folder.path("data/Trash/info/other.trashinfo")));
    EXPECT_TRUE(std::filesystem::exists(home.folder.path("cache/zizarer/index")));
}

TEST(StorageClean, AnotherUsersFileStaysAndIsReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs to own a file as another user";
    LinuxHome home;
    home.folder.write("cache/theirs/blob", std::string(9000, 't'));
    // Only the folder changes hands, not the blob in it. Root could still move it, so it is
    // ownership and not a failed rename that keeps it in place.
    ASSERT_EQ(::chown(home.folder.path("cache/theirs").c_str(), 4242, 4242), 0);
    Storage storage(home.platform);
    auto items = storage.scan(true);
    auto result = storage.clean(items);
    EXPECT_EQ(result.problems,
              std::vector<std::string>{"Could not confirm moving " + home.folder.path("cache/theirs") + " to the Trash."});
    EXPECT_EQ(result.movedBytes, 0);
    EXPECT_TRUE(std::filesystem::exists(home.folder.path("cache/theirs/blob")));
    // The refusal leaves no record in the Trash for something that never arrived there.
    EXPECT_FALSE(std::filesystem::exists(home.folder.path("data/Trash/info/theirs.trashinfo")));
}

TEST(StorageClean, SnapshotsGoThroughOnePromptAndCancelKeepsThem) {
    test::SampleMac sample;
    Storage storage(sample.mac);
    auto items = storage.scan(true);
    // The item is copied into a list of its own, so the clean below deals with snapshots and moves
    // no files.
    std::vector<StorageItem> snapshots{*find(items, "snapshots")};
    auto state = sample.mac.state();
    state["adminCancel"] = true;
    sample.mac.setState(state);
    // A cancel is reported as the problem and nothing counts as deleted.
    auto cancelled = storage.clean(snapshots);
    EXPECT_EQ(cancelled.problems, std::vector<std::string>{std::string(Shell::kCancelled)});
    EXPECT_TRUE(cancelled.deleted.empty());
    state = sample.mac.state();
    state["adminCancel"] = false;
    sample.mac.setState(state);
    // The same list serves again without a new scan, because the cancelled attempt changed
    // nothing.
    auto done = storage.clean(snapshots);
    EXPECT_TRUE(done.problems.empty());
    EXPECT_EQ(done.deleted, std::vector<std::string>{"Time Machine local snapshots"});
    // One prompt for each call of clean, the cancelled one and the one that went through.
    EXPECT_EQ(sample.mac.state()["adminPrompts"].size(), 2u);
}

}  // namespace
}  // namespace mactools
