// SPDX-License-Identifier: MIT
// Restores that cannot or did not finish at once: a moved item gone from
// the destination, a copy back that ran out of room or was interrupted, a
// staging copy that is not the restore's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "diskcore/foundation/Paths.h"
#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;
using Phase = EasyMoveRecord::Phase;

namespace {

bool isSymlink(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

std::string named(Phase phase) { return std::string(EasyMoveRecord::phaseName(phase)); }

std::string phaseOf(EasyMoveStore& store) { return named(store.history().at(0).phase); }

// Empty when every file of `files` is back in src/tree, a folder again and
// no longer the move's link; else what differs.
std::string backAtSource(const TempDir& dir, const std::map<std::string, std::string>& files) {
    return treeDifference(dir.path("src/tree"), files) + (isSymlink(dir.path("src/tree")) ? " still a link" : "");
}

// `text` with every `path` in it replaced by `name`.
std::string anonymised(std::string text, const std::string& path, const std::string& name) {
    for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at + name.size())) {
        text.replace(at, path.size(), name);
    }
    return text;
}

// A completed move of `source` in `dir` to its "dst" folder.
EasyMoveRecord moved(const TempDir& dir, const std::string& source = "src/tree") {
    auto store = quietStore(dir);
    return store.execute(store.prepare(request(dir, source)));
}

// Runs `body` with `dst` of a fresh test folder on a tmpfs of its own (a
// move across volumes), or answers nullopt.
std::optional<std::string> acrossVolumes(const std::function<std::string(const TempDir&)>& body) {
    return inPrivateMountNamespace([&] {
        TempDir dir;
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        return body(dir);
    });
}

}  // namespace

// The owner renamed the moved item on the destination drive (and perhaps
// removed the link too): nothing can come back, so the restore says so and
// the record stays as it was, ready for when the item is back in its place.
TEST(EasyMoveRestore, AMovedItemGoneFromTheDestinationFailsTheRestoreAndKeepsTheRecord) {
    auto body = [](const TempDir& dir, bool removeLink) -> std::string {
        const auto files = makeTree(dir, "src/tree", true);
        dir.mkdir("dst");
        auto store = quietStore(dir);
        const EasyMoveRecord move = store.execute(store.prepare(request(dir, "src/tree")));
        std::rename(dir.path("dst/tree").c_str(), dir.path("dst/renamed").c_str());
        if (removeLink) ::unlink(dir.path("src/tree").c_str());
        std::string out = errorMessage([&] { store.rollback(move.id()); });
        out += "|" + phaseOf(store) + (isSymlink(dir.path("src/tree")) ? "|link kept" : "|no link");
        out += "|" + treeDifference(dir.path("dst/renamed"), files);
        std::rename(dir.path("dst/renamed").c_str(), dir.path("dst/tree").c_str());
        out += "|" + named(store.rollback(move.id()).phase);
        out += "|" + backAtSource(dir, files);
        return anonymised(out, dir.root(), "@");
    };
    const std::string missing =
        "Easy Move stopped: the moved item is no longer at @/dst/tree; put it back there to restore it. Open move "
        "history to recover or restore.|completed";
    for (bool removeLink : {false, true}) {
        TempDir dir;
        EXPECT_EQ(body(dir, removeLink), missing + (removeLink ? "|no link" : "|link kept") + "||restored|")
            << "one volume, link removed " << removeLink;
        auto across = acrossVolumes([&](const TempDir& d) { return body(d, removeLink); });
        if (!across) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*across, missing + (removeLink ? "|no link" : "|link kept") + "||restored|")
            << "across volumes, link removed " << removeLink;
    }
}

// A move across volumes stopped while it removed the set-aside original
// (phase linked, the whole backup still there); then the copy on the
// destination went away. The original comes back from its backup.
TEST(EasyMoveRestore, AnInterruptedMoveWhoseCopyIsGoneBringsTheOriginalBackFromItsBackup) {
    auto seen = acrossVolumes([](const TempDir& dir) -> std::string {
        const auto files = makeTree(dir, "src/tree", true);
        FaultyFileLayer layer;
        layer.filter = [](std::string_view operation) { return operation == "unlink"; };
        layer.failAt = 1;
        auto failing = quietStore(dir, layer);
        const EasyMovePlan plan = failing.prepare(request(dir, "src/tree"));
        std::string out = errorMessage([&] { failing.execute(plan); }).empty() ? "moved" : "stopped";
        out += "|" + phaseOf(failing);
        std::filesystem::remove_all(dir.path("dst/tree"));
        auto store = quietStore(dir);
        const EasyMoveRecord restored = store.rollback(plan.id);
        out += "|" + named(restored.phase) + "|" + restored.message.value_or("");
        out += "|" + backAtSource(dir, files);
        for (const std::string& name : dir.list("src")) out += "|" + name;
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "stopped|linked|restored|Original retained. Any unfinished destination staging copy is listed in this "
              "journal for review.||tree");
}

// The copy back fails on a full disk; once there is room again the next
// restore removes its own partial staging copy and starts over.
TEST(EasyMoveRestore, ACopyBackThatRanOutOfRoomFinishesOnceThereIsRoom) {
    auto seen = acrossVolumes([](const TempDir& dir) -> std::string {
        const auto files = makeTree(dir, "src/tree");
        const EasyMoveRecord move = moved(dir);
        FaultyFileLayer full;
        full.filter = [](std::string_view operation) {
            return operation == "copy_file_range" || operation == "pwrite" || operation == "clone";
        };
        full.failAt = 3;
        full.sticky = true;
        full.error = ENOSPC;
        auto store = quietStore(dir, full);
        std::string out = errorMessage([&] { store.rollback(move.id()); });
        out += standsAt(move.restoreStage()) ? "|partial copy" : "|no copy";
        auto roomy = quietStore(dir);
        const EasyMoveRecord restored = roomy.rollback(move.id());
        out += "|" + named(restored.phase);
        out += "|" + backAtSource(dir, files);
        out += standsAt(move.restoreStage()) ? "|stage left" : "|";
        out += standsAt(dir.path("dst/tree")) ? "destination left" : "";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "Easy Move stopped: copy destination file: No space left on device. Open move history to recover or "
              "restore.|partial copy|restored||");
}

// A restore stopped right after it verified its staging copy (cancelled);
// the owner then edits the moved item. The next restore brings the edit
// back: the stale copy is made again instead of failing for good.
TEST(EasyMoveRestore, AVerifiedStagingCopyOlderThanTheDestinationIsMadeAgain) {
    auto seen = acrossVolumes([](const TempDir& dir) -> std::string {
        const auto files = makeTree(dir, "src/tree", true);
        const EasyMoveRecord move = moved(dir);
        // Cancels the restore once the journal holds the verified copy.
        struct CancelOnceVerified : ForwardingFileLayer {
            CancellationToken token;
            int renameAt(int fromDir, const std::string& from, int toDir, const std::string& to,
                         unsigned flags) override {
                const int done = ForwardingFileLayer::renameAt(fromDir, from, toDir, to, flags);
                if (done == 0 && paths::lastComponent(to).size() == 41 &&
                    fileText("/proc/self/fd/" + std::to_string(toDir) + "/" + to).find("\"restoreIdentity\"") !=
                        std::string::npos) {
                    token.cancel();
                }
                return done;
            }
        } layer;
        auto store = quietStore(dir, layer);
        std::string out;
        try {
            store.rollback(move.id(), layer.token);
            out = "finished";
        } catch (const CancelledError&) {
            out = "cancelled";
        }
        out += standsAt(move.restoreStage()) ? "|verified copy" : "|no copy";
        dir.write("dst/tree/edited.txt", "new");
        auto again = quietStore(dir);
        out += "|" + named(again.rollback(move.id()).phase);
        auto withEdit = files;
        withEdit["edited.txt"] = "new";
        out += "|" + treeDifference(dir.path("src/tree"), withEdit);
        out += standsAt(move.restoreStage()) ? "|stage left" : "|";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "cancelled|verified copy|restored||");
}

// Stopped while it removed the destination copy (after the verified copy
// took the original's place): the next restore finishes that removal, as
// everything left there is also at the original location.
TEST(EasyMoveRestore, ARestoreStoppedWhileRemovingTheDestinationFinishesTheRemoval) {
    auto seen = acrossVolumes([](const TempDir& dir) -> std::string {
        const auto files = makeTree(dir, "src/tree");
        const EasyMoveRecord move = moved(dir);
        FaultyFileLayer layer;
        layer.filter = [](std::string_view operation) { return operation == "unlink"; };
        layer.failAt = 3;  // the link, one file of the destination, then the "crash"
        layer.crash = true;
        {
            auto crashing = quietStore(dir, layer);
            errorMessage([&] { crashing.rollback(move.id()); });
        }
        auto store = quietStore(dir);
        std::string out = phaseOf(store);
        out += standsAt(dir.path("dst/tree/a.txt")) ? "|whole destination" : "|partial destination";
        const EasyMoveRecord restored = store.rollback(move.id());
        out += "|" + named(restored.phase) + "|" + restored.message.value_or("");
        out += "|" + treeDifference(dir.path("src/tree"), files);
        out += standsAt(dir.path("dst/tree")) ? "|destination left" : "|";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "restoring|partial destination|restored|||");
}

// A folder under the restore's staging name that the restore cannot prove
// its own is kept, whatever it holds, and the sentence says what to do.
TEST(EasyMoveRestore, AStagingCopyThatIsNotTheRestoresOwnIsKept) {
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const TempDir&, const std::string& stage)> plant;
        std::string survivor;  // a file below the stage that must survive
    } cases[] = {
        {"owned by another account", true,
         [](const TempDir& d, const std::string& stage) {
             ::mkdir(stage.c_str(), 0700);
             d.write(stage.substr(d.root().size() + 1) + "/x", "theirs");
             (void)!::chown(stage.c_str(), 4242, 4242);
         },
         "x"},
        {"holding another file system", false,
         [](const TempDir& d, const std::string& stage) {
             ::mkdir(stage.c_str(), 0700);
             ::mkdir((stage + "/mounted").c_str(), 0700);
             mountTmpfs(stage + "/mounted");
             d.write(stage.substr(d.root().size() + 1) + "/mounted/y", "elsewhere");
         },
         "mounted/y"},
        {"holding a special file", false,
         [](const TempDir&, const std::string& stage) {
             ::mkdir(stage.c_str(), 0700);
             ::mkfifo((stage + "/pipe").c_str(), 0600);
             ::symlink("pipe", (stage + "/z").c_str());
         },
         "pipe"},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;  // giving a folder away needs root
        auto seen = acrossVolumes([&c](const TempDir& dir) -> std::string {
            makeTree(dir, "src/tree", true);
            auto store = quietStore(dir);
            const EasyMoveRecord move = store.execute(store.prepare(request(dir, "src/tree")));
            const std::string stage = move.restoreStage();
            c.plant(dir, stage);
            std::string out = errorMessage([&] { store.rollback(move.id()); });
            out += standsAt(stage + "/" + c.survivor) ? "|kept" : "|removed";
            out += standsAt(dir.path("dst/tree/a.txt")) ? "|moved item kept" : "|moved item lost";
            DetachedOnExit detached(stage + "/mounted");
            return anonymised(out, stage, "STAGE");
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen,
                  "Easy Move stopped: a restore staging copy that this restore did not make stands at STAGE; move it "
                  "out of the way and restore again. Open move history to recover or restore.|kept|moved item kept")
            << c.what;
    }
}
