// SPDX-License-Identifier: MIT
// Planning, moving and restoring on one volume and across two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/foundation/Paths.h"
#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"
#include "support/FakeProcessSources.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;
using Phase = EasyMoveRecord::Phase;

namespace {



}  // namespace

TEST(EasyMovePolicy, ProtectedSensitiveAndRelativePathsAreRefused) {
    const std::string home = paths::homeDirectory();
    const std::string relative = "Cannot move this item: path must be absolute and contain no relative components";
    auto protectedText = [](const std::string& p) {
        return "Cannot move this item: protected, excluded, sensitive or installed-app path: " + p;
    };
    struct Case {
        std::string path;
        bool refused;
        bool isRelative = false;
    } cases[] = {
        {"data/x", true, true},
        {"/data/../etc", true, true},
        {"/", true},
        {home, true},
        {"/home", true},
        {"/media", true},
        {"/mnt", true},
        {"/run/media", true},
        {"/usr/share/x", true},
        {"/etc/passwd", true},
        {home + "/.nvm/versions", true},
        {home + "/.local/share/flatpak/app", true},
        {home + "/.ssh", true},
        {"/data/proj/.env.local", true},
        {"/data/keys/id_rsa.pub", true},
        {"/data/Tool.app/Contents", true},
        {home + "/.password-store/x", true},
        {"/data/excluded/inner", true},
        {"/data/holds", true},  // contains an excluded folder
        {"/data/proj/environment.txt", false},
        {"/data/Documents/Big", false},
        {"/mnt/backup/Photos", false},
    };
    const std::vector<std::string> exclusions{"/data/excluded", "/data/holds/skip"};
    for (const Case& c : cases) {
        const std::string message = errorMessage([&] { EasyMoveStore::validatePolicy(c.path, exclusions); });
        const std::string expected = !c.refused ? "" : c.isRelative ? relative : protectedText(c.path);
        EXPECT_EQ(message, expected) << c.path;
    }
}

TEST(EasyMovePlanning, RefusalsNameWhatIsWrongAndChangeNothing) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&, EasyMoveRequest&)> arrange;
        std::string expected;  // a part of the message
    } cases[] = {
        {"empty name", [](auto&, auto& r) { r.destinationName = ""; }, "invalid destination name"},
        {"dot dot", [](auto&, auto& r) { r.destinationName = ".."; }, "invalid destination name"},
        {"slash", [](auto&, auto& r) { r.destinationName = "a/b"; }, "invalid destination name"},
        {"zero byte", [](auto&, auto& r) { r.destinationName = std::string("a\0b", 3); }, "invalid destination name"},
        {"into itself", [](auto& d, auto& r) { r.destinationFolder = d.path("src/tree/sub"); }, "overlap"},
        {"onto itself", [](auto& d, auto& r) { r.destinationFolder = d.path("src"); }, "overlap"},
        {"link inside", [](auto& d, auto&) { d.symlink("a.txt", "src/tree/link"); }, "/src/tree/link"},
        {"secret inside", [](auto& d, auto&) { d.write("src/tree/sub/.env", "x"); }, "/src/tree/sub/.env"},
        {"name taken", [](auto& d, auto&) { d.symlink("/nowhere", "dst/tree"); }, "tree already exists"},
        {"not UTF-8", [](auto& d, auto&) { d.write("src/tree/\xff", "x"); }, "not valid UTF-8"},
        {"in use",
         [](auto&, auto& r) { r.excludedFolders = {"/nowhere"}; },
         ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeTree(dir, "src/tree");
        dir.mkdir("dst");
        auto store = quietStore(dir);
        EasyMoveRequest r = request(dir, "src/tree");
        c.arrange(dir, r);
        const std::string message = errorMessage([&] { store.prepare(r); });
        if (c.expected.empty()) {
            EXPECT_EQ(message, "") << c.what;
        } else {
            EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
        }
        EXPECT_TRUE(standsAt(dir.path("src/tree/a.txt"))) << c.what;
    }
    TempDir dir;
    dir.mkdir("src/tree");
    dir.mkdir("dst");
    EasyMoveStore busy(dir.path("journal"), [](const auto&, const auto&) {
        throw EngineError("CleanupActiveUse", 1, "tree is in use by vim (PID 7). Quit that process before cleanup.");
    });
    EXPECT_EQ(errorMessage([&] { busy.prepare(request(dir, "src/tree")); }),
              "tree is in use by vim (PID 7). Quit that process before cleanup.");
}

TEST(EasyMovePlanning, TheManifestHoldsEveryItemWithDigestsOfFiles) {
    TempDir dir;
    dir.mkdir("src/tree/b");
    dir.write("src/tree/b/c.txt", "abc");
    dir.write("src/single", "hello");
    dir.mkdir("dst");
    auto store = quietStore(dir);
    const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
    std::vector<std::string> keys;
    for (const auto& [k, e] : plan.manifest) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"", "b", "b/c.txt"}));
    EXPECT_FALSE(plan.manifest.at("").digest);
    EXPECT_TRUE(plan.manifest.at("b/c.txt").digest);
    EXPECT_EQ(plan.bytes, 3);
    EXPECT_FALSE(plan.copyRequired);
    EXPECT_EQ(plan.destination, dir.path("dst/tree"));

    const EasyMovePlan file = store.prepare(request(dir, "src/single"));
    ASSERT_EQ(file.manifest.size(), 1u);
    EXPECT_TRUE(file.manifest.at("").digest);
    EXPECT_EQ(file.bytes, 5);
    EXPECT_NE(file.id, plan.id);
}

TEST(EasyMoveExecution, ASameVolumeMoveLeavesALinkAndRestoresBack) {
    TempDir dir;
    const auto files = makeTree(dir, "src/tree");
    dir.mkdir("dst");
    auto store = quietStore(dir);
    const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
    const EasyMoveRecord done = store.execute(plan);
    EXPECT_EQ(done.phase, Phase::completed);
    EXPECT_FALSE(done.message);
    EXPECT_TRUE(done.destinationIdentity->sameItem(plan.manifest.at("").identity));
    char target[256] = {};
    ASSERT_GT(::readlink(dir.path("src/tree").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), dir.path("dst/tree"));
    EXPECT_EQ(treeDifference(dir.path("dst/tree"), files), "");
    EXPECT_EQ(dir.list("src"), std::vector<std::string>{"tree"}) << "no staging copy on one volume";

    const EasyMoveRecord restored = store.rollback(plan.id);
    EXPECT_EQ(restored.phase, Phase::restored);
    EXPECT_FALSE(restored.message);
    EXPECT_EQ(treeDifference(dir.path("src/tree"), files), "");
    EXPECT_FALSE(standsAt(dir.path("dst/tree")));
    // A second restore finds the original in place.
    EXPECT_EQ(store.rollback(plan.id).message,
              "Original retained. Review any unfinished staging copies in move history.");
    EXPECT_EQ(errorMessage([&] { store.rollback(Uuid::random()); }),
              "Easy Move stopped: move journal is missing. Open move history to recover or restore.");
}

TEST(EasyMoveExecution, ChangesAfterReviewStopTheMoveBeforeAnythingMoves) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        std::string expected;
    } cases[] = {
        {"file touched", [](auto& d) { d.write("src/tree/new.txt", "x"); }, "/src/tree changed after review"},
        {"destination appeared", [](auto& d) { d.mkdir("dst/tree"); }, "tree already exists"},
        {"leftover backup",
         [](auto& d) { d.mkdir("src/.Zizarer-move-ID"); },
         ""},
        {"parent replaced",
         [](auto& d) {
             ::rename(d.path("src").c_str(), d.path("old").c_str());
             d.mkdir("src/tree");
         },
         "/src changed after review"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        makeTree(dir, "src/tree");
        dir.mkdir("dst");
        auto store = quietStore(dir);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        std::string expected = c.expected;
        if (std::string(c.what) == "leftover backup") {
            dir.mkdir("src/.Zizarer-move-" + plan.id.text());
            expected = ".Zizarer-move-" + plan.id.text() + " already exists";
        } else {
            c.change(dir);
        }
        const std::string message = errorMessage([&] { store.execute(plan); });
        EXPECT_NE(message.find(expected), std::string::npos) << c.what << ": " << message;
        const auto records = store.history();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].phase, Phase::prepared) << c.what;
        EXPECT_EQ(records[0].message, message) << c.what;
    }
}

TEST(EasyMoveExecution, WithoutALinkTheMoveStillPassesThroughLinked) {
    TempDir dir;
    dir.write("src/one.txt", "1");
    dir.mkdir("dst");
    auto store = quietStore(dir);
    EasyMoveRequest r = request(dir, "src/one.txt");
    r.leaveSourceLink = false;
    r.destinationName = "7-one.txt";
    const EasyMoveRecord done = store.execute(store.prepare(r));
    EXPECT_FALSE(done.linkIdentity);
    EXPECT_FALSE(standsAt(dir.path("src/one.txt")));
    EXPECT_EQ(fileText(dir.path("dst/7-one.txt")), "1");
}

TEST(EasyMoveRestore, ALinkThatIsNoLongerTheMovesOwnIsNeverRemoved) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> change;
        std::string expected;
    } cases[] = {
        {"replaced by a folder",
         [](auto& d) {
             ::unlink(d.path("src/tree").c_str());
             d.mkdir("src/tree");
         },
         "the original location is occupied; both copies were preserved"},
        {"retargeted",
         [](auto& d) {
             ::unlink(d.path("src/tree").c_str());
             d.symlink(d.path("elsewhere"), "src/tree");
         },
         "/src/tree changed after review"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const auto files = makeTree(dir, "src/tree");
        dir.mkdir("dst");
        auto store = quietStore(dir);
        const EasyMovePlan plan = store.execute(store.prepare(request(dir, "src/tree"))).plan;
        c.change(dir);
        const std::string message = errorMessage([&] { store.rollback(plan.id); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.what << ": " << message;
        EXPECT_TRUE(standsAt(dir.path("src/tree"))) << c.what;
        EXPECT_EQ(treeDifference(dir.path("dst/tree"), files), "") << c.what;
    }
}

namespace {

bool isLink(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode);
}

// After a crash at any call and a restore by a fresh store, the restore
// finishes (unless the crash came before the journal existed), every fixture
// file stands with its content at the source's place, and no restore
// staging copy is left behind. Sources live in `base` (a tmpfs, so the many
// flushes cost nothing).
std::string crashTable(const std::string& base, const std::function<std::string(const TempDir&)>& destination,
                       bool crashRestore) {
    std::string problems;
    for (long step = 1;; ++step) {
        TempDir dir(base);
        const auto files = makeTree(dir, "src/tree", true);
        const std::string folder = destination(dir);
        EasyMovePlan plan;
        {
            auto store = quietStore(dir);
            EasyMoveRequest r = request(dir, "src/tree");
            r.destinationFolder = folder;
            plan = store.prepare(r);
            if (crashRestore) store.execute(plan);
        }
        FaultyFileLayer layer;
        layer.crash = true;
        {
            auto crashing = quietStore(dir, layer);
            layer.failAt = layer.counted() + step;
            try {
                crashRestore ? (void)crashing.rollback(plan.id) : (void)crashing.execute(plan);
            } catch (const std::exception&) {
            }
        }
        if (!layer.triggered()) {
            if (step < 20) problems += " only " + std::to_string(step) + " calls";
            break;
        }
        const std::string at = " step " + std::to_string(step) + " (" + layer.failedOperation() + "):";
        auto fresh = quietStore(dir);
        try {
            fresh.rollback(plan.id);
        } catch (const EngineError& error) {
            if (!fresh.history().empty()) problems += at + " restore failed: " + error.message();
        }
        const std::string difference = treeDifference(dir.path("src/tree"), files);
        if (!difference.empty()) problems += at + difference;
        if (standsAt(dir.path("src/.Zizarer-restore-" + plan.id.text()))) problems += at + " restore stage left";
        std::filesystem::remove_all(folder);
    }
    return problems;
}

// Runs `body` with two fresh tmpfs folders, or answers nullopt.
std::optional<std::string> onTwoVolumes(const std::function<std::string(const std::string&, const std::string&)>& body) {
    return inPrivateMountNamespace([&] {
        TempDir a, b;
        mountTmpfs(a.root());
        mountTmpfs(b.root());
        DetachedOnExit detachedA(a.root()), detachedB(b.root());
        return body(a.root(), b.root());
    });
}

}  // namespace

TEST(EasyMoveCrash, ACrashAtAnyCallOfAMoveOrARestoreLosesNothing) {
    auto seen = onTwoVolumes([](const std::string& a, const std::string& b) {
        auto sameVolume = [](const TempDir& d) {
            d.mkdir("dst");
            return d.path("dst");
        };
        auto otherVolume = [&](const TempDir& d) {
            const std::string folder = b + "/" + std::string(paths::lastComponent(d.root()));
            ::mkdir(folder.c_str(), 0755);
            return folder;
        };
        using Destination = std::function<std::string(const TempDir&)>;
        std::string out;
        for (bool crossing : {false, true}) {
            for (bool crashRestore : {false, true}) {
                out += std::string(crossing ? "across" : "one volume") + (crashRestore ? " restore:" : " move:") +
                       crashTable(a, crossing ? Destination(otherVolume) : Destination(sameVolume), crashRestore) +
                       "|";
            }
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "one volume move:|one volume restore:|across move:|across restore:|");
}

TEST(EasyMoveExecution, ACrossVolumeMoveCopiesVerifiesAndKeepsHolesLinksAndModes) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = makeTree(dir, "src/tree");
        ::chmod(dir.path("src/tree/sub").c_str(), 0750);
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        auto store = quietStore(dir);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        std::string out = plan.copyRequired ? "copy" : "rename";
        const EasyMoveRecord done = store.execute(plan);
        out += std::string("|") + EasyMoveRecord::phaseName(done.phase).data();
        out += "|" + treeDifference(dir.path("dst/tree"), files);
        struct stat a {}, b {}, sparse {}, sub {};
        ::stat(dir.path("dst/tree/a.txt").c_str(), &a);
        ::stat(dir.path("dst/tree/sub/alias").c_str(), &b);
        ::stat(dir.path("dst/tree/sparse").c_str(), &sparse);
        ::stat(dir.path("dst/tree/sub").c_str(), &sub);
        out += a.st_ino == b.st_ino ? "|linked" : "|two files";
        out += sparse.st_blocks * 512 < 65536 ? "|holes" : "|filled";
        out += (sub.st_mode & 0777) == 0750 ? "|mode" : "|lost mode";
        out += dir.list("src") == std::vector<std::string>{"tree"} ? "|no backup" : "|backup left";
        const EasyMoveRecord restored = store.rollback(plan.id);
        out += std::string("|") + EasyMoveRecord::phaseName(restored.phase).data();
        out += "|" + treeDifference(dir.path("src/tree"), files);
        out += standsAt(dir.path("dst/tree")) ? "|destination left" : "|";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "copy|completed||linked|holes|mode|no backup|restored||");
}

TEST(EasyMoveExecution, ASourceChangedWhileItIsCopiedStopsWithTheSourceUntouched) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = makeTree(dir, "src/tree");
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        struct Touching : ForwardingFileLayer {
            std::string victim;
            bool done = false;
            ssize_t copyFileRange(int from, off_t* a, int to, off_t* b, size_t size) override {
                if (!done) {
                    done = true;
                    ::truncate(victim.c_str(), 1);  // the owner's tool writes meanwhile
                }
                return FileLayer::copyFileRange(from, a, to, b, size);
            }
        } layer;
        layer.victim = dir.path("src/tree/sub/deep/c.txt");
        auto store = quietStore(dir, layer);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        const std::string message = errorMessage([&] { store.execute(plan); });
        const auto record = store.history()[0];
        return message.substr(message.rfind('/') + 1) + "|" + EasyMoveRecord::phaseName(record.phase).data() + "|" +
               (standsAt(dir.path("dst/tree")) ? "moved" : "not moved") + "|" +
               (isLink(dir.path("src/tree")) ? "link" : "source in place");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_NE(seen->find("changed after review"), std::string::npos) << *seen;
    EXPECT_NE(seen->find("|copying|not moved|source in place"), std::string::npos) << *seen;
}

namespace {

// Makes one change, the first time a copy makes its top (".Zizarer-…"): the
// walk just before the copy has finished by then.
struct ChangingAtCopy final : ForwardingFileLayer {
    std::function<void()> change;
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        if (change && name.rfind(".Zizarer-", 0) == 0) {
            std::exchange(change, nullptr)();
        }
        return ForwardingFileLayer::mkdirAt(dirFd, name, mode);
    }
};

}  // namespace

// The copy takes the items the walk before it saw, as it saw them: an item
// changed, replaced, added or removed after that walk stops the copy before
// anything of it is copied, in a move and in a restore's copy back, with the
// tree the copy came from left as it is.
TEST(EasyMoveExecution, AnItemChangedAfterTheWalkBeforeTheCopyIsNeverCopied) {
    struct Case {
        const char* what;
        const char* item;  // below the tree's top
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"appended", "sub/deep/c.txt",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
             (void)!::write(fd, "+", 1);
             ::close(fd);
         }},
        {"times set", "sub/b.bin",
         [](const std::string& p) {
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         }},
        {"mode changed", "a.txt", [](const std::string& p) { ::chmod(p.c_str(), 0600); }},
        {"replaced", "sub/deep/c.txt",
         [](const std::string& p) {
             {
                 std::ofstream out(p + ".new");
                 out << "gamma";
             }
             ::rename((p + ".new").c_str(), p.c_str());
         }},
        {"added", "sub/deep/new.txt", [](const std::string& p) { std::ofstream(p) << "new"; }},
        {"removed", "sub/deep/c.txt", [](const std::string& p) { ::unlink(p.c_str()); }},
    };
    auto seen = inPrivateMountNamespace([&]() -> std::string {
        std::string out;
        for (const Case& c : cases) {
            for (const bool back : {false, true}) {
                TempDir dir;
                makeTree(dir, "src/tree");
                dir.mkdir("dst");
                mountTmpfs(dir.path("dst"));
                DetachedOnExit detached(dir.path("dst"));
                ChangingAtCopy layer;
                auto store = quietStore(dir, layer);
                EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
                if (back) store.execute(plan);
                // The tree copied from: the original, or the moved item on the way back.
                const std::string from = dir.path(back ? "dst/tree" : "src/tree");
                layer.change = [&] { c.change(from + "/" + c.item); };
                const std::string message =
                    errorMessage([&] { back ? (void)store.rollback(plan.id) : (void)store.execute(plan); });
                const EasyMoveRecord record = store.history().at(0);
                const std::string stage =
                    dir.path(back ? "src/.Zizarer-restore-" + plan.id.text() : "dst/.Zizarer-move-" + plan.id.text());
                std::string problems;
                if (message.find("changed after review") == std::string::npos) problems += " message: " + message;
                if (layer.change) problems += " never changed";
                if (standsAt(stage + "/" + c.item)) problems += " copied";
                if (isLink(dir.path("src/tree")) != back) problems += " source's place";
                if (standsAt(dir.path("dst/tree")) != back) problems += " destination";
                const Phase phase = back ? Phase::restoring : Phase::copying;
                if (record.phase != phase) {
                    problems += std::string(" ") + EasyMoveRecord::phaseName(record.phase).data();
                }
                if (!problems.empty()) out += std::string(c.what) + (back ? " (back):" : ":") + problems + "|";
            }
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "");
}

// Once a copy is made, its digests and the re-check of the tree it came from
// are taken at the same time: a change to either tree, made as the copy's
// top is flushed, stops a move (in copying, the original in place) and a
// restore (in restoring, the link and the moved item in place) all the same.
TEST(EasyMoveExecution, AChangeToEitherTreeOnceTheCopyIsMadeStopsTheMoveAndTheRestore) {
    struct Case {
        const char* what;
        bool inCopy;       // the change made in the copy, else in the tree it came from
        const char* item;  // below the tree's top
    } cases[] = {
        {"the copy's file appended to", true, "sub/deep/c.txt"},
        {"a file added to the copy", true, "sub/new.txt"},
        {"the original's file appended to", false, "sub/b.bin"},
        {"a file added to the original", false, "sub/deep/new.txt"},
    };
    struct ChangingAtCopyEnd final : ForwardingFileLayer {
        std::string top;  // the copy's top, by name
        int topFd = -1;
        std::function<void()> change;
        int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
            const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
            if (name == top && topFd < 0) topFd = fd;
            return fd;
        }
        int fsync(int fd) override {
            const int result = ForwardingFileLayer::fsync(fd);
            if (fd == topFd && change) std::exchange(change, nullptr)();
            return result;
        }
    };
    auto seen = inPrivateMountNamespace([&]() -> std::string {
        std::string out;
        for (const Case& c : cases) {
            for (const bool back : {false, true}) {
                TempDir dir;
                makeTree(dir, "src/tree");
                dir.mkdir("dst");
                mountTmpfs(dir.path("dst"));
                DetachedOnExit detached(dir.path("dst"));
                ChangingAtCopyEnd layer;
                auto store = quietStore(dir, layer);
                EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
                if (back) store.execute(plan);
                const std::string copy =
                    dir.path(back ? "src/.Zizarer-restore-" + plan.id.text() : "dst/.Zizarer-move-" + plan.id.text());
                const std::string from = dir.path(back ? "dst/tree" : "src/tree");
                layer.top = std::string(paths::lastComponent(copy));
                layer.change = [&] {
                    const std::string path = (c.inCopy ? copy : from) + "/" + c.item;
                    std::ofstream(path, std::ios::app) << "+";
                };
                const std::string message =
                    errorMessage([&] { back ? (void)store.rollback(plan.id) : (void)store.execute(plan); });
                std::string problems;
                if (message.find((back ? plan.destination : plan.source) + " changed after review") ==
                    std::string::npos) {
                    problems += " message: " + message;
                }
                if (layer.change) problems += " never changed";
                const Phase phase = back ? Phase::restoring : Phase::copying;
                const Phase reached = store.history().at(0).phase;
                if (reached != phase) problems += std::string(" ") + EasyMoveRecord::phaseName(reached).data();
                if (isLink(dir.path("src/tree")) != back) problems += " source's place";
                if (standsAt(dir.path("dst/tree")) != back) problems += " destination";
                if (!problems.empty()) out += std::string(c.what) + (back ? " (back):" : ":") + problems + "|";
            }
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "");
}

// The verified removal of the set-aside original looks at each file once
// more just before it removes it: a file changed after the backup's walk is
// kept, and the move stops saying which.
TEST(EasyMoveExecution, AFileOfTheBackupChangedAfterItsWalkIsKept) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = makeTree(dir, "src/tree");
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        struct ChangingAtRemoval final : ForwardingFileLayer {
            std::function<void()> change;
            int unlinkAt(int dirFd, const std::string& name, int flags) override {
                if (change) std::exchange(change, nullptr)();
                return ForwardingFileLayer::unlinkAt(dirFd, name, flags);
            }
        } layer;
        auto store = quietStore(dir, layer);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        const std::string changed = dir.path("src/.Zizarer-move-" + plan.id.text() + "/sub/deep/c.txt");
        layer.change = [&] {
            const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
            ::utimensat(AT_FDCWD, changed.c_str(), times, 0);
        };
        std::string out = errorMessage([&] { store.execute(plan); });
        out = out.substr(0, out.find(" changed after review"));
        out += std::string("|") + EasyMoveRecord::phaseName(store.history().at(0).phase).data();
        out += "|" + fileText(changed);
        out += "|" + treeDifference(dir.path("dst/tree"), files);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "c.txt|linked|gamma|");
}

TEST(EasyMoveExecution, ADestinationWithoutRoomIsRefusedWhenPlanning) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        dir.writeSized("src/big", 9 << 20);
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));  // 8 MiB
        DetachedOnExit detached(dir.path("dst"));
        auto store = quietStore(dir);
        return errorMessage([&] { store.prepare(request(dir, "src/big")); });
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_NE(seen->find("Cannot move this item: not enough free space on the destination (needs "), std::string::npos)
        << *seen;
}

// The current-use check could not finish (its process table unreadable, as
// when no file descriptor is left): the move says what it did, planning,
// at each check of a move across volumes and when restoring.
TEST(EasyMoveExecution, AnUnfinishedCurrentUseCheckSaysWhatTheMoveDid) {
    const std::string unfinished = "Easy Move could not finish checking which programs use @/src/tree. ";
    struct Case {
        const char* what;
        int failingCheck;  // the current-use check that cannot finish, counted from the first
        std::string expected;
    } cases[] = {
        {"planning", 1, unfinished + "Nothing was moved; try again.|none|in place|no copy"},
        {"moving", 2, unfinished + "Nothing was moved; try again.|prepared|in place|no copy"},
        {"moving, once copied", 3,
         unfinished + "The original is still in place; its verified copy at @/dst/tree is kept until the move is "
                      "restored from move history.|destinationReady|in place|copy"},
        {"restoring", 4, unfinished + "Nothing was restored; try again.|completed|link|copy"},
    };
    for (const Case& c : cases) {
        auto seen = inPrivateMountNamespace([&]() -> std::string {
            TempDir dir;
            const auto files = makeTree(dir, "src/tree", true);
            dir.mkdir("dst");
            mountTmpfs(dir.path("dst"));
            DetachedOnExit detached(dir.path("dst"));
            int checks = 0;
            EasyMoveStore store(dir.path("journal"), [&](const std::vector<std::string>& paths,
                                                         const CancellationToken& cancel) {
                if (++checks != c.failingCheck) return;
                FakeTable unreadable;
                unreadable.broken = true;
                CleanupActiveUse::validate(paths, paths::homeDirectory(), cancel,
                                           CleanupActiveUse::Sources{unreadable, ChildProcessRunner::shared(),
                                                                     ::getuid(), "/tmp"});
            });
            std::string out =
                errorMessage([&] { store.rollback(store.execute(store.prepare(request(dir, "src/tree"))).id()); });
            for (size_t at; (at = out.find(dir.root())) != std::string::npos;) out.replace(at, dir.root().size(), "@");
            const auto records = store.history();
            out += "|" + (records.empty() ? std::string("none")
                                          : std::string(EasyMoveRecord::phaseName(records[0].phase)));
            struct stat s {};
            out += ::lstat(dir.path("src/tree").c_str(), &s) == 0 && S_ISLNK(s.st_mode) ? "|link" : "|in place";
            out += standsAt(dir.path("dst/tree")) ? "|copy" : "|no copy";
            return out + treeDifference(dir.path("src/tree"), files);
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}

// A move that stops after the original left its place and before the link
// to its new place is made puts the item back at once, says so, and closes
// its record; one that stops later, with the link made, keeps it.
TEST(EasyMoveExecution, AMoveThatStopsWhileTheOriginalIsAwayPutsItBackAtOnce) {
    const std::string back = " Easy Move put the item back at @/src/tree.";
    struct Case {
        const char* what;
        bool across;
        bool link;
        const char* operation;  // the failing call
        const char* file;       // on a name containing this, or any
        long failAt;            // counted among those calls
        int error;
        std::string expected;
    } cases[] = {
        {"one volume, the link refused", false, true, "symlink", nullptr, 1, ENOSPC,
         "Easy Move stopped: create source link: No space left on device." + back + "|restored|in place|no copy"},
        {"across, the link refused", true, true, "symlink", nullptr, 1, ENOSPC,
         "Easy Move stopped: create source link: No space left on device." + back + "|restored|in place|no copy"},
        {"across, the link made but not flushed", true, true, "fsync", "src", 2, EIO,
         "Easy Move stopped: sync source link: Input/output error." + back + "|restored|in place|no copy"},
        {"one volume without a link, not flushed", false, false, "fsync", "src", 2, EIO,
         "Easy Move stopped: sync source link: Input/output error." + back + "|restored|in place|no copy"},
        {"across, the original's removal refused", true, true, "unlink", nullptr, 1, EIO,
         "Easy Move stopped: remove verified obsolete file: Input/output error. Open move history to recover or "
         "restore.|linked|link|copy|more beside it"},
    };
    for (const Case& c : cases) {
        auto seen = inPrivateMountNamespace([&]() -> std::string {
            TempDir dir;
            const auto files = makeTree(dir, "src/tree", true);
            dir.mkdir("dst");
            if (c.across) mountTmpfs(dir.path("dst"));
            DetachedOnExit detached(dir.path("dst"));
            FaultyFileLayer layer;
            layer.error = c.error;
            const std::string operation = c.operation;
            layer.filter = [operation](std::string_view called) { return called == operation; };
            if (c.file) layer.onlyFile = c.file;
            auto store = quietStore(dir, layer);
            EasyMoveRequest r = request(dir, "src/tree");
            r.leaveSourceLink = c.link;
            const EasyMovePlan plan = store.prepare(r);
            layer.failAt = layer.counted() + c.failAt;
            std::string out = errorMessage([&] { store.execute(plan); });
            for (size_t at; (at = out.find(dir.root())) != std::string::npos;) out.replace(at, dir.root().size(), "@");
            const auto records = store.history();
            out += "|" + std::string(EasyMoveRecord::phaseName(records.at(0).phase));
            struct stat s {};
            const bool stands = ::lstat(dir.path("src/tree").c_str(), &s) == 0;
            out += !stands ? "|missing" : S_ISLNK(s.st_mode) ? "|link" : "|in place";
            out += standsAt(dir.path("dst/tree")) ? "|copy" : "|no copy";
            // The set-aside original or a restore's copy beside its place.
            if (dir.list("src").size() > 1) out += "|more beside it";
            return out + treeDifference(dir.path("src/tree"), files);
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}
