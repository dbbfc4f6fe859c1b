// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitRepositoryGuard.h"
#include "git/GitSandbox.h"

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
