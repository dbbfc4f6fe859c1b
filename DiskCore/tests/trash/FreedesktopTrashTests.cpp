// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>

#include "diskcore/foundation/Paths.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Exercises FreedesktopTrash on real files inside a temporary folder: where an item lands, what
// its info file says, and that a refused or failed move leaves the item and the Trash as they
// should be. The option builders fix the deletion time, the user and the top directory, so results
// can be compared as exact paths and texts. File layers passed in through the options fail a call
// or change the files at the moment of the move, which makes races repeatable. Tests that need
// several devices mount them in a private namespace and skip where that is not allowed.
const Date kDeletion = Date::fromUnix(1700000000.0);

std::string localDeletionDate() {
    // Must stay the same instant as kDeletion. Formatting it in the machine's own zone lets the
    // expected text match wherever the tests run.
    time_t seconds = 1700000000;
    struct tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

FreedesktopTrashOptions homeOptions(const TempDir& dir, FileLayer* layer = nullptr) {
    FreedesktopTrashOptions options;
    options.homeTrash = dir.path("home/.local/share/Trash");
    options.uid = ::getuid();
    // Every item seems to lie on a mount whose top is the temporary folder, so a mount Trash is
    // created there and not at the top of a real file system. The root is copied into the lambda,
    // so the options do not depend on the lifetime of dir.
    options.topDirectory = [root = dir.root()](const std::string&) { return root; };
    options.now = [] { return kDeletion; };
    options.layer = layer;
    return options;
}

FreedesktopTrashOptions topOptions(const TempDir& dir, uid_t uid = ::getuid()) {
    FreedesktopTrashOptions options = homeOptions(dir);
    // Without a home Trash only the Trash folders at the top directory are left to choose from.
    options.homeTrash.clear();
    options.uid = uid;
    return options;
}

bool exists(const std::string& path) {
    struct stat status {};
    // lstat looks at the entry itself, so a link counts as existing even when its target is gone.
    return ::lstat(path.c_str(), &status) == 0;
}

FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    // Carries device and inode only, so a check against it can tell another file from this one but
    // not a change of content. Tests that need the latter use FileIdentity::full.
    return {status.st_dev, status.st_ino};
}

}  // namespace

TEST(FreedesktopTrash, InfoTextIsPercentEncodedWithALocalDate) {
    // A space becomes %20, the percent sign itself %25, and é the two bytes of its UTF-8 form,
    // %C3%A9. Slashes and the listed punctuation stay readable.
    EXPECT_EQ(FreedesktopTrash::percentEncoded("/home/me/a b/c%d/é/x!~*'()-_."),
              "/home/me/a%20b/c%25d/%C3%A9/x!~*'()-_.");
    // A byte that is not valid UTF-8 is still encoded by its value, and a newline in a name must
    // not start a new line in the info file.
    EXPECT_EQ(FreedesktopTrash::percentEncoded("raw\xFF\n"), "raw%FF%0A");
    EXPECT_EQ(FreedesktopTrash::trashInfo("/home/me/a b", kDeletion),
              "[Trash Info]\nPath=/home/me/a%20b\nDeletionDate=" + localDeletionDate() + "\n");
}

TEST(FreedesktopTrash, MovesToTheHomeTrashWithItsInfoFile) {
    TempDir dir;
    dir.write("work/report 1.txt", "content");
    FreedesktopTrash trash(homeOptions(dir));
    const std::string trashed = trash.moveToTrash(dir.path("work/report 1.txt"));
    const std::string home = dir.path("home/.local/share/Trash");
    EXPECT_EQ(trashed, home + "/files/report 1.txt");
    EXPECT_FALSE(exists(dir.path("work/report 1.txt")));
    EXPECT_EQ(readFile(trashed), "content");
    // The home Trash records the absolute original path; a mount Trash records it relative to the
    // top directory.
    EXPECT_EQ(readFile(home + "/info/report 1.txt.trashinfo"),
              FreedesktopTrash::trashInfo(dir.path("work/report 1.txt"), kDeletion));
    EXPECT_EQ(modeOf(home) & 0777, 0700);
    EXPECT_EQ(modeOf(home + "/files") & 0777, 0700);
    EXPECT_EQ(modeOf(home + "/info/report 1.txt.trashinfo") & 0777, 0600);

    // The same name again gets a free one; a folder and a link move as they are.
    dir.write("work/report 1.txt", "second");
    // The first item already holds the plain name, so counting goes on at 2, and the number
    // follows the whole name, extension included.
    EXPECT_EQ(trash.moveToTrash(dir.path("work/report 1.txt")), home + "/files/report 1.txt.2");
    EXPECT_TRUE(exists(home + "/info/report 1.txt.2.trashinfo"));
    dir.write("work/folder/inside", "x");
    // The trailing slash is no part of the name: "work/folder/" arrives as "folder".
    EXPECT_EQ(trash.moveToTrash(dir.path("work/folder/")), home + "/files/folder");
    EXPECT_EQ(readFile(home + "/files/folder/inside"), "x");
    dir.write("target", "kept");
    dir.symlink(dir.path("target"), "work/link");
    trash.moveToTrash(dir.path("work/link"));
    EXPECT_EQ(readFile(dir.path("target")), "kept") << "a link is moved, never followed";
    struct stat status {};
    ASSERT_EQ(::lstat((home + "/files/link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(FreedesktopTrash, ATakenInfoNameOrFileNameIsSkipped) {
    TempDir dir;
    const std::string home = dir.path("home/.local/share/Trash");
    dir.write("home/.local/share/Trash/info/a.trashinfo", "someone else's");
    dir.write("home/.local/share/Trash/files/a.2", "orphan");
    dir.write("work/a", "mine");
    FreedesktopTrash trash(homeOptions(dir));
    // The name "a" fails on its info file. For "a.2" the info name is free and gets reserved, but
    // the file name is taken, so the reservation is dropped. "a.3" is free in both folders.
    EXPECT_EQ(trash.moveToTrash(dir.path("work/a")), home + "/files/a.3");
    EXPECT_EQ(readFile(home + "/info/a.trashinfo"), "someone else's");
    EXPECT_FALSE(exists(home + "/info/a.2.trashinfo"))
        << "the reserved info of the taken name was released";
    EXPECT_EQ(readFile(home + "/files/a.2"), "orphan");

    // Long names are shortened so that the info file name still fits.
    const std::string longName(250, 'n');
    dir.write("work/" + longName, "x");
    std::string moved = trash.moveToTrash(dir.path("work/" + longName));
    // A file name may have 255 bytes and ".trashinfo" takes 10 of them. The 250 bytes here would
    // give an info name of 260, so the name is cut to 245.
    EXPECT_EQ(paths::lastComponent(moved).size(), 255u - 10u);
}

TEST(FreedesktopTrash, NothingMovesWhenTheItemChangedOrTheMoveFails) {
    TempDir dir;
    dir.write("work/a", "mine");
    dir.write("work/b", "other");
    FreedesktopTrash trash(homeOptions(dir));
    // Passing the identity of b for the path of a stands for an item that was replaced after the
    // caller looked at it.
    EngineError changed =
        errorOf([&] { trash.moveToTrash(dir.path("work/a"), identityOf(dir.path("work/b"))); });
    EXPECT_EQ(changed.message(), FreedesktopTrash::kChanged);
    EXPECT_TRUE(exists(dir.path("work/a")));

    FaultyFileLayer failing;
    // Only renames are picked out, so the steps before the move still run and there is a reserved
    // info file to clean up.
    failing.filter = [](std::string_view op) { return op == "rename"; };
    failing.failAt = 1;
    failing.sticky = true;
    FreedesktopTrash broken(homeOptions(dir, &failing));
    EngineError error =
        errorOf([&] { broken.moveToTrash(dir.path("work/a"), identityOf(dir.path("work/a"))); });
    EXPECT_TRUE(error.isPosix());
    EXPECT_EQ(readFile(dir.path("work/a")), "mine") << "never deleted";
    EXPECT_TRUE(dir.list("home/.local/share/Trash/info").empty())
        << "the reserved info file is removed";

    // The root, a relative path and an empty one are turned down with the Trash's own message,
    // while a missing item below reports the system's ENOENT.
    for (const char* refused : {"/", "relative/path", ""}) {
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(refused); }).message(),
                  FreedesktopTrash::kRefused)
            << refused;
    }
    EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("work/missing")); }).code(), ENOENT);

    // The Trash cannot swallow a folder that holds it.
    EngineError itself = errorOf([&] { trash.moveToTrash(dir.path("home")); });
    // The kernel does not rename a folder into its own subtree, and that system error is what the
    // caller gets.
    EXPECT_TRUE(itself.isPosix());
    EXPECT_TRUE(exists(dir.path("home/.local/share/Trash/files")));
}

// Writes to the item in the window between the last check and the move.
class WriteBeforeRenameLayer final : public ForwardingFileLayer {
public:
    std::string path;
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        if (!path.empty()) {
            std::ofstream(path, std::ios::app) << "late";
            // Cleared so that only the first rename is disturbed. Opening for append creates a
            // missing file, so a second run, at the rename that puts the item back, would occupy
            // the old name.
            path.clear();
        }
        return ForwardingFileLayer::renameAt(fromDirFd, from, toDirFd, to, flags);
    }
};

TEST(FreedesktopTrash, AFullIdentityRefusesAnyChangeToTheItemOrItsWay) {
    TempDir dir;
    FreedesktopTrash trash(homeOptions(dir));
    auto fullIdentityOf = [](const std::string& path) {
        struct stat status {};
        ::lstat(path.c_str(), &status);
        // Takes the whole stat result, so the cases below can each alter one aspect of the file
        // and still be noticed.
        return FileIdentity::full(status);
    };

    dir.write("work/same", "kept as checked");
    // An untouched item passes the full check, which shows that the refusals below come from the
    // changes.
    EXPECT_NO_THROW(trash.moveToTrash(dir.path("work/same"), fullIdentityOf(dir.path("work/same"))));

    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
    };
    const std::vector<Case> cases = {
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "+"; }},
        {"touched",
         [](const std::string& path) {
             // The access time is left alone and the modification time set to 1000 seconds and 5
             // nanoseconds, so size and content stay equal.
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 5}};
             ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
         }},
        {"chmod", [](const std::string& path) { ::chmod(path.c_str(), 0600); }},
        {"replaced by an equal copy",
         [&dir](const std::string& path) {
             // The copy has the same bytes but its own inode, and the rename puts it under the
             // checked name.
             dir.write("work/copy", readFile(path));
             ::rename(dir.path("work/copy").c_str(), path.c_str());
         }},
    };
    for (const Case& test : cases) {
        const std::string path = dir.path(std::string("work/") + test.name);
        dir.write(std::string("work/") + test.name, "content");
        // Taken before the pause and the change. File times come from a coarse clock, so the pause
        // gives them a chance to differ from those of the creation.
        const FileIdentity identity = fullIdentityOf(path);
        ::usleep(2000);
        test.change(path);
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(path, identity); }).message(),
                  FreedesktopTrash::kChanged)
            << test.name;
        EXPECT_TRUE(exists(path)) << test.name;
    }

    // A folder on the way that became a link refuses, though the item behind
    // it is the same file.
    dir.write("real/inner/file", "x");
    // "linked/file" leads to this same inode, so only the way to the item can cause the refusal.
    const FileIdentity inner = fullIdentityOf(dir.path("real/inner/file"));
    dir.symlink(dir.path("real/inner"), "linked");
    EXPECT_EQ(
        errorOf([&] { trash.moveToTrash(dir.path("linked/file"), inner); }).message(),
        FreedesktopTrash::kChanged);
    EXPECT_TRUE(exists(dir.path("real/inner/file")));
    // Built from two fields, this identity asks for no check of the way, and the move through the
    // link goes ahead.
    EXPECT_NO_THROW(trash.moveToTrash(dir.path("linked/file"), FileIdentity{inner.device, inner.inode}))
        << "device and inode alone still follow the folders as before";

    // A write between the check and the move puts the item back.
    WriteBeforeRenameLayer writing;
    FreedesktopTrash racing(homeOptions(dir, &writing));
    dir.write("work/racing", "content");
    // Set after the file is written and before the move starts. The identity is read while the
    // file still holds "content"; the layer then appends "late" just before the rename, so only a
    // check after the move can notice it.
    writing.path = dir.path("work/racing");
    EXPECT_EQ(errorOf([&] { racing.moveToTrash(dir.path("work/racing"),
                                               fullIdentityOf(dir.path("work/racing"))); })
                  .message(),
              FreedesktopTrash::kChanged);
    // The item returns with the late write in it: putting back restores the name and does not undo
    // what another program wrote.
    EXPECT_EQ(readFile(dir.path("work/racing")), "contentlate");
    EXPECT_FALSE(exists(dir.path("home/.local/share/Trash/info/racing.trashinfo")));

    // A folder on the way replaced by a link in the same window: the item
    // moved from the folder as opened is put back.
    class LinkFolderBeforeRename final : public ForwardingFileLayer {
    public:
        std::function<void()> change;
        int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                     unsigned flags) override {
            if (change) {
                // Emptied before it is called, so the rename that puts the item back passes
                // through this layer without running the change again.
                std::exchange(change, nullptr)();
            }
            return ForwardingFileLayer::renameAt(fromDirFd, from, toDirFd, to, flags);
        }
    } linking;
    FreedesktopTrash relinked(homeOptions(dir, &linking));
    dir.write("way/inner/item", "content");
    const FileIdentity item = fullIdentityOf(dir.path("way/inner/item"));
    // The folder is renamed and a link to it takes its old name, so the path still reaches the
    // very same file and only the way there differs.
    linking.change = [&] {
        ::rename(dir.path("way/inner").c_str(), dir.path("way/elsewhere").c_str());
        ::symlink(dir.path("way/elsewhere").c_str(), dir.path("way/inner").c_str());
    };
    EXPECT_EQ(errorOf([&] { relinked.moveToTrash(dir.path("way/inner/item"), item); }).message(),
              FreedesktopTrash::kChanged);
    // The item goes back into the folder it came from, which is now called "elsewhere".
    EXPECT_EQ(readFile(dir.path("way/elsewhere/item")), "content");
    EXPECT_FALSE(exists(dir.path("home/.local/share/Trash/files/item")));
    EXPECT_FALSE(exists(dir.path("home/.local/share/Trash/info/item.trashinfo")));
}

// The check after the move fails (the item was written to in the window)
// and its old name is taken before it can be put back: what was moved stays
// in the Trash with its record, and the error says where, never that the
// item was kept. Both the record written at the move and one prepared ahead.
TEST(FreedesktopTrash, AnItemThatCannotBePutBackIsReportedWhereItLies) {
    class TakeNameAfterMoveLayer final : public ForwardingFileLayer {
    public:
        std::string path;  // written to before the move, its name taken after it
        int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                     unsigned flags) override {
            // Taking the path out leaves it empty, so only the first rename is disturbed. The
            // attempt to put the item back finds nothing to do here and is simply forwarded.
            const std::string item = std::exchange(path, {});
            if (!item.empty()) {
                std::ofstream(item, std::ios::app) << "late";
            }
            const int moved = ForwardingFileLayer::renameAt(fromDirFd, from, toDirFd, to, flags);
            if (!item.empty()) {
                // The move has just freed the old name, so this creates a new file there and
                // putting the item back would have to replace it.
                std::ofstream(item) << "newcomer";
            }
            return moved;
        }
    };
    for (const bool prepared : {false, true}) {
        // Each round has its own folder, so the name app.db is free in the Trash both times and
        // the expected path is the same.
        TempDir dir;
        TakeNameAfterMoveLayer layer;
        FreedesktopTrash trash(homeOptions(dir, &layer));
        const std::string path = dir.path("work/app.db");
        dir.write("work/app.db", "content");
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0);
        if (prepared) {
            trash.prepare({path});
        }
        // Armed only now, so that nothing prepare() does can set off the layer before the real
        // move.
        layer.path = path;
        const std::string inTrash = dir.path("home/.local/share/Trash/files/app.db");
        const EngineError error =
            errorOf([&] { trash.moveToTrash(path, FileIdentity::full(status)); });
        EXPECT_EQ(error.message(), FreedesktopTrash::leftInTrashMessage(inTrash)) << prepared;
        // The sentence is spelled out as well, because comparing with leftInTrashMessage alone
        // would accept any wording.
        EXPECT_EQ(error.message(),
                  "The item changed while it was moved to the Trash and its name was taken before "
                  "it could be put back, so it was left in the Trash at " +
                      inTrash + ".");
        EXPECT_TRUE(FreedesktopTrash::leftInTrash(error));
        EXPECT_EQ(readFile(inTrash), "contentlate");
        EXPECT_TRUE(exists(dir.path("home/.local/share/Trash/info/app.db.trashinfo")));
        EXPECT_EQ(readFile(path), "newcomer");
        trash.release();
        // release() must leave this record alone: it holds the original path of an item that now
        // lies in the Trash.
        EXPECT_TRUE(exists(dir.path("home/.local/share/Trash/info/app.db.trashinfo")));
    }
}

TEST(FreedesktopTrash, OtherMountsUseTheirOwnPrivateTrash) {
    TempDir dir;
    dir.write("vol/data/x y", "content");
    // No mount is made here. The options name the temporary folder as the top directory, so
    // "vol/data/x y" is trashed beside vol, in .Trash- and the user id.
    FreedesktopTrash trash(topOptions(dir));
    const std::string uid = std::to_string(::getuid());
    const std::string trashed = trash.moveToTrash(dir.path("vol/data/x y"));
    EXPECT_EQ(trashed, dir.path(".Trash-" + uid + "/files/x y"));
    EXPECT_EQ(modeOf(dir.path(".Trash-" + uid)) & 0777, 0700);
    EXPECT_EQ(readFile(dir.path(".Trash-" + uid + "/info/x y.trashinfo")),
              FreedesktopTrash::trashInfo("vol/data/x y", kDeletion))
        << "the path is relative to the top directory";
}

TEST(FreedesktopTrash, TheSharedTrashCountsOnlyWhenSticky) {
    const std::string uid = std::to_string(::getuid());
    // With 01777 the shared .Trash is used, through a subfolder named after the user id. With 0777
    // the sticky bit is missing, so users could remove each other's entries, and the private
    // .Trash- folder is used instead.
    for (auto [mode, expected] :
         {std::pair{mode_t{01777}, ".Trash/" + uid}, std::pair{mode_t{0777}, ".Trash-" + uid}}) {
        TempDir dir;
        dir.mkdir(".Trash");
        // mkdir creates the folder with 0755 at most, so the mode under test has to be set
        // afterwards.
        ASSERT_EQ(::chmod(dir.path(".Trash").c_str(), mode), 0);
        dir.write("f", "x");
        FreedesktopTrash trash(topOptions(dir));
        EXPECT_EQ(trash.moveToTrash(dir.path("f")), dir.path(expected + "/files/f"))
            << std::oct << mode;
    }
}

TEST(FreedesktopTrash, UnsafeTrashFoldersAreRefusedAndTheItemStays) {
    {
        // A symbolic link in place of the private trash.
        TempDir dir;
        dir.mkdir("elsewhere");
        // The link leads to a real, writable folder. Following it would work, so the empty
        // "elsewhere" below proves that it was not followed.
        dir.symlink(dir.path("elsewhere"), ".Trash-" + std::to_string(::getuid()));
        dir.write("f", "x");
        FreedesktopTrash trash(topOptions(dir));
        EXPECT_EQ(
            errorOf([&] { trash.moveToTrash(dir.path("f")); }).message(),
            FreedesktopTrash::noTrashMessage(dir.path(".Trash-" + std::to_string(::getuid()))));
        EXPECT_TRUE(exists(dir.path("f")));
        EXPECT_TRUE(dir.list("elsewhere").empty());
    }
    {
        // A trash folder that belongs to someone else (here: not to uid 4242).
        TempDir dir;
        dir.write("f", "x");
        // The process creates files under its real user id, so a folder .Trash-4242 made here does
        // not belong to 4242.
        FreedesktopTrash trash(topOptions(dir, 4242));
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("f")); }).message(),
                  FreedesktopTrash::noTrashMessage(dir.path(".Trash-4242")));
        EXPECT_TRUE(exists(dir.path("f")));
    }
}

TEST(FreedesktopTrash, AnotherFileSystemFallsBackToTheMountTrash) {
    TempDir dir;
    dir.write("vol/f", "x");
    // The home trash reports EXDEV for the move: the item's mount trash takes it.
    struct CrossDevice final : ForwardingFileLayer {
        int renames = 0;
        int renameAt(int a, const std::string& f, int b, const std::string& t,
                     unsigned fl) override {
            // Only the first rename fails, as one between two file systems would, and it fails
            // before anything moves. Later ones reach the real system, so the second Trash can
            // take the item.
            if (++renames == 1) {
                errno = EXDEV;
                return -1;
            }
            return system().renameAt(a, f, b, t, fl);
        }
    } layer;
    FreedesktopTrash trash(homeOptions(dir, &layer));
    EXPECT_EQ(trash.moveToTrash(dir.path("vol/f")),
              dir.path(".Trash-" + std::to_string(::getuid()) + "/files/f"));
    // The info file reserved in the home Trash must go when the item ends up elsewhere, or it
    // would describe a file that is not there.
    EXPECT_TRUE(dir.list("home/.local/share/Trash/info").empty());
}

TEST(FreedesktopTrash, MountTopDirectoryFindsMountPoints) {
    EXPECT_EQ(FreedesktopTrash::mountTopDirectory("/"), "/");
    // The proc file system is a mount of its own, so its top is /proc and not the root.
    EXPECT_EQ(FreedesktopTrash::mountTopDirectory("/proc/self"), "/proc");
    TempDir dir;
    std::string top = FreedesktopTrash::mountTopDirectory(dir.root());
    // Which mount holds the temporary folder depends on the machine, so only the relation is
    // checked: the top is the folder itself or one above it.
    EXPECT_TRUE(paths::isSameOrDescendant(dir.root(), top)) << top;
}

TEST(FreedesktopTrash, SavedScansGoToTheTrashWithTheirCompanions) {
    TempDir dir;
    const std::string h = dir.path("h");
    SavedScanSnapshot saved = SnapshotHistoryStore::save(sampleScan(), h, Date::now(), true);
    FreedesktopTrash trash(homeOptions(dir));
    SnapshotHistoryStore::trash(saved.id, h, trash);
    EXPECT_TRUE(dir.list("h").empty());
    std::vector<std::string> files = dir.list("home/.local/share/Trash/files");
    // One saved scan consists of three files here, and each must have its own info file to be
    // restorable.
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(dir.list("home/.local/share/Trash/info").size(), 3u);
    EXPECT_TRUE(SnapshotHistoryStore::load(h).snapshots.empty());
}

// The Trash is chosen by the item's device before anything is created: an
// unusable home Trash does not block an item of another mount, and the home
// Trash is not created for items that go elsewhere. A refusal names the Trash.
TEST(FreedesktopTrash, TheItemsDeviceChoosesTheTrashFirst) {
    TempDir dir;
    dir.mkdir("vol");
    dir.mkdir("broken/.local/share/Trash");
    // The target does not exist yet, which a symbolic link allows. A link in place of "files" is
    // what makes this home Trash unusable.
    dir.symlink(dir.path("elsewhere"), "broken/.local/share/Trash/files");
    dir.mkdir("elsewhere");
    dir.write("near", "x");
    // The callback gathers its results in one string that is compared after it returns. No value
    // means the namespace was refused, which skips the test instead of failing it.
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        // The tmpfs gives vol a device of its own. The files are written after mounting, since the
        // mount would hide earlier ones.
        mountTmpfs(dir.path("vol"));
        std::ofstream(dir.path("vol/f")) << "x";
        std::ofstream(dir.path("vol/g")) << "x";
        std::string out;
        FreedesktopTrashOptions brokenHome = homeOptions(dir);
        brokenHome.homeTrash = dir.path("broken/.local/share/Trash");
        // The real lookup replaces the fixed answer of homeOptions, which would name the temporary
        // folder as the top even for items in vol.
        brokenHome.topDirectory = &FreedesktopTrash::mountTopDirectory;
        FreedesktopTrash broken(brokenHome);
        out += broken.moveToTrash(dir.path("vol/f")) + "\n";
        // "near" lies on the same device as the broken home Trash, so that Trash is the one
        // chosen, and the refusal has to name it.
        try {
            broken.moveToTrash(dir.path("near"));
        } catch (const EngineError& error) {
            out += error.message() + "\n";
        }
        FreedesktopTrashOptions missingHome = brokenHome;
        // Nothing of this path exists, so a "missing" folder afterwards would show that the home
        // Trash was created for an item of another mount.
        missingHome.homeTrash = dir.path("missing/.local/share/Trash");
        FreedesktopTrash missing(missingHome);
        out += missing.moveToTrash(dir.path("vol/g")) + "\n";
        out += std::string("home trash created: ") + (exists(dir.path("missing")) ? "yes" : "no");
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    const std::string uid = std::to_string(::getuid());
    EXPECT_EQ(*seen, dir.path("vol/.Trash-" + uid + "/files/f") + "\n" +
                         FreedesktopTrash::noTrashMessage(dir.path("broken/.local/share/Trash")) +
                         "\n" + dir.path("vol/.Trash-" + uid + "/files/g") +
                         "\nhome trash created: no");
    EXPECT_TRUE(exists(dir.path("near")));
    EXPECT_TRUE(dir.list("elsewhere").empty());
}

// Where RENAME_NOREPLACE is not supported the move never uses a rename that
// could replace an item that took the name after the check: a file is linked
// (which never replaces) and then unlinked; a folder is refused.
TEST(FreedesktopTrash, WithoutNoReplaceNothingInTheTrashIsReplaced) {
    TempDir dir;
    dir.write("work/report.txt", "mine");
    dir.write("work/folder/inner", "x");
    const std::string files = dir.path("home/.local/share/Trash/files");
    // The file system refuses the flag; another program puts an item under
    // the chosen name in the Trash right before each move or link.
    struct NoFlag final : ForwardingFileLayer {
        std::string files;
        bool raced = false;
        void race(const std::string& to) {
            if (!raced) {
                // Set before the file is created and kept, so only the first name tried is taken
                // and the next one can succeed.
                raced = true;
                std::ofstream(files + "/" + to) << "another item";
            }
        }
        int renameAt(int a, const std::string& f, int b, const std::string& t,
                     unsigned flags) override {
            // The flag is refused before race() runs, so a refused attempt does not use up the one
            // intrusion.
            if (flags & RENAME_NOREPLACE) {
                errno = EINVAL;
                return -1;
            }
            // A plain rename would replace the file just created, and the check for "another item"
            // below would then fail.
            race(t);
            return system().renameAt(a, f, b, t, flags);
        }
        int linkAt(int a, const std::string& f, int b, const std::string& t) override {
            race(t);
            return system().linkAt(a, f, b, t);
        }
    } layer;
    layer.files = files;
    FreedesktopTrash trash(homeOptions(dir, &layer));
    const std::string moved = trash.moveToTrash(dir.path("work/report.txt"));
    EXPECT_EQ(readFile(files + "/report.txt"), "another item");
    // The link to "report.txt" meets the file that race() has just put there and fails, as a link
    // never replaces. The next name, "report.txt.2", is free.
    EXPECT_EQ(moved, files + "/report.txt.2");
    EXPECT_EQ(readFile(moved), "mine");
    EXPECT_FALSE(exists(dir.path("work/report.txt")));

    // Switches the intrusion off, so the folder is refused for want of the flag and not because
    // its name is taken. Folders cannot be hard linked, so the way used for files is closed to
    // them.
    layer.raced = true;
    EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("work/folder")); }).message(),
              FreedesktopTrash::kFolderNeedsNoReplace);
    EXPECT_TRUE(exists(dir.path("work/folder/inner")));
    EXPECT_FALSE(exists(dir.path("home/.local/share/Trash/info/folder.trashinfo")));
}

// A name that is not valid UTF-8 is shortened by bytes, never to nothing.
TEST(FreedesktopTrash, LongInvalidNamesAreShortenedByBytes) {
    TempDir dir;
    // 0x80 only continues a UTF-8 character and never starts one. Stepping back to the start of a
    // character would eat the whole name, so the cut falls at 255 - 10 = 245 bytes.
    const std::string name(250, '\x80');
    dir.write("work/" + name, "x");
    FreedesktopTrash trash(homeOptions(dir));
    EXPECT_EQ(trash.moveToTrash(dir.path("work/" + name)),
              dir.path("home/.local/share/Trash/files/" + name.substr(0, 245)));
    // Valid UTF-8 is still never cut inside a character.
    std::string accents;
    // Each é takes two bytes, so 125 of them make 250. The limit of 245 falls inside the 123rd,
    // which leaves 122 whole characters, or 244 bytes.
    while (accents.size() < 250)
        accents += "\xC3\xA9";
    dir.write("work/" + accents, "x");
    EXPECT_EQ(paths::lastComponent(trash.moveToTrash(dir.path("work/" + accents))),
              accents.substr(0, 244));
}

// On an overlay whose layers lie on different devices a file reports its
// layer's device, the folders the overlay's: the folder holding the item, as
// opened, decides the Trash, and the kernel's rename decides the rest.
TEST(FreedesktopTrash, OverlayFilesMoveWithinTheOverlay) {
    TempDir dir;
    for (const char* folder : {"lower", "upper", "merged"})
        dir.mkdir(folder);
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        mountTmpfs(dir.path("lower"));
        // A second tmpfs puts the upper layer on another device than the lower one. Its data and
        // work folders share this mount because overlay requires them on one file system.
        mountTmpfs(dir.path("upper"));
        ::mkdir(dir.path("upper/data").c_str(), 0755);
        ::mkdir(dir.path("upper/work").c_str(), 0755);
        ::mkdir(dir.path("lower/old").c_str(), 0755);
        // Exists in the lower layer only, so moving it later makes the overlay copy it up first.
        std::ofstream(dir.path("lower/old/below.txt")) << "lower";
        const std::string options = "lowerdir=" + dir.path("lower") +
                                    ",upperdir=" + dir.path("upper/data") +
                                    ",workdir=" + dir.path("upper/work");
        if (::mount("overlay", dir.path("merged").c_str(), "overlay", 0, options.c_str()) != 0) {
            // An ordinary string marks a machine without overlay support, as the empty optional
            // already stands for a refused namespace.
            return std::string("no overlay");
        }
        ::mkdir(dir.path("merged/home").c_str(), 0700);
        std::ofstream(dir.path("merged/new.txt")) << "upper";
        FreedesktopTrashOptions options2 = homeOptions(dir);
        // The Trash lies inside the merged folder, so the items and the Trash share the overlay
        // although the layers below do not share a device.
        options2.homeTrash = dir.path("merged/home/.local/share/Trash");
        options2.topDirectory = &FreedesktopTrash::mountTopDirectory;
        FreedesktopTrash trash(options2);
        std::string out;
        for (const char* item : {"merged/new.txt", "merged/old/below.txt"}) {
            try {
                out += trash.moveToTrash(dir.path(item)) + "\n";
            } catch (const EngineError& error) {
                // An error becomes part of the text, so a failed move shows its message in the
                // comparison below and the second item is still tried.
                out += error.message() + "\n";
            }
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (*seen == "no overlay")
        GTEST_SKIP() << "no overlay file system here";
    const std::string trash = dir.path("merged/home/.local/share/Trash/files/");
    EXPECT_EQ(*seen, trash + "new.txt\n" + trash + "below.txt\n");
}
