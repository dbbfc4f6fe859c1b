// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "diskcore/foundation/Paths.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

const Date kDeletion = Date::fromUnix(1700000000.0);

std::string localDeletionDate() {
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
    options.topDirectory = [root = dir.root()](const std::string&) { return root; };
    options.now = [] { return kDeletion; };
    options.layer = layer;
    return options;
}

FreedesktopTrashOptions topOptions(const TempDir& dir, uid_t uid = ::getuid()) {
    FreedesktopTrashOptions options = homeOptions(dir);
    options.homeTrash.clear();
    options.uid = uid;
    return options;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

FileIdentity identityOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return {status.st_dev, status.st_ino};
}

}  // namespace

TEST(FreedesktopTrash, InfoTextIsPercentEncodedWithALocalDate) {
    EXPECT_EQ(FreedesktopTrash::percentEncoded("/home/me/a b/c%d/é/x!~*'()-_."),
              "/home/me/a%20b/c%25d/%C3%A9/x!~*'()-_.");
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
    EXPECT_EQ(readFile(home + "/info/report 1.txt.trashinfo"),
              FreedesktopTrash::trashInfo(dir.path("work/report 1.txt"), kDeletion));
    EXPECT_EQ(modeOf(home) & 0777, 0700);
    EXPECT_EQ(modeOf(home + "/files") & 0777, 0700);
    EXPECT_EQ(modeOf(home + "/info/report 1.txt.trashinfo") & 0777, 0600);

    // The same name again gets a free one; a folder and a link move as they are.
    dir.write("work/report 1.txt", "second");
    EXPECT_EQ(trash.moveToTrash(dir.path("work/report 1.txt")), home + "/files/report 1.txt.2");
    EXPECT_TRUE(exists(home + "/info/report 1.txt.2.trashinfo"));
    dir.write("work/folder/inside", "x");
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
    EXPECT_EQ(trash.moveToTrash(dir.path("work/a")), home + "/files/a.3");
    EXPECT_EQ(readFile(home + "/info/a.trashinfo"), "someone else's");
    EXPECT_FALSE(exists(home + "/info/a.2.trashinfo"))
        << "the reserved info of the taken name was released";
    EXPECT_EQ(readFile(home + "/files/a.2"), "orphan");

    // Long names are shortened so that the info file name still fits.
    const std::string longName(250, 'n');
    dir.write("work/" + longName, "x");
    std::string moved = trash.moveToTrash(dir.path("work/" + longName));
    EXPECT_EQ(paths::lastComponent(moved).size(), 255u - 10u);
}

TEST(FreedesktopTrash, NothingMovesWhenTheItemChangedOrTheMoveFails) {
    TempDir dir;
    dir.write("work/a", "mine");
    dir.write("work/b", "other");
    FreedesktopTrash trash(homeOptions(dir));
    EngineError changed =
        errorOf([&] { trash.moveToTrash(dir.path("work/a"), identityOf(dir.path("work/b"))); });
    EXPECT_EQ(changed.message(), FreedesktopTrash::kChanged);
    EXPECT_TRUE(exists(dir.path("work/a")));

    FaultyFileLayer failing;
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

    for (const char* refused : {"/", "relative/path", ""}) {
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(refused); }).message(),
                  FreedesktopTrash::kRefused)
            << refused;
    }
    EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("work/missing")); }).code(), ENOENT);

    // The Trash cannot swallow a folder that holds it.
    EngineError itself = errorOf([&] { trash.moveToTrash(dir.path("home")); });
    EXPECT_TRUE(itself.isPosix());
    EXPECT_TRUE(exists(dir.path("home/.local/share/Trash/files")));
}

TEST(FreedesktopTrash, OtherMountsUseTheirOwnPrivateTrash) {
    TempDir dir;
    dir.write("vol/data/x y", "content");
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
    for (auto [mode, expected] :
         {std::pair{mode_t{01777}, ".Trash/" + uid}, std::pair{mode_t{0777}, ".Trash-" + uid}}) {
        TempDir dir;
        dir.mkdir(".Trash");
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
        dir.symlink(dir.path("elsewhere"), ".Trash-" + std::to_string(::getuid()));
        dir.write("f", "x");
        FreedesktopTrash trash(topOptions(dir));
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("f")); }).message(),
                  FreedesktopTrash::kNoTrash);
        EXPECT_TRUE(exists(dir.path("f")));
        EXPECT_TRUE(dir.list("elsewhere").empty());
    }
    {
        // A trash folder that belongs to someone else (here: not to uid 4242).
        TempDir dir;
        dir.write("f", "x");
        FreedesktopTrash trash(topOptions(dir, 4242));
        EXPECT_EQ(errorOf([&] { trash.moveToTrash(dir.path("f")); }).message(),
                  FreedesktopTrash::kNoTrash);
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
    EXPECT_TRUE(dir.list("home/.local/share/Trash/info").empty());
}

TEST(FreedesktopTrash, MountTopDirectoryFindsMountPoints) {
    EXPECT_EQ(FreedesktopTrash::mountTopDirectory("/"), "/");
    EXPECT_EQ(FreedesktopTrash::mountTopDirectory("/proc/self"), "/proc");
    TempDir dir;
    std::string top = FreedesktopTrash::mountTopDirectory(dir.root());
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
    EXPECT_EQ(files.size(), 3u);
    EXPECT_EQ(dir.list("home/.local/share/Trash/info").size(), 3u);
    EXPECT_TRUE(SnapshotHistoryStore::load(h).snapshots.empty());
}
