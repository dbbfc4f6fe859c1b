// SPDX-License-Identifier: MIT
// Folders another account controls: a destination reached through them is
// refused when planning and again right before the move, and a restore
// staging copy another account planted is never removed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "diskcore/foundation/Paths.h"
#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"
#include "support/SecondAccount.h"

using namespace diskcore;
using namespace diskcore::test;
using Phase = EasyMoveRecord::Phase;

namespace {

// `text` with every "@" replaced by the test folder's root.
std::string rooted(const std::string& text, const TempDir& dir) {
    std::string out;
    for (char c : text) {
        out += c == '@' ? dir.root() : std::string(1, c);
    }
    return out;
}

// A test folder every account may enter, holding "shared" (mode 1777, as
// /tmp) and the tree to move in "src".
std::map<std::string, std::string> makeSharedFolder(const TempDir& dir) {
    ::chmod(dir.root().c_str(), 0755);
    dir.mkdir("shared");
    ::chmod(dir.path("shared").c_str(), 01777);
    return makeTree(dir, "src/tree", true);
}

bool isLink(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

}  // namespace

TEST(EasyMoveAccounts, ADestinationAnotherAccountControlsIsRefusedNamingTheFolder) {
    SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    using Arrange = std::function<void(const TempDir&, const SecondAccount&)>;
    struct Case {
        const char* what;
        Arrange arrange;
        std::string destination;
        std::string refusal;  // "" when the move is allowed; "@" is the test folder
    } cases[] = {
        {"their link to their open folder",
         [](const TempDir& d, const SecondAccount& o) {
             o.run({"mkdir", "-m", "0777", d.path("shared/.m")});
             o.run({"ln", "-s", d.path("shared/.m"), d.path("shared/Backup")});
         },
         "shared/Backup",
         "Cannot move this item: the symbolic link @/shared/Backup on the way to the destination belongs to another "
         "account"},
        {"their folder",
         [](const TempDir& d, const SecondAccount& o) { o.run({"mkdir", "-m", "0755", d.path("shared/theirs")}); },
         "shared/theirs", "Cannot move this item: the destination folder @/shared/theirs belongs to another account"},
        {"our link to their folder",
         [](const TempDir& d, const SecondAccount& o) {
             o.run({"mkdir", "-m", "0755", d.path("shared/theirs")});
             d.symlink(d.path("shared/theirs"), "shared/mine");
         },
         "shared/mine", "Cannot move this item: the destination folder @/shared/theirs belongs to another account"},
        {"our folder inside theirs",
         [](const TempDir& d, const SecondAccount& o) {
             o.run({"mkdir", "-m", "0777", d.path("shared/theirs")});
             d.mkdir("shared/theirs/ours");
         },
         "shared/theirs/ours",
         "Cannot move this item: the folder @/shared/theirs on the way to the destination belongs to another account"},
        {"a folder open to every account",
         [](const TempDir& d, const SecondAccount&) {
             d.mkdir("open");
             ::chmod(d.path("open").c_str(), 0777);
         },
         "open", "Cannot move this item: other accounts can write in the destination folder @/open"},
        {"inside a folder open to every account",
         [](const TempDir& d, const SecondAccount&) {
             d.mkdir("open/inner");
             ::chmod(d.path("open").c_str(), 0777);
         },
         "open/inner",
         "Cannot move this item: other accounts can write in the folder @/open on the way to the destination"},
        {"the sticky shared folder itself", [](const TempDir&, const SecondAccount&) {}, "shared", ""},
        {"our folder inside the sticky one", [](const TempDir& d, const SecondAccount&) { d.mkdir("shared/mine"); },
         "shared/mine", ""},
        {"our link inside the sticky one to our folder",
         [](const TempDir& d, const SecondAccount&) {
             d.mkdir("shared/mine");
             d.symlink(d.path("shared/mine"), "shared/link");
         },
         "shared/link", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeSharedFolder(dir);
        c.arrange(dir, other);
        auto store = quietStore(dir);
        std::string message = errorMessage([&] {
            store.execute(store.prepare(request(dir, "src/tree", c.destination)));
        });
        EXPECT_EQ(message, rooted(c.refusal, dir)) << c.what;
        // Refused: the original stays where it was; allowed: it moved and left its link.
        EXPECT_EQ(isLink(dir.path("src/tree")), c.refusal.empty()) << c.what;
        EXPECT_TRUE(standsAt(dir.path("src/tree/a.txt"))) << c.what;
    }
}

// A folder its group may write in (a shared folder of mode 2775): refused
// while that group holds another account, listed as a member or having it as
// its own group, and allowed for a group of none but this user and root, or
// with the sticky bit.
TEST(EasyMoveAccounts, ADestinationAGroupWithAnotherAccountCanWriteInIsRefused) {
    SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    enum class Group { listsThem, theirOwn, listsRoot, empty };
    struct Case {
        const char* what;
        Group group;
        mode_t mode;
        std::string destination;
        std::string refusal;  // "" when allowed; "@" is the test folder, "%" the group's name
    } cases[] = {
        {"a group listing another account", Group::listsThem, 02775, "grp",
         "Cannot move this item: other accounts in the group % can write in the destination folder @/grp"},
        {"inside a folder of that group", Group::listsThem, 02775, "grp/inner",
         "Cannot move this item: other accounts in the group % can write in the folder @/grp on the way to the "
         "destination"},
        {"another account's own group", Group::theirOwn, 0775, "grp",
         "Cannot move this item: other accounts in the group % can write in the destination folder @/grp"},
        {"a group listing root alone", Group::listsRoot, 02775, "grp", ""},
        {"a group of no account", Group::empty, 02775, "grp/inner", ""},
        {"a sticky folder of a group listing another account", Group::listsThem, 03775, "grp", ""},
        {"a folder only its owner writes in", Group::listsThem, 02755, "grp", ""},
    };
    for (const Case& c : cases) {
        SecondGroup group;
        if (!group.ready()) GTEST_SKIP() << group.whyNot();
        if (c.group == Group::listsThem) {
            ASSERT_TRUE(group.add(other.name()));
        }
        if (c.group == Group::listsRoot) {
            ASSERT_TRUE(group.add("root"));
        }
        const gid_t gid = c.group == Group::theirOwn ? other.gid() : group.gid();
        TempDir dir;
        makeSharedFolder(dir);
        dir.mkdir("grp/inner");
        ASSERT_EQ(::chown(dir.path("grp").c_str(), ::geteuid(), gid), 0);
        ASSERT_EQ(::chmod(dir.path("grp").c_str(), c.mode), 0);
        auto store = quietStore(dir);
        const std::string message = errorMessage([&] {
            store.execute(store.prepare(request(dir, "src/tree", c.destination)));
        });
        std::string expected = rooted(c.refusal, dir);
        if (const size_t at = expected.find('%'); at != std::string::npos) {
            expected.replace(at, 1, c.group == Group::theirOwn ? other.name() : group.name());
        }
        EXPECT_EQ(message, expected) << c.what;
        EXPECT_EQ(isLink(dir.path("src/tree")), c.refusal.empty()) << c.what;
        EXPECT_TRUE(standsAt(dir.path("src/tree/a.txt"))) << c.what;
    }
}

// The folders on the way can change between the review and the move (the
// walk of a large source takes long): the check runs again, through the
// folders' descriptors, right before anything moves.
TEST(EasyMoveAccounts, TheDestinationIsCheckedAgainRightBeforeTheMove) {
    SecondAccount other;
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;  // while the source is walked again
        std::string refusal;
    } cases[] = {
        {"opened to every account", [](const TempDir& d) { ::chmod(d.path("dst").c_str(), 0777); },
         "Cannot move this item: other accounts can write in the folder @/dst on the way to the destination"},
        {"given to another account",
         [&other](const TempDir& d) {
             if (other.ready()) (void)!::chown(d.path("dst").c_str(), other.uid(), other.gid());
         },
         "Cannot move this item: the folder @/dst on the way to the destination belongs to another account"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "given to another account" && !other.ready()) {
            continue;  // giving a folder away needs root (and the account)
        }
        TempDir dir;
        const auto files = makeTree(dir, "src/tree", true);
        dir.mkdir("dst/inner");
        // Changes the folder above the destination at the first read of a
        // file's contents after the parent folders were opened and checked.
        struct ChangingMidWalk : ForwardingFileLayer {
            std::function<void()> change;
            std::atomic<bool> armed = false;  // the walk may read on several threads
            ssize_t read(int fd, void* buffer, size_t size) override {
                if (armed.exchange(false)) {
                    change();
                }
                return ForwardingFileLayer::read(fd, buffer, size);
            }
        } layer;
        auto store = quietStore(dir, layer);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree", "dst/inner"));
        layer.change = [&] { c.change(dir); };
        layer.armed = true;
        const std::string message = errorMessage([&] { store.execute(plan); });
        EXPECT_EQ(message, rooted(c.refusal, dir)) << c.what;
        const auto records = store.history();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].phase, Phase::prepared) << c.what;
        EXPECT_EQ(treeDifference(dir.path("src/tree"), files), "") << c.what;
        EXPECT_FALSE(isLink(dir.path("src/tree"))) << c.what;
        EXPECT_TRUE(dir.list("dst/inner").empty()) << c.what;
    }
}

// Another account that can write beside the original (a shared folder) puts
// a folder under the restore's staging name: the restore keeps it and says
// so, and once it is gone the restore finishes.
TEST(EasyMoveAccounts, ARestoreStagingCopyAnotherAccountPlantedIsNeverRemoved) {
    SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    auto seen = inPrivateMountNamespace([&other]() -> std::string {
        TempDir dir;
        makeSharedFolder(dir);
        const auto files = makeTree(dir, "shared/tree", true);
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        auto store = quietStore(dir);
        EasyMoveRequest r = request(dir, "shared/tree");
        const EasyMoveRecord moved = store.execute(store.prepare(r));
        const std::string stage = moved.restoreStage();
        other.run({"mkdir", "-m", "0700", stage});
        other.run({"touch", stage + "/theirs"});
        std::string out = errorMessage([&] { store.rollback(moved.id()); });
        out += "|" + std::string(EasyMoveRecord::phaseName(store.history()[0].phase));
        struct stat planted {};
        out += ::stat((stage + "/theirs").c_str(), &planted) == 0 && planted.st_uid == other.uid() ? "|kept" : "|lost";
        other.run({"rm", "-r", stage});
        out += "|" + std::string(EasyMoveRecord::phaseName(store.rollback(moved.id()).phase));
        out += "|" + treeDifference(dir.path("shared/tree"), files);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    const std::string refusal = "Easy Move stopped: a restore staging copy that this restore did not make stands at ";
    EXPECT_EQ(seen->rfind(refusal, 0), 0u) << *seen;
    EXPECT_NE(seen->find("; move it out of the way and restore again. Open move history to recover or restore."
                         "|restoring|kept|restored|"),
              std::string::npos)
        << *seen;
}

// In a folder the owner's group may write (no sticky bit), another account
// renames one of the owner's folders to the restore's staging name while
// the item is away. The restore did not make that folder (it records the
// identity of every staging copy it makes): it keeps it and says so, where
// it once removed it for good as its own unverified copy.
TEST(EasyMoveAccounts, AFolderOfTheOwnersRenamedToTheStagingNameIsKept) {
    SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    auto seen = inPrivateMountNamespace([&other]() -> std::string {
        TempDir dir;
        ::chmod(dir.root().c_str(), 0755);
        dir.mkdir("group");
        (void)!::chown(dir.path("group").c_str(), ::geteuid(), other.gid());
        ::chmod(dir.path("group").c_str(), 0775);
        const auto files = makeTree(dir, "group/tree", true);
        dir.write("group/photos/holiday.jpg", "the owner's photo");
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        auto store = quietStore(dir);
        const EasyMoveRecord moved = store.execute(store.prepare(request(dir, "group/tree")));
        const std::string stage = moved.restoreStage();
        std::string out = other.run({"mv", dir.path("group/photos"), stage}) == 0 ? "renamed" : "not renamed";
        out += "|" + errorMessage([&] { store.rollback(moved.id()); });
        out += standsAt(stage + "/holiday.jpg") ? "|photos kept" : "|photos lost";
        out += standsAt(dir.path("dst/tree/a.txt")) ? "|moved item kept" : "|moved item lost";
        // Put back where it belongs, the restore finishes.
        std::rename(stage.c_str(), dir.path("group/photos").c_str());
        out += "|" + std::string(EasyMoveRecord::phaseName(store.rollback(moved.id()).phase));
        out += "|" + treeDifference(dir.path("group/tree"), files);
        out += standsAt(dir.path("group/photos/holiday.jpg")) ? "|photos back" : "|photos lost";
        size_t at = out.find(stage);
        if (at != std::string::npos) out.replace(at, stage.size(), "STAGE");
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "renamed|Easy Move stopped: a restore staging copy that this restore did not make stands at STAGE; move "
              "it out of the way and restore again. Open move history to recover or restore.|photos kept|moved item "
              "kept|restored||photos back");
}
