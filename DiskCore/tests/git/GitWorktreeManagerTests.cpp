// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "diskcore/git/GitRepositoryGuard.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "git/GitSandbox.h"
#include "support/SecondAccount.h"

using namespace diskcore;
using diskcore::test::GitSandbox;
using Kind = GitWorktreeError::Kind;

namespace {

GitWorktreeCandidate candidateFor(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return {path, 0, status.st_dev, status.st_ino};
}

// A clone of an origin with a linked worktree "wt" on branch feature
// (tracking origin/main, nothing ahead), and a detached one "detached".
struct Repositories {
    GitSandbox box;
    std::string main;
    std::string wt;
    Repositories() {
        std::string origin = box.repository("origin");
        box.git("", {"clone", "-q", origin, box.path("main")});
        main = box.path("main");
        box.git("main", {"worktree", "add", "-q", "-b", "feature", box.path("wt"), "origin/main"});
        box.git("main", {"worktree", "add", "-q", "--detach", box.path("detached")});
        wt = box.path("wt");
    }
};

GitWorktreeManager manager(TrashMover* trash = nullptr, GitWorktreeManager::ActiveUse activeUse = {}) {
    GitWorktreeManager::Options options;
    options.activeUse = activeUse ? activeUse : [](const std::vector<std::string>&, const CancellationToken&) {};
    options.trash = trash;
    return GitWorktreeManager(options);
}

struct Outcome {
    std::optional<Kind> kind;
    std::string reason;
    std::vector<std::string> blockers;
};

Outcome inspectOutcome(const GitWorktreeManager& m, const std::string& path) {
    try {
        auto review = m.inspect(candidateFor(path), {}, CancellationToken());
        return {std::nullopt, {}, review.removalBlockers};
    } catch (const GitWorktreeError& error) {
        return {error.kind(), error.reason(), {}};
    }
}

}  // namespace

TEST(GitWorktreeManager, InspectionsOfRealCheckouts) {
    Repositories r;
    GitWorktreeManager m = manager();
    auto clean = m.inspect(candidateFor(r.wt), {}, CancellationToken());
    EXPECT_TRUE(clean.canRemove()) << (clean.removalBlockers.empty() ? "" : clean.removalBlockers[0]);
    EXPECT_FALSE(clean.isMainWorktree);
    EXPECT_EQ(clean.branch, "refs/heads/feature");
    EXPECT_EQ(clean.upstream, "refs/remotes/origin/main");
    EXPECT_EQ(clean.aheadOfUpstream, 0);
    EXPECT_EQ(clean.commitsOnlyHere, 0);
    EXPECT_EQ(clean.changedEntries, 0);
    EXPECT_TRUE(clean.tree);
    EXPECT_EQ(clean.commonDirectory, r.main + "/.git");
    EXPECT_EQ(clean.gitDirectory, r.main + "/.git/worktrees/wt");
    // Unchanged: equal evidence and fingerprint.
    auto again = m.inspect(candidateFor(r.wt), {}, CancellationToken());
    EXPECT_EQ(again.evidence, clean.evidence);
    EXPECT_EQ(again.tree, clean.tree);

    EXPECT_TRUE(inspectOutcome(m, r.box.path("detached")).blockers.empty());

    auto mainReview = m.inspect(candidateFor(r.main), {}, CancellationToken());
    ASSERT_FALSE(mainReview.removalBlockers.empty());
    EXPECT_EQ(mainReview.removalBlockers[0], "The main checkout cannot be removed as a linked worktree.");
    EXPECT_EQ(mainReview.evidence.admin, mainReview.evidence.common);

    r.box.write("wt/untracked.txt", "u");
    EXPECT_EQ(inspectOutcome(m, r.wt).blockers, (std::vector<std::string>{"Modified, staged or untracked files remain."}));
    std::remove(r.box.path("wt/untracked.txt").c_str());

    r.box.git("main", {"worktree", "lock", "--reason", "on a stick", r.wt});
    EXPECT_EQ(inspectOutcome(m, r.wt).blockers, (std::vector<std::string>{"Locked worktree: on a stick"}));
    r.box.git("main", {"worktree", "unlock", r.wt});
    r.box.git("main", {"worktree", "lock", r.wt});
    EXPECT_EQ(inspectOutcome(m, r.wt).blockers, (std::vector<std::string>{"Locked worktree."}));
    r.box.git("main", {"worktree", "unlock", r.wt});

    r.box.write("wt/new.txt", "n");
    r.box.git("wt", {"add", "new.txt"});
    r.box.git("wt", {"commit", "-q", "-m", "ahead"});
    EXPECT_EQ(inspectOutcome(m, r.wt).blockers,
              (std::vector<std::string>{"This branch has commits ahead of its upstream."}));

    // A branch without upstream.
    r.box.git("main", {"worktree", "add", "-q", "-b", "lonely", r.box.path("lonely")});
    EXPECT_EQ(inspectOutcome(m, r.box.path("lonely")).blockers,
              (std::vector<std::string>{"No verified upstream or ahead count; unpushed-commit safety is unknown."}));

    // An active use is a blocker, with the check's own words.
    GitWorktreeManager busy = manager(nullptr, [](const std::vector<std::string>&, const CancellationToken&) {
        throw std::runtime_error("notes.txt is in use by vim (PID 7). Quit that process before cleanup.");
    });
    EXPECT_EQ(inspectOutcome(busy, r.box.path("detached")).blockers,
              (std::vector<std::string>{"notes.txt is in use by vim (PID 7). Quit that process before cleanup."}));
}

TEST(GitWorktreeManager, RefusalsBeforeGitIsTrusted) {
    Repositories r;
    GitWorktreeManager m = manager();
    // Reached through a link.
    r.box.dir().symlink(r.wt, "via-link");
    auto linked = inspectOutcome(m, r.box.path("via-link"));
    EXPECT_EQ(linked.kind, Kind::unsafe);
    EXPECT_EQ(linked.reason, "the path traverses a symbolic link");
    // Excluded.
    try {
        m.inspect(candidateFor(r.wt), {r.wt + "/sub"}, CancellationToken());
        ADD_FAILURE() << "excluded folder inspected";
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.reason(), "an excluded folder is inside this worktree");
    }
    // Replaced since the scan.
    GitWorktreeCandidate stale = candidateFor(r.wt);
    stale.inode += 1;
    try {
        m.inspect(stale, {}, CancellationToken());
        ADD_FAILURE() << "replaced folder inspected";
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.kind(), Kind::changed);
    }
    // A stale index.lock stops nothing and nothing writes the index.
    std::string lock = r.main + "/.git/worktrees/wt/index.lock";
    r.box.write("main/.git/worktrees/wt/index.lock", "");
    struct stat before {};
    ::lstat((r.main + "/.git/worktrees/wt/index").c_str(), &before);
    EXPECT_TRUE(inspectOutcome(m, r.wt).blockers.empty());
    struct stat after {};
    ::lstat((r.main + "/.git/worktrees/wt/index").c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_TRUE(test::exists(lock));
}

// From the guard's listing on, every command of an inspection names the
// checked git directory and work tree, so that git reads nothing it did not
// check; only the question whether git finds this checkout by itself goes
// without them.
TEST(GitWorktreeManager, FromTheGuardOnEveryCommandNamesTheCheckedRepository) {
    Repositories r;
    for (const std::string& root : {r.wt, r.main}) {
        std::vector<std::vector<std::string>> asked;
        GitWorktreeManager::Options options;
        options.activeUse = [](const std::vector<std::string>&, const CancellationToken&) {};
        options.run = [&](const std::string& folder, const std::vector<std::string>& arguments) {
            asked.push_back(arguments);
            return GitCheckoutProbe::runLocal(folder, arguments);
        };
        const GitWorktreeReview review = GitWorktreeManager(options).inspect(candidateFor(root), {}, CancellationToken());
        auto has = [](const std::vector<std::string>& arguments, const std::string& argument) {
            return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
        };
        bool guarded = false;
        std::size_t pinned = 0;
        for (const auto& arguments : asked) {
            guarded = guarded || has(arguments, "--list");
            if (!guarded || has(arguments, "--show-toplevel")) {
                continue;
            }
            EXPECT_TRUE(has(arguments, "--git-dir=" + review.gitDirectory)) << root << " " << arguments.back();
            EXPECT_TRUE(has(arguments, "--work-tree=" + root)) << root << " " << arguments.back();
            ++pinned;
        }
        EXPECT_GE(pinned, 6u) << root;  // the listing, worktree list, HEAD, status, reachability and the last HEAD
    }
}

// A repository whose git folder lies in a folder another account owns could
// be swapped for theirs between any two commands: it is not inspected.
TEST(GitWorktreeManager, AGitFolderAnotherAccountCouldReplaceIsNotInspected) {
    test::SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    GitSandbox box;
    const std::string origin = box.repository("origin");
    box.dir().mkdir("theirs");
    box.git("", {"clone", "-q", origin, box.path("theirs/main")});
    box.git("theirs/main", {"worktree", "add", "-q", "--detach", box.path("wt")});
    GitWorktreeManager m = manager();
    EXPECT_TRUE(inspectOutcome(m, box.path("wt")).blockers.empty());  // in order while the folder is the owner's
    ASSERT_EQ(::chown(box.path("theirs").c_str(), other.uid(), other.gid()), 0);
    const Outcome refused = inspectOutcome(m, box.path("wt"));
    EXPECT_EQ(refused.kind, Kind::unknown);
    EXPECT_EQ(refused.reason, GitRepositoryGuard::kReplaceableReason);
}

TEST(GitWorktreeManager, APointerToAnotherWorktreesRecordIsRefusedAsRemovalWouldRefuseIt) {
    // Two detached worktrees of one commit; the first one's ".git" names the
    // second one's administration folder. Git then answers for the first
    // checkout with the second one's HEAD and index, which look the same.
    Repositories r;
    r.box.git("main", {"worktree", "add", "-q", "--detach", r.box.path("twin")});
    r.box.write("detached/.git", "gitdir: " + r.main + "/.git/worktrees/twin\n");
    GitWorktreeManager m = manager();
    auto crossed = inspectOutcome(m, r.box.path("detached"));
    EXPECT_EQ(crossed.kind, Kind::unsafe);
    EXPECT_EQ(crossed.reason, ".git does not point to this repository's linked-worktree administration directory");
    // The twin itself is still in order.
    EXPECT_TRUE(inspectOutcome(m, r.box.path("twin")).blockers.empty());
}

TEST(GitWorktreeManager, HostileAndPartialRepositoriesAreNotInspected) {
    GitSandbox box;
    std::string marker = box.path("marker");
    std::string origin = box.repository("origin");
    box.git("", {"clone", "-q", origin, box.path("main")});
    box.git("main", {"worktree", "add", "-q", "--detach", box.path("wt")});
    box.write("wt/.gitattributes", "* filter=evil\n");
    box.write("wt/README", "HELLO\n");
    box.git("main", {"config", "filter.evil.clean", box.markerScript("evil", marker)});
    GitWorktreeManager m = manager();
    auto hostile = inspectOutcome(m, box.path("wt"));
    EXPECT_EQ(hostile.kind, Kind::unsafe);
    EXPECT_EQ(hostile.reason, GitRepositoryGuard::kProgramsReason);
    EXPECT_FALSE(test::exists(marker));

    box.git("main", {"config", "--unset", "filter.evil.clean"});
    box.git("main", {"config", "gpg.program", box.markerScript("gpg", marker)});
    EXPECT_EQ(inspectOutcome(m, box.path("wt")).kind, Kind::unsafe);
    EXPECT_FALSE(test::exists(marker));

    box.git("origin", {"config", "uploadpack.allowFilter", "true"});
    box.git("", {"clone", "-q", "--filter=blob:none", "file://" + origin, box.path("partial")});
    auto partial = inspectOutcome(m, box.path("partial"));
    EXPECT_EQ(partial.kind, Kind::unknown);
    EXPECT_EQ(partial.reason, GitRepositoryGuard::kPartialCloneReason);
}

TEST(GitWorktreeManager, BareRepositoryWorktreeAndSubmodules) {
    GitSandbox box;
    std::string origin = box.repository("origin");
    box.git("", {"clone", "-q", "--bare", origin, box.path("bare.git")});
    box.git("bare.git", {"worktree", "add", "-q", "--detach", box.path("from-bare"), "main"});
    GitWorktreeManager m = manager();
    EXPECT_TRUE(inspectOutcome(m, box.path("from-bare")).blockers.empty());

    std::string sub = box.repository("subsource");
    box.git("", {"clone", "-q", origin, box.path("main")});
    box.git("main", {"worktree", "add", "-q", "--detach", box.path("wt")});
    box.git("wt", {"submodule", "-q", "add", sub, "sub"});
    box.git("wt", {"commit", "-q", "-m", "sub"});
    auto outcome = inspectOutcome(m, box.path("wt"));
    EXPECT_NE(std::find(outcome.blockers.begin(), outcome.blockers.end(),
                        std::string(GitWorktreeManager::kSubmoduleBlocker)),
              outcome.blockers.end());
}

TEST(GitWorktreeManager, RemovalMovesCheckoutAndRecordToTheTrashAndBackRestores) {
    Repositories r;
    FreedesktopTrash trash(FreedesktopTrashOptions{r.box.dataHome() + "/Trash", ::getuid(), {}, {}, nullptr});
    GitWorktreeManager m = manager(&trash);
    auto review = m.inspect(candidateFor(r.wt), {}, CancellationToken());
    ASSERT_TRUE(review.canRemove());

    // Touched after the review: changed, nothing moved.
    r.box.write("wt/README", "hello\n");
    try {
        m.remove(review, {}, CancellationToken());
        ADD_FAILURE() << "removed a changed worktree";
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.kind(), Kind::changed);
    }
    EXPECT_TRUE(test::exists(r.wt + "/README"));
    EXPECT_TRUE(r.box.dir().list("home/.local/share").empty() ||
                r.box.dir().list("home/.local/share/Trash/files").empty());

    review = m.inspect(candidateFor(r.wt), {}, CancellationToken());
    ASSERT_TRUE(review.canRemove());
    m.remove(review, {}, CancellationToken());
    EXPECT_FALSE(test::exists(r.wt));
    auto items = r.box.dir().list("home/.local/share/Trash/files");
    ASSERT_EQ(items.size(), 2u);
    std::string list = r.box.git("main", {"worktree", "list", "--porcelain"});
    EXPECT_EQ(list.find(r.wt + "\n"), std::string::npos) << list;
    // The branch is free again.
    r.box.git("main", {"checkout", "-q", "feature"});
    r.box.git("main", {"checkout", "-q", "main"});

    // Moving both back restores the worktree.
    std::string files = r.box.path("home/.local/share/Trash/files/");
    ASSERT_EQ(::rename((files + "wt").c_str(), r.wt.c_str()), 0) << items[0] << " " << items[1];
    std::string adminName = items[0] == "wt" ? items[1] : items[0];
    ASSERT_EQ(::rename((files + adminName).c_str(), (r.main + "/.git/worktrees/wt").c_str()), 0);
    list = r.box.git("main", {"worktree", "list", "--porcelain"});
    EXPECT_NE(list.find("worktree " + r.wt + "\n"), std::string::npos) << list;
    EXPECT_EQ(r.box.git("wt", {"status", "--porcelain"}), "");

    // A review with blockers is refused without running anything.
    GitWorktreeReview blocked = review;
    blocked.removalBlockers = {"One.", "Two."};
    try {
        m.remove(blocked, {}, CancellationToken());
        ADD_FAILURE();
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.kind(), Kind::unsafe);
        EXPECT_EQ(error.reason(), "One. Two.");
    }
}

TEST(GitWorktreeManager, AFailedSecondMoveSaysWhatToDoAndDeletesNothing) {
    // Accepts the checkout, refuses git's record.
    struct HalfTrash : TrashMover {
        std::vector<std::string> moved;
        std::string moveToTrash(const std::string& path, std::optional<FileIdentity> expected) override {
            EXPECT_TRUE(expected && expected->content);
            if (!moved.empty()) {
                throw EngineError("Trash", 1, "The Trash is full.");
            }
            moved.push_back(path);
            return "/trash/" + path;
        }
    } trash;
    Repositories r;
    GitWorktreeManager m = manager(&trash);
    auto review = m.inspect(candidateFor(r.wt), {}, CancellationToken());
    ASSERT_TRUE(review.canRemove());
    try {
        m.remove(review, {}, CancellationToken());
        ADD_FAILURE() << "no error";
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.kind(), Kind::command);
        EXPECT_EQ(std::string(error.what()),
                  "The checkout is in the Trash, but Git's record of it could not be moved: The Trash is full. "
                  "Restore the checkout from the Trash, or run \u201cgit worktree prune\u201d in the repository.");
    }
    EXPECT_EQ(trash.moved, (std::vector<std::string>{r.wt}));
    EXPECT_TRUE(test::exists(r.wt + "/README"));
    EXPECT_TRUE(test::exists(r.main + "/.git/worktrees/wt/gitdir"));

    // A lock taken after the review: changed, nothing moved.
    HalfTrash untouched;
    GitWorktreeManager locked = manager(&untouched);
    review = locked.inspect(candidateFor(r.wt), {}, CancellationToken());
    r.box.git("main", {"worktree", "lock", r.wt});
    EXPECT_THROW(locked.remove(review, {}, CancellationToken()), GitWorktreeError);
    EXPECT_TRUE(untouched.moved.empty());
}
