// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/foundation/Paths.h"
#include "support/ErrorMessage.h"
#include "support/PrivateMounts.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::nodeAt;
using diskcore::test::scanFolder;
using diskcore::test::TempDir;

namespace {

// Checks `relative` of the fixture against its node in `scan`.
std::string check(const TempDir& dir, const ScanResult& scan, const std::string& relative,
                  bool regenerable = false) {
    const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path(relative)))];
    return test::errorMessage([&] {
        CleanupSafety::validate(dir.path(relative), node, dir.root(), regenerable,
                                "/nonexistent-home");
    });
}

DiskNode someNode() {
    DiskNode node;
    node.device = 1;
    node.inode = 1;
    return node;
}

void bumpModified(const std::string& path) {
    timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace

TEST(CleanupSafety, UnchangedItemsPass) {
    TempDir dir;
    dir.write("project/file.txt", "hello");
    dir.mkdir("project/folder");
    dir.mkdir("Tools/Foo.app/Contents");
    const ScanResult scan = scanFolder(dir.root());
    EXPECT_EQ(check(dir, scan, "project/file.txt"), "");
    EXPECT_EQ(check(dir, scan, "project/folder"), "");
    EXPECT_EQ(check(dir, scan, "Tools/Foo.app"), "");  // a whole bundle may go
}

TEST(CleanupSafety, PathRulesRefuseWithTheirReasons) {
    TempDir dir;
    dir.write("root/real/file", "x");
    dir.symlink(dir.path("root/real"), "root/link");
    dir.symlink(dir.path("root/real/file"), "root/alias");
    dir.write("root/.ssh/old", "key");
    dir.write("root/Library/Containers/x", "data");
    dir.write("root/.password-store/mail.gpg", "secret");
    dir.write("root/Tools/Foo.app/Contents/Resources/a", "x");
    dir.write("root/build/Kit.Framework/Headers/h", "x");
    dir.write("root-old/x", "x");
    const std::string root = dir.path("root");
    const DiskNode node = someNode();
    auto reason = [&](const std::string& path) {
        return test::errorMessage(
            [&] { CleanupSafety::validate(path, node, root, false, "/nonexistent-home"); });
    };
    const std::string prefix = "Refusing unsafe path ";
    EXPECT_EQ(reason(root), prefix + root + ": outside the scan root or is the root");
    EXPECT_EQ(reason(root + "/"), prefix + root + ": outside the scan root or is the root");
    EXPECT_EQ(reason(dir.path("root-old/x")),
              prefix + dir.path("root-old/x") + ": outside the scan root or is the root");
    EXPECT_EQ(reason(root + "/link/file"), prefix + root + "/link/file: path traverses a symlink");
    EXPECT_EQ(reason(root + "/alias"), prefix + root + "/alias: path traverses a symlink");
    EXPECT_EQ(reason(root + "/.ssh/old"), prefix + root + "/.ssh/old: sensitive path");
    EXPECT_EQ(reason(root + "/Library/Containers/x"),
              prefix + root + "/Library/Containers/x: sensitive path");
    EXPECT_EQ(reason(root + "/.password-store/mail.gpg"),
              prefix + root + "/.password-store/mail.gpg: sensitive path");
    EXPECT_EQ(reason(root + "/Tools/Foo.app/Contents/Resources"),
              prefix + root +
                  "/Tools/Foo.app/Contents/Resources: an installed app component; remove the whole "
                  "app through "
                  "Applications instead");
    EXPECT_NE(reason(root + "/build/Kit.Framework/Headers").find("an installed app component"),
              std::string::npos);
    EXPECT_EQ(reason(root + "/gone"),
              "Could not inspect " + root + "/gone: No such file or directory");
}

TEST(CleanupSafety, ScanOfSlashNeverPassesSystemPlaces) {
    const DiskNode node = someNode();
    for (const char* path : {"/etc/hostname", "/usr/lib", "/boot", "/var/lib/dpkg", "/opt", "/srv",
                             "/var/tmp", "/proc/self", "/sys/kernel"}) {
        struct stat status {};
        if (::stat(path, &status) != 0) {
            continue;  // not on this machine
        }
        const std::string message = test::errorMessage(
            [&] { CleanupSafety::validate(path, node, "/", false, "/nonexistent-home"); });
        const bool refused =
            message.find("protected system or container root") != std::string::npos ||
            message.find("path traverses a symlink") != std::string::npos;
        EXPECT_TRUE(refused) << path << ": " << message;
    }
    EXPECT_TRUE(CleanupSafety::isProtectedRoot(paths::standardized(paths::homeDirectory())));
    struct Case {
        const char* path;
        bool protectedRoot;
    };
    for (Case c :
         {Case{"/", true}, Case{"/System", true}, Case{"/System/Library/x", true},
          Case{"/Library", true}, Case{"/Library/Caches/foo", true}, Case{"/Applications", true},
          Case{"/Applications/Foo.app", false}, Case{"/etc/ssh/sshd_config", true},
          Case{"/usr", true}, Case{"/lib32/x", true}, Case{"/var/tmp", true},
          Case{"/var/tmp/cache", false}, Case{"/var/cache/apt", true},
          Case{"/home/bob/project", false}, Case{"/tmp/x", false}, Case{"/Systems/x", false}}) {
        EXPECT_EQ(CleanupSafety::isProtectedRoot(c.path), c.protectedRoot) << c.path;
    }
}

TEST(CleanupSafety, RaceBetweenScanAndCheckIsRefused) {
    TempDir dir;
    dir.write("replaced", "same size");
    dir.write("grown", "short");
    dir.write("swapped", "x");
    dir.write("touched", "x");
    dir.mkdir("folder/sub");
    const ScanResult scan = scanFolder(dir.root());

    // Replaced by another file of the same name and size (new inode).
    dir.write("replacement", "same size");
    ASSERT_EQ(::rename(dir.path("replacement").c_str(), dir.path("replaced").c_str()), 0);
    EXPECT_EQ(check(dir, scan, "replaced"),
              "File changed while it was being inspected: " + dir.path("replaced"));

    // Grown in place (same inode), its modification time put back: the size
    // alone tells.
    struct stat before {};
    ASSERT_EQ(::lstat(dir.path("grown").c_str(), &before), 0);
    int fd = ::open(dir.path("grown").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "er", 2), 2);
    ::close(fd);
    timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("grown").c_str(), times, 0), 0);
    EXPECT_EQ(check(dir, scan, "grown"),
              "File changed while it was being inspected: " + dir.path("grown"));

    // Swapped for a symbolic link.
    ASSERT_EQ(::unlink(dir.path("swapped").c_str()), 0);
    dir.symlink(dir.path("touched"), "swapped");
    EXPECT_EQ(check(dir, scan, "swapped"),
              "Refusing unsafe path " + dir.path("swapped") + ": path traverses a symlink");

    // Only the modification time moved.
    bumpModified(dir.path("touched"));
    EXPECT_EQ(check(dir, scan, "touched"),
              "File changed while it was being inspected: " + dir.path("touched"));

    // Deleted.
    ASSERT_EQ(::rmdir(dir.path("folder/sub").c_str()), 0);
    const DiskNode& gone = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path("folder/sub")))];
    EXPECT_EQ(test::errorMessage(
                  [&] { CleanupSafety::validate(dir.path("folder/sub"), gone, dir.root()); }),
              "Could not inspect " + dir.path("folder/sub") + ": No such file or directory");
}

TEST(CleanupSafety, RegenerableFoldersMayChangeButNotMove) {
    TempDir dir;
    dir.write("web/package.json", "{}");
    dir.mkdir("web/node_modules/left-pad");
    dir.write("plain/file", "x");
    const ScanResult scan = scanFolder(dir.root());

    dir.write("web/node_modules/new-package", "x");  // the folder's time moves
    dir.write("plain/other", "y");
    EXPECT_EQ(check(dir, scan, "web/node_modules"),
              "File changed while it was being inspected: " + dir.path("web/node_modules"));
    EXPECT_EQ(check(dir, scan, "web/node_modules", true), "");
    EXPECT_EQ(check(dir, scan, "plain", true),
              "Refusing unsafe path " + dir.path("plain") +
                  ": rebuild or download inputs changed; review this folder again");
    EXPECT_EQ(check(dir, scan, "plain/file", true),
              "Refusing unsafe path " + dir.path("plain/file") +
                  ": rebuild or download inputs changed; review this folder again");

    // Replaced by a new folder of the same name: device and inode still decide.
    ASSERT_EQ(::rename(dir.path("web/node_modules").c_str(), dir.path("web/old_modules").c_str()),
              0);
    dir.mkdir("web/node_modules");
    EXPECT_EQ(check(dir, scan, "web/node_modules", true),
              "File changed while it was being inspected: " + dir.path("web/node_modules"));
}

TEST(CleanupSafety, IncompleteScanRecordsNeverPass) {
    TempDir dir;
    dir.write("file", "x");
    const ScanResult scan = scanFolder(dir.root());
    DiskNode node = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path("file")))];
    for (auto spoil : std::initializer_list<std::function<void(DiskNode&)>>{
             [](DiskNode& n) { n.device = 0; }, [](DiskNode& n) { n.inode = 0; },
             [](DiskNode& n) { n.modified = Date{-63114076800.0}; },
             [](DiskNode& n) { n.isSymlink = true; }, [](DiskNode& n) { n.isDirectory = true; }}) {
        DiskNode spoiled = node;
        spoil(spoiled);
        EXPECT_EQ(test::errorMessage(
                      [&] { CleanupSafety::validate(dir.path("file"), spoiled, dir.root()); }),
                  "File changed while it was being inspected: " + dir.path("file"));
    }
    try {
        CleanupSafety::validate(dir.path("file"), node, dir.path("file"));
        FAIL();
    } catch (const DiskAnalysisError& error) {
        EXPECT_EQ(error.kind(), DiskAnalysisError::Case::unsafePath);
        EXPECT_EQ(error.reason(), "outside the scan root or is the root");
    }
}

// A run's checks share the protected places and the mount table taken when
// the run starts, and the scan root is resolved only when the item's own
// path does not show it free of links: what changes on the disk during the
// run is still seen by the next check.
TEST(CleanupSafety, ARunsSharedSnapshotStillSeesTheDiskAsItIsNow) {
    TempDir dir;
    dir.write("root/proj/file", "x");
    dir.write("root/kept/file", "x");
    dir.write("elsewhere/kept/file", "x");
    const std::string root = dir.path("root");
    const ScanResult scan = scanFolder(root);
    auto checkIn = [&](const std::string& scanRoot, const std::string& relative) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, root + "/" + relative))];
        return test::errorMessage([&] {
            CleanupSafety::validate(scanRoot + "/" + relative, node, scanRoot, false,
                                    "/nonexistent-home");
        });
    };
    const SharedEvidenceScope run;
    EXPECT_EQ(checkIn(root, "proj"), "");
    EXPECT_EQ(checkIn(root, "kept/file"), "");

    // A credential store that appears in a staged folder during the run.
    dir.write("root/proj/.password-store/mail.gpg", "secret");
    EXPECT_EQ(checkIn(root, "proj"), "Refusing unsafe path " + root +
                                         "/proj: a credential store or a folder that holds one");

    // The scan root replaced by a link to a copy of the tree.
    ASSERT_EQ(::rename(root.c_str(), dir.path("root-away").c_str()), 0);
    dir.symlink(dir.path("elsewhere"), "root");
    EXPECT_EQ(checkIn(root, "kept/file"),
              "Refusing unsafe path " + root + "/kept/file: path traverses a symlink");
    // The scan root given through a link from the start.
    ASSERT_EQ(::unlink(root.c_str()), 0);
    dir.symlink(dir.path("root-away"), "root");
    EXPECT_EQ(checkIn(root, "kept/file"),
              "Refusing unsafe path " + root + "/kept/file: path traverses a symlink");
    EXPECT_EQ(checkIn(dir.path("root-away"), "kept/file"), "") << "the real path still passes";
}

// The owner's home wherever it lies and the owner's removable media are not
// system places; the folders themselves, and other users' ones, still are.
TEST(ProtectedPlaces, TheOwnersHomeAndMediaAreNotSystemPlaces) {
    const protectedplaces::Owner me{"me", "/var/home/me"};
    const protectedplaces::Owner root{"root", "/root"};
    struct Case {
        const char* path;
        const protectedplaces::Owner& owner;
        bool system;
    } cases[] = {
        {"/var/home/me", me, true},
        {"/var/home/me/proj/x", me, false},
        {"/var/home/you/proj", me, true},
        {"/var/home", me, true},
        {"/run/media/me", me, true},
        {"/run/media/me/USB/old.iso", me, false},
        {"/run/media/you/USB/old.iso", me, true},
        {"/run/mediax/me/x", me, true},
        {"/run/user/1000/x", me, true},
        {"/root/x", me, true},
        {"/root/x", root, false},
        {"/root", root, true},
        {"/var/tmp/x", me, false},
        {"/var/tmp", me, true},
        {"/var/lib/x", root, true},
        {"/home/me/x", me, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(protectedplaces::isLinuxSystemPath(c.path, c.owner), c.system)
            << c.path << " for " << c.owner.userName;
    }
}

namespace {

// $HOME for the length of a test.
class HomeFor {
public:
    explicit HomeFor(const std::string& home) {
        if (const char* was = std::getenv("HOME")) {
            m_previous = was;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    ~HomeFor() {
        if (m_previous) {
            ::setenv("HOME", m_previous->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    HomeFor(const HomeFor&) = delete;
    HomeFor& operator=(const HomeFor&) = delete;

private:
    std::optional<std::string> m_previous;
};

void moveTo(const TempDir& dir, const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(dir.path(from).c_str(), dir.path(to).c_str()), 0) << from << " -> " << to;
}

}  // namespace

// The items of one folder share the look-up of the folders on their way
// during a run; a credential store of the owner that comes onto the way
// during the run, under another name, is still refused by identity, whether
// it replaces the item's own folder or a folder further up, and the other
// items of a folder that did not change still pass.
TEST(CleanupSafety, ARunsSharedWaysStillSeeAStoreMovedOntoTheWay) {
    struct Case {
        const char* name;
        const char* sibling;  // checked first, in the item's folder as it was
        const char* item;
        std::function<void(const TempDir&)> change;
        const char* reason;  // empty: passes
    } cases[] = {
        {"the item's folder replaced by a store holding the item", "root/b/first", "root/b/item",
         [](const TempDir& dir) {
             moveTo(dir, "root/b/item", "home/.docker/item");
             moveTo(dir, "root/b", "root/b-away");
             moveTo(dir, "home/.docker", "root/b");
         },
         "a credential store or a folder that holds one"},
        {"a folder further up replaced by a store", "root/a/sub/first", "root/a/sub/item",
         [](const TempDir& dir) {
             moveTo(dir, "root/a/sub", "home/.azure/sub");
             moveTo(dir, "root/a", "root/a-away");
             moveTo(dir, "home/.azure", "root/a");
         },
         "a credential store or a folder that holds one"},
        {"a folder further up renamed and put back", "root/a/sub/first", "root/a/sub/item",
         [](const TempDir& dir) {
             moveTo(dir, "root/a", "root/a-away");
             moveTo(dir, "root/a-away", "root/a");
         },
         ""},
        {"an unchanged folder", "root/c/first", "root/c/item", [](const TempDir&) {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("home/.docker/config.json", "{}");
        dir.write("home/.azure/token", "t");
        for (const char* folder : {"root/a/sub", "root/b", "root/c"}) {
            dir.write(std::string(folder) + "/first", "x");
            dir.write(std::string(folder) + "/item", "x");
        }
        const std::string root = dir.path("root");
        const ScanResult scan = scanFolder(root);
        const HomeFor home(dir.path("home"));
        const SharedEvidenceScope run;
        auto checkAs = [&](const std::string& scanned, const std::string& now) {
            const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path(scanned)))];
            return test::errorMessage([&] {
                CleanupSafety::validate(dir.path(now), node, root, false, "/nonexistent-home");
            });
        };
        EXPECT_EQ(checkAs(c.sibling, c.sibling), "");
        const int lookUps = SharedEvidenceScope::currentSafety()->ways().lookUps();
        EXPECT_EQ(checkAs(c.sibling, c.sibling), "");
        EXPECT_EQ(SharedEvidenceScope::currentSafety()->ways().lookUps(), lookUps)
            << "a second item of an unchanged folder shares its way";
        c.change(dir);
        const std::string expected =
            *c.reason ? "Refusing unsafe path " + dir.path(c.item) + ": " + c.reason : std::string();
        EXPECT_EQ(checkAs(c.item, c.item), expected);
    }
}

// One staging check's safety passes (before and after its in-use check)
// share the snapshot its scope made, on its own thread only, a run's scope
// counting instead while one is alive; the next staging makes its own.
TEST(CleanupSafety, AStagingChecksPassesShareOneSnapshot) {
    TempDir dir;
    dir.write("home/.docker/config.json", "{}");
    dir.write("root/b/first", "x");
    dir.write("root/b/item", "x");
    const std::string root = dir.path("root");
    const ScanResult scan = scanFolder(root);
    const HomeFor home(dir.path("home"));
    auto check = [&](const std::string& relative) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path(relative)))];
        return test::errorMessage(
            [&] { CleanupSafety::validate(dir.path(relative), node, root, false, "/nonexistent-home"); });
    };
    EXPECT_EQ(StagingEvidenceScope::currentSafety(), nullptr);
    std::shared_ptr<const CleanupSafetySnapshot> first;
    {
        const StagingEvidenceScope staging;
        first = StagingEvidenceScope::currentSafety();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(check("root/b/item"), "");
        const int lookUps = first->ways().lookUps();
        EXPECT_EQ(check("root/b/item"), "");
        EXPECT_EQ(first->ways().lookUps(), lookUps) << "the second pass shares the first one's way";
        std::shared_ptr<const CleanupSafetySnapshot> elsewhere = first;
        std::thread([&] { elsewhere = StagingEvidenceScope::currentSafety(); }).join();
        EXPECT_EQ(elsewhere, nullptr);
        {
            const SharedEvidenceScope run;
            EXPECT_EQ(check("root/b/first"), "");
            EXPECT_EQ(first->ways().lookUps(), lookUps) << "the run's snapshot counts instead";
        }
        // The item's folder replaced by a credential store holding the item
        // between the passes is still refused.
        moveTo(dir, "root/b/item", "home/.docker/item");
        moveTo(dir, "root/b", "root/b-away");
        moveTo(dir, "home/.docker", "root/b");
        EXPECT_EQ(check("root/b/item"),
                  "Refusing unsafe path " + dir.path("root/b/item") + ": a credential store or a folder that holds one");
    }
    EXPECT_EQ(StagingEvidenceScope::currentSafety(), nullptr);
    const StagingEvidenceScope next;
    EXPECT_NE(StagingEvidenceScope::currentSafety(), first);
}

// A mount made during a run is seen by the run's next check: one below a
// staged folder, and a credential store mounted over an item's folder.
TEST(CleanupSafety, ARunsChecksSeeAMountMadeDuringTheRun) {
    TempDir dir;
    dir.write("home/.docker/item", "another file");
    dir.write("root/p/file", "x");
    dir.mkdir("root/p/m");
    dir.write("root/q/first", "x");
    dir.write("root/q/item", "x");
    const std::string root = dir.path("root");
    const ScanResult scan = scanFolder(root);
    std::optional<std::string> seen = test::inPrivateMountNamespace([&] {
        ::setenv("HOME", dir.path("home").c_str(), 1);
        const SharedEvidenceScope run;
        auto check = [&](const std::string& relative) {
            const DiskNode& node = scan.nodes[static_cast<size_t>(nodeAt(scan, dir.path(relative)))];
            return test::errorMessage([&] {
                CleanupSafety::validate(dir.path(relative), node, root, false, "/nonexistent-home");
            }) + "\n";
        };
        std::string out = check("root/p") + check("root/q/first");
        test::mountTmpfs(dir.path("root/p/m"));
        test::bindMount(dir.path("home/.docker"), dir.path("root/q"));
        const test::DetachedOnExit tmpfs(dir.path("root/p/m"));
        const test::DetachedOnExit bound(dir.path("root/q"));
        return out + check("root/p") + check("root/q/item");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "\n\nRefusing unsafe path " + dir.path("root/p") + ": the mounted volume at " +
                         dir.path("root/p/m") + " lies at or below it\nRefusing unsafe path " +
                         dir.path("root/q/item") + ": a credential store or a folder that holds one\n");
}
