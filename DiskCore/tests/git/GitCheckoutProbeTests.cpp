// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>

#include "diskcore/git/GitCheckoutProbe.h"
#include "git/GitSandbox.h"

using namespace diskcore;
using diskcore::test::GitSandbox;

namespace {

// A runner that answers from a table and records what it was asked.
struct ScriptedGit {
    // Complete argument lists with their answers, searched in order; the first equal list wins. An
    // empty string is an answer, nullopt is a failed command.
    std::vector<std::pair<std::vector<std::string>, std::optional<std::string>>> answers;
    std::vector<std::vector<std::string>> asked;

    GitRunner runner() {
        // The function holds a pointer to this object, so the ScriptedGit must outlive it and stay
        // where it is. The folder argument is ignored.
        return [this](const std::string&, const std::vector<std::string>& arguments) -> std::optional<std::string> {
            // Recorded before the lookup, so a command without an answer is still counted.
            asked.push_back(arguments);
            for (const auto& [expected, answer] : answers) {
                if (expected == arguments) {
                    return answer;
                }
            }
            return std::nullopt;
        };
    }
};

// These three lists must equal what the probe passes, word for word and in order; after a change
// to an option there, the lookup finds nothing and the counts turn up absent.
const std::vector<std::string> kStatus = {"status", "--porcelain=v1", "-z", "--untracked-files=normal",
                                          "--ignore-submodules=dirty"};
// Counts the commits HEAD has and its upstream lacks; git fails here if the branch has no
// upstream.
const std::vector<std::string> kUnpushed = {"rev-list", "--count", "@{upstream}..HEAD"};
const std::vector<std::string> kStashes = {"stash", "list", "--format=%gd"};

}  // namespace

TEST(GitCheckoutProbe, CountsStatusEntriesWithRenamesConsumingTheirSource) {
    struct Case {
        std::string output;
        int64_t count;
    };
    const std::vector<Case> cases = {
        {std::string(" M a.txt\0?? b.txt\0R  new\0old\0", 30), 3},
        {std::string("M\0", 2), 1},
        {"", 0},
        {std::string("C  copy\0source\0 D gone\0", 23), 2},
        {std::string("\0\0?? x\0", 7), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GitCheckoutProbe::countChangedEntries(c.output), c.count) << c.output;
    }
}

// Whitespace around the number and a sign are accepted; trailing letters, a lone sign or no digits
// give no count at all, never a partial one.
TEST(GitCheckoutProbe, ReadsCountsOnlyWhenTheyAreWholeNumbers) {
    EXPECT_EQ(GitCheckoutProbe::parseCount("12\n"), 12);
    EXPECT_EQ(GitCheckoutProbe::parseCount("  +3 \n"), 3);
    EXPECT_EQ(GitCheckoutProbe::parseCount("-2"), -2);
    EXPECT_EQ(GitCheckoutProbe::parseCount("1a\n"), std::nullopt);
    EXPECT_EQ(GitCheckoutProbe::parseCount(""), std::nullopt);
    EXPECT_EQ(GitCheckoutProbe::parseCount("+"), std::nullopt);
    // Above the largest int64_t, 9223372036854775807: absent instead of clamped or wrapped.
    EXPECT_EQ(GitCheckoutProbe::parseCount("99999999999999999999"), std::nullopt);
}

TEST(GitCheckoutProbe, CollectRunsAllThreeCommandsAndKeepsMissingAnswersAbsent) {
    // Empty output means different things: no status entries and no stashes are both 0, but a
    // count with no digits is unknown.
    ScriptedGit empty{{{kStatus, ""}, {kUnpushed, ""}, {kStashes, ""}}, {}};
    EXPECT_EQ(GitCheckoutProbe::collect("/x", empty.runner(), false), (GitCheckoutEvidence{0, std::nullopt, 0}));
    EXPECT_EQ(empty.asked, (std::vector<std::vector<std::string>>{kStatus, kUnpushed, kStashes}));

    ScriptedGit none;
    EXPECT_EQ(GitCheckoutProbe::collect("/x", none.runner(), false), GitCheckoutEvidence{});
    // The first failure does not stop the other two commands, so one missing answer costs only its
    // own field.
    EXPECT_EQ(none.asked.size(), 3u);

    ScriptedGit full{{{kStatus, std::string(" M a\0", 5)}, {kUnpushed, "4\n"}, {kStashes, "stash@{0}\nstash@{1}\n"}}, {}};
    EXPECT_EQ(GitCheckoutProbe::collect("/x", full.runner(), false), (GitCheckoutEvidence{1, 4, 2}));
}

TEST(GitCheckoutProbe, RealCheckoutCountsAndAFolderOutsideGitGivesNothing) {
    GitSandbox box;
    std::string origin = box.repository("origin");
    box.git("", {"clone", "-q", origin, box.path("clone")});
    box.write("clone/README", "changed\n");
    // The order matters: stashing now puts README back and leaves one stash. Done after the next
    // lines, it would also take the staged second.txt. What remains is untracked.txt as the one
    // change and the commit below as the one unpushed.
    box.git("clone", {"stash", "-q"});
    box.write("clone/untracked.txt", "u");
    box.write("clone/second.txt", "2");
    box.git("clone", {"add", "second.txt"});
    box.git("clone", {"commit", "-q", "-m", "second"});
    EXPECT_EQ(GitCheckoutProbe::collect(box.path("clone")), (GitCheckoutEvidence{1, 1, 1}));

    // No upstream: only that count is absent.
    EXPECT_EQ(GitCheckoutProbe::collect(origin), (GitCheckoutEvidence{0, std::nullopt, 0}));

    box.dir().mkdir("plain");
    // All three commands fail outside a repository, which leaves every field absent instead of
    // zero.
    EXPECT_EQ(GitCheckoutProbe::collect(box.path("plain"), GitCheckoutProbe::localRunner(), false),
              GitCheckoutEvidence{});
}

TEST(GitCheckoutProbe, OwnersGlobalConfigurationAndPatternsHaveNoEffect) {
    GitSandbox box;
    std::string repo = box.repository("repo");
    // An ordinary file whose name is also a pattern matching its neighbour axb.
    box.write("repo/a*b", "1");
    box.write("repo/axb", "2");
    box.git("repo", {"add", "--", "a*b", "axb"});
    box.git("repo", {"commit", "-q", "-m", "two"});
    box.write("repo/untracked", "u");
    // The owner's global configuration hides untracked files and names a
    // file-system monitor; neither may reach the review.
    std::string marker = box.path("marker");
    box.write("home/gitconfig", "[status]\n\tshowUntrackedFiles = no\n[core]\n\tfsmonitor = " +
                                    box.markerScript("monitor", marker) + "\n");
    // The 1 is the untracked file; had the owner's setting won, the count would be 0.
    EXPECT_EQ(GitCheckoutProbe::collect(repo).changedEntries, 1);
    EXPECT_FALSE(test::exists(marker));

    // Taken literally the path names one file, 4 bytes with its NUL; taken as a pattern it would
    // list axb as well.
    auto listing = GitCheckoutProbe::runLocal(repo, {"ls-files", "-z", "--", "a*b"});
    ASSERT_TRUE(listing);
    EXPECT_EQ(*listing, std::string("a*b\0", 4));
}

TEST(GitReadRunner, CapTimeLimitAndStubbornChildren) {
    GitSandbox box;
    GitReadLimits limits;
    // Prints exactly the cap, or one byte more.
    auto withBytes = [&](int bytes) {
        // Changes the shared limits by reference, so each run below uses the script assigned last.
        limits.executable = box.script("fake-git", "head -c " + std::to_string(bytes) + " /dev/zero | tr '\\0' x");
        return GitCheckoutProbe::run(limits, "/", {});
    };
    auto exact = withBytes(65536);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 65536u);
    // Output beyond the cap gives no answer rather than a shortened one, which could pass for a
    // complete listing.
    EXPECT_EQ(withBytes(65537), std::nullopt);

    // Success without output is an empty string and must stay distinct from nullopt; a failing
    // exit discards even what was printed.
    limits.executable = box.script("fake-git", "exit 0");
    EXPECT_EQ(GitCheckoutProbe::run(limits, "/", {}), std::string());
    limits.executable = box.script("fake-git", "echo out; exit 3");
    EXPECT_EQ(GitCheckoutProbe::run(limits, "/", {}), std::nullopt);
    // The bytes 0xFF 0xFE, which cannot occur in UTF-8: refused although the command succeeded.
    limits.executable = box.script("fake-git", "printf '\\377\\376'");
    EXPECT_EQ(GitCheckoutProbe::run(limits, "/", {}), std::nullopt);

    // Ignores SIGTERM: killed after the grace, no answer, not waited out.
    limits.executable = box.script("fake-git", "trap '' TERM\necho early\nsleep 30\necho late");
    limits.timeLimit = 0.3;
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(GitCheckoutProbe::run(limits, "/", {}), std::nullopt);
    // Well under the script's 30 second sleep, so waiting for the child would fail here, yet with
    // ample slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));

    limits.executable = "/nonexistent/git";
    EXPECT_EQ(GitCheckoutProbe::run(limits, "/", {}), std::nullopt);
}

TEST(GitReadRunner, FixedOptionsAndEnvironmentReachGit) {
    GitSandbox box;
    GitReadLimits limits;
    // Prints one argument a line, then the sorted environment. PWD is left out because the shell
    // sets it itself.
    limits.executable = box.script("fake-git", "printf '%s\\n' \"$@\"; env | grep -v '^PWD=' | sort");
    ::setenv("ZZ_SHOULD_NOT_LEAK", "1", 1);
    // The spaces in the folder and in the last argument show that neither is split on its way.
    auto answer = GitCheckoutProbe::run(limits, "/some folder", {"status", "--", "x y"});
    ::unsetenv("ZZ_SHOULD_NOT_LEAK");
    ASSERT_TRUE(answer);
    // An exact comparison: any variable inherited from the test process, such as the one set
    // above, would add a line. A fixed option or variable added to the runner has to be added here
    // too.
    EXPECT_EQ(*answer,
              "--no-pager\n-c\ncore.fsmonitor=false\n-c\ncore.untrackedCache=false\n-c\ncore.hooksPath=/dev/null\n"
              "-c\nlog.showSignature=false\n-C\n/some folder\nstatus\n--\nx y\n"
              "GIT_ALLOW_PROTOCOL=\n"
              "GIT_ATTR_NOSYSTEM=1\nGIT_CONFIG_GLOBAL=/dev/null\nGIT_CONFIG_NOSYSTEM=1\nGIT_LITERAL_PATHSPECS=1\n"
              "GIT_NO_LAZY_FETCH=1\n"
              "GIT_OPTIONAL_LOCKS=0\nGIT_TERMINAL_PROMPT=0\nLC_ALL=C\nPATH=/usr/bin:/bin\n");
}
