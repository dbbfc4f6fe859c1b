// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <functional>

#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitRepositoryGuard.h"
#include "git/GitSandbox.h"
#include "support/SecondAccount.h"

using namespace diskcore;
using diskcore::test::GitSandbox;
using Kind = GitGuardRefusal::Kind;

namespace {

std::string listing(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& [scope, entry] : entries) {
        out += scope;
        out.push_back('\0');
        out += entry;
        out.push_back('\0');
    }
    return out;
}

std::optional<Kind> kindOf(const std::optional<GitGuardRefusal>& refusal) {
    return refusal ? std::optional<Kind>(refusal->kind) : std::nullopt;
}

// A repository whose README is modified after `attributes` were added; the
// hostile part is the caller's.
std::string modifiedRepository(const GitSandbox& box, const std::string& name) {
    std::string repo = box.repository(name);
    box.write(name + "/.gitattributes", "* filter=evil\n");
    box.write(name + "/README", "HELLO\n");  // same size: git must read it
    return repo;
}

const std::vector<std::string> kStatus = {"status", "--porcelain=v1", "-z", "--untracked-files=normal"};

}  // namespace

TEST(GitRepositoryGuard, KeysThatNameProgramsAreKnownWhateverTheirCase) {
    for (const char* key : {"filter.evil.clean", "filter.Evil.smudge", "filter.x.process", "diff.x.textconv",
                            "diff.external", "merge.ours.driver", "gpg.program", "gpg.ssh.program", "core.pager",
                            "pager.log", "core.editor", "sequence.editor", "core.sshCommand", "core.askPass",
                            "credential.helper", "credential.https://example.com.helper", "remote.origin.uploadpack",
                            "remote.origin.receivepack", "core.gitProxy"}) {
        EXPECT_TRUE(GitRepositoryGuard::namesProgram(key)) << key;
    }
    for (const char* key : {"core.bare", "filter.evil.required", "remote.origin.url", "user.name", "diff.renames",
                            "core.fsmonitor", "core.hooksPath", "gpg.format", "include.path", "pager"}) {
        EXPECT_FALSE(GitRepositoryGuard::namesProgram(key)) << key;
    }
}

TEST(GitRepositoryGuard, ListingsAreJudgedByScopeWithPartialClonesFirst) {
    struct Case {
        std::string listing;
        std::optional<Kind> kind;
    };
    const std::vector<Case> cases = {
        {listing({{"local", "core.bare\nfalse"}}), std::nullopt},
        {listing({{"local", "filter.evil.clean\ntouch m"}}), Kind::programs},
        {listing({{"worktree", "core.pager\nless"}}), Kind::programs},
        // Only what the repository itself says counts; the runner's own
        // options and (ignored) global files do not.
        {listing({{"command", "core.pager\ncat"}, {"global", "core.editor\nvi"}}), std::nullopt},
        {listing({{"local", "filter.evil.clean\nx"}, {"local", "extensions.partialclone\norigin"}}),
         Kind::partialClone},
        {listing({{"local", "remote.origin.promisor\ntrue"}}), Kind::partialClone},
        {listing({{"local", "remote.origin.promisor"}}), Kind::partialClone},
        {listing({{"local", "remote.origin.promisor\nfalse"}}), std::nullopt},
        {std::string("local\0core.bare", 15), Kind::unreadable},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kindOf(GitRepositoryGuard::judgeListing(c.listing)), c.kind) << c.listing;
    }
}

TEST(GitRepositoryGuard, HostileFiltersNeverRunAndTheFixturesAreReallyHostile) {
    GitSandbox box;
    std::string marker = box.path("marker");
    std::string evil = box.markerScript("evil-filter", marker);

    std::string direct = modifiedRepository(box, "direct");
    box.git("direct", {"config", "filter.evil.clean", evil});

    std::string included = modifiedRepository(box, "included");
    box.write("evil.inc", "[filter \"evil\"]\n\tclean = " + evil + "\n");
    box.git("included", {"config", "include.path", box.path("evil.inc")});

    std::string sub = box.repository("subsource");
    std::string super = box.repository("super");
    box.git("super", {"submodule", "-q", "add", sub, "sub"});
    box.git("super", {"commit", "-q", "-m", "sub"});
    box.git("super/sub", {"config", "filter.evil.clean", evil});
    box.write("super/sub/.gitattributes", "* filter=evil\n");
    box.write("super/sub/README", "HELLO\n");
    ASSERT_TRUE(test::exists(box.path("super/.git/modules/sub/config")));

    for (const std::string& repo : {direct, included, super}) {
        auto refusal = GitRepositoryGuard::check(repo, GitCheckoutProbe::localRunner());
        ASSERT_TRUE(refusal) << repo;
        EXPECT_EQ(refusal->kind, Kind::programs) << repo;
        EXPECT_EQ(refusal->reason, GitRepositoryGuard::kProgramsReason);
        EXPECT_EQ(GitCheckoutProbe::collect(repo), GitCheckoutEvidence{}) << repo;
        EXPECT_FALSE(test::exists(marker)) << repo;
    }
    // Without the guard, the runner's own options do not stop a filter:
    // this is why the guard exists.
    for (const std::string& repo : {direct, included, super}) {
        ::unlink(marker.c_str());
        (void)GitCheckoutProbe::runLocal(repo, kStatus);
        EXPECT_TRUE(test::exists(marker)) << repo;
    }
}

TEST(GitRepositoryGuard, FsmonitorHookIsSwitchedOffAndGpgProgramRefused) {
    GitSandbox box;
    std::string marker = box.path("marker");
    std::string monitored = box.repository("monitored");
    box.git("monitored", {"config", "core.fsmonitor", box.markerScript("monitor", marker)});
    box.write("monitored/README", "changed\n");
    EXPECT_EQ(GitRepositoryGuard::check(monitored, GitCheckoutProbe::localRunner()), std::nullopt);
    EXPECT_EQ(GitCheckoutProbe::collect(monitored).changedEntries, 1);
    EXPECT_FALSE(test::exists(marker));
    // The hook is real: plain git starts it.
    (void)box.tryGit("monitored", {"status"});
    EXPECT_TRUE(test::exists(marker));
    ::unlink(marker.c_str());

    std::string signing = box.repository("signing");
    box.git("signing", {"config", "gpg.program", box.markerScript("gpg", marker)});
    EXPECT_EQ(kindOf(GitRepositoryGuard::check(signing, GitCheckoutProbe::localRunner())), Kind::programs);
    EXPECT_EQ(GitCheckoutProbe::collect(signing), GitCheckoutEvidence{});
    EXPECT_FALSE(test::exists(marker));
}

TEST(GitRepositoryGuard, PartialCloneIsRefusedAndAFolderOutsideGitIsUnreadable) {
    GitSandbox box;
    std::string origin = box.repository("origin");
    box.git("origin", {"config", "uploadpack.allowFilter", "true"});
    box.git("", {"clone", "-q", "--filter=blob:none", "file://" + origin, box.path("partial")});
    auto refusal = GitRepositoryGuard::check(box.path("partial"), GitCheckoutProbe::localRunner());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, Kind::partialClone);
    EXPECT_EQ(refusal->reason, GitRepositoryGuard::kPartialCloneReason);
    EXPECT_EQ(GitCheckoutProbe::collect(box.path("partial")), GitCheckoutEvidence{});

    box.dir().mkdir("plain");
    EXPECT_EQ(kindOf(GitRepositoryGuard::check(box.path("plain"), GitCheckoutProbe::localRunner())), Kind::unreadable);
}

TEST(GitRepositoryGuard, SubmoduleRepositoriesAreFoundNestedAndSorted) {
    GitSandbox box;
    box.write("git/modules/b/HEAD", "ref: refs/heads/main\n");
    box.write("git/modules/a/HEAD", "ref: refs/heads/main\n");
    box.write("git/modules/a/modules/inner/HEAD", "x\n");
    box.write("git/modules/group/deep/HEAD", "x\n");
    box.dir().symlink(box.path("git/modules/a"), "git/modules/link");
    EXPECT_EQ(GitRepositoryGuard::submoduleDirectories(box.path("git")),
              (std::vector<std::string>{box.path("git/modules/a"), box.path("git/modules/a/modules/inner"),
                                        box.path("git/modules/b"), box.path("git/modules/group/deep")}));
}

namespace {

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The product's runner that records every command and, just before the
// first status starts, lets `swap` run: the moment between the guard's
// check and the command that would start a filter.
struct SwapBeforeStatus {
    std::function<void()> swap;
    std::vector<std::vector<std::string>> asked;
    GitRunner runner() {
        return [this](const std::string& folder, const std::vector<std::string>& arguments) {
            asked.push_back(arguments);
            if (swap && std::find(arguments.begin(), arguments.end(), "status") != arguments.end()) {
                swap();
                swap = nullptr;
            }
            return GitCheckoutProbe::runLocal(folder, arguments);
        };
    }
};

}  // namespace

// A checkout whose `.git` is a symbolic link through a folder another
// account controls: that account swaps what the link reaches between the
// guard's check and the status, towards a git folder of the owner's whose
// configuration names a filter. The filter never runs as the owner.
TEST(GitRepositoryGuard, AGitFolderSwappedAfterTheCheckIsNeverRead) {
    test::SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    GitSandbox box;
    ASSERT_EQ(::chmod(box.root().c_str(), 0755), 0);  // the other account reaches its folder
    const std::string marker = box.path("marker");
    const std::string evil = box.markerScript("evil-filter", marker);
    box.dir().mkdir("theirs");
    const std::string theirs = box.path("theirs");
    ASSERT_EQ(::chown(theirs.c_str(), other.uid(), other.gid()), 0);

    // Moves the git folder of a fresh modified checkout to `gitFolder` and
    // makes a copy of it at `evilFolder` whose configuration names the filter.
    auto prepare = [&](const std::string& name, const std::string& gitFolder, const std::string& evilFolder) {
        const std::string checkout = modifiedRepository(box, name);
        EXPECT_EQ(::rename((checkout + "/.git").c_str(), gitFolder.c_str()), 0);
        EXPECT_EQ(test::runQuietly({"cp", "-a", gitFolder, evilFolder}), 0);
        box.git("", {"--git-dir=" + evilFolder, "config", "filter.evil.clean", evil});
        return checkout;
    };

    // 1. Their link points at the owner's checked folder, which lies where
    // only the owner may change it; after the check they point it at the
    // owner's other folder. The pinned commands never look at the link again.
    box.dir().mkdir("kept");
    const std::string linked = prepare("linked", box.path("kept/clean.git"), box.path("kept/evil.git"));
    ASSERT_EQ(other.run({"ln", "-s", box.path("kept/clean.git"), theirs + "/current"}), 0);
    box.dir().symlink(theirs + "/current", "linked/.git");
    SwapBeforeStatus first;
    first.swap = [&] { EXPECT_EQ(other.run({"ln", "-sfn", box.path("kept/evil.git"), theirs + "/current"}), 0); };
    const GitCheckoutEvidence counted = GitCheckoutProbe::collect(linked, first.runner());
    EXPECT_FALSE(test::exists(marker)) << "the filter ran as the owner";
    EXPECT_EQ(first.swap, nullptr) << "the status ran";
    EXPECT_EQ(counted.changedEntries, 2);  // README and the untracked .gitattributes
    ASSERT_GT(first.asked.size(), 2u);
    for (std::size_t i = 1; i < first.asked.size(); ++i) {
        ASSERT_GE(first.asked[i].size(), 2u);
        EXPECT_EQ(first.asked[i][0], "--git-dir=" + realPath(box.path("kept/clean.git"))) << i;
        EXPECT_EQ(first.asked[i][1], "--work-tree=" + realPath(linked)) << i;
    }

    // 2. The checked folder itself lies in their folder: they could rename
    // it away and put another in its place whatever the commands name, so
    // the repository is refused before any command that could run a filter.
    const std::string inTheirs =
        prepare("inTheirs", theirs + "/repository.git", theirs + "/other.git");
    box.dir().symlink(theirs + "/repository.git", "inTheirs/.git");
    SwapBeforeStatus second;
    second.swap = [&] {
        EXPECT_EQ(other.run({"mv", theirs + "/repository.git", theirs + "/old.git"}), 0);
        EXPECT_EQ(other.run({"mv", theirs + "/other.git", theirs + "/repository.git"}), 0);
    };
    const GitGuardVerdict verdict = GitRepositoryGuard::checkAndPin(inTheirs, second.runner());
    ASSERT_TRUE(verdict.refusal);
    EXPECT_EQ(verdict.refusal->kind, Kind::foreignOwner);
    EXPECT_EQ(verdict.refusal->reason, GitRepositoryGuard::kReplaceableReason);
    EXPECT_EQ(GitCheckoutProbe::collect(inTheirs, second.runner()), GitCheckoutEvidence{});
    EXPECT_FALSE(test::exists(marker)) << "the filter ran as the owner";

    // The fixtures are really hostile: unguarded, the swapped status runs
    // the filter.
    second.swap();
    (void)GitCheckoutProbe::runLocal(inTheirs, kStatus);
    EXPECT_TRUE(test::exists(marker));
}
