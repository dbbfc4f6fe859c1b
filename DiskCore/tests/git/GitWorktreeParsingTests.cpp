// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/git/GitWorktreeManager.h"
#include "git/GitSandbox.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using M = GitWorktreeManager;

namespace {

// Feeds hand-written text to the parsing functions of GitWorktreeManager and checks both the
// parsed values and the reason given for each refusal. The z helper ends each piece with a NUL, so
// an empty piece stands for the blank field that closes a worktree record. List failures pass
// through failureOf, which turns the exception into a string that a table can compare. The last
// test works on a built scan tree instead of text and looks for checkouts in it.
std::string z(std::initializer_list<std::string> pieces) { return test::nulSeparated(pieces); }

// Returns an empty string when the text parses, so a case that wrongly succeeds fails against its
// non-empty reason. An exception of another type is not caught here and fails the test.
std::string failureOf(std::string_view text) {
    try {
        M::parseList(text);
        return "";
    } catch (const GitWorktreeError& error) {
        EXPECT_EQ(error.kind(), GitWorktreeError::Kind::unknown);
        return error.reason();
    }
}

// The prefix "HEAD " is five characters long, which is why the head check below compares with
// substr(5), the 40 hex digits.
const std::string kHead = "HEAD 0123456789abcdef0123456789abcdef01234567";

}  // namespace

TEST(GitWorktreeParsing, WorktreeListsParseOrFailWithTheirReason) {
    // The empty piece in the middle closes the first record. The first record is the one reported
    // as main, the second is not.
    auto lists = M::parseList(z({"worktree /r", kHead, "branch refs/heads/main", "", "worktree /w", kHead, "detached",
                                 "locked", "prunable gitdir file points to non-existent location", ""}));
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].main);
    EXPECT_EQ(lists[0].branch, "refs/heads/main");
    EXPECT_FALSE(lists[1].main);
    EXPECT_TRUE(lists[1].detached);
    // A bare "locked" gives an empty reason; with text after it, as in the "needs a reason" check
    // below, the whole rest of the field is the reason.
    EXPECT_EQ(lists[1].locked, "");
    EXPECT_EQ(lists[1].prunable, "gitdir file points to non-existent location");
    EXPECT_EQ(lists[1].head, kHead.substr(5));
    // A final record followed by a single NUL is still finished.
    EXPECT_EQ(M::parseList(z({"worktree /r", "bare"})).size(), 1u);
    EXPECT_EQ(M::parseList(z({"worktree /r", "locked needs a reason", ""}))[0].locked, "needs a reason");

    struct Case {
        std::string text;
        std::string reason;
    };
    // The first two texts lack a closing NUL, while z({""}) is one NUL and so reaches a different
    // error. In the "worktree /w" case no blank field ends the first record, so the second
    // "worktree" is taken as a field of it.
    const std::vector<Case> cases = {
        {"worktree /r", "Git returned an incomplete worktree list"},
        {"", "Git returned an incomplete worktree list"},
        {z({""}), "empty worktree list"},
        {z({"HEAD x", ""}), "invalid worktree registration"},
        {z({"worktree /r", kHead, kHead, ""}), "duplicate worktree field"},
        {z({"worktree /r", kHead, "worktree /w", ""}), "unsupported worktree registration field: worktree"},
        {z({"worktree /r", "frobnicate yes", ""}), "unsupported worktree registration field: frobnicate"},
        {z({"worktree /r", "detached", "branch refs/heads/x", ""}), "invalid worktree branch"},
        {z({"worktree /r", "branch refs/tags/x", ""}), "invalid worktree branch"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf(c.text), c.reason) << c.text;
    }
}

TEST(GitWorktreeParsing, StatusObjectIdsCountsAndPaths) {
    EXPECT_TRUE(M::validStatus(""));
    // A rename takes two fields, the new path and then the old one, so "R  new" without a
    // following "old" is refused below.
    EXPECT_TRUE(M::validStatus(z({" M a", "?? b", "R  new", "old"})));
    EXPECT_FALSE(M::validStatus(std::string(" M a")));
    EXPECT_FALSE(M::validStatus(z({"R  new"})));
    EXPECT_FALSE(M::validStatus(z({"M"})));
    // Long enough, but the third character must be a space.
    EXPECT_FALSE(M::validStatus(z({"MM_a"})));

    // Accepted lengths are 40 and 64 hex digits, in either case. The last check has the right
    // length and fails only on the "g".
    EXPECT_TRUE(M::validObjectID(std::string(40, 'a')));
    EXPECT_TRUE(M::validObjectID(std::string(64, 'F')));
    EXPECT_FALSE(M::validObjectID(std::string(41, 'a')));
    EXPECT_FALSE(M::validObjectID(std::string(39, 'a') + "g"));

    EXPECT_EQ(M::count(std::string("12\n")), 12);
    EXPECT_EQ(M::count(std::string("0")), 0);
    // One trailing newline is tolerated, a second is not. The 20-digit number below exceeds 64
    // bits and must give no value, not a wrapped one.
    EXPECT_EQ(M::count(std::string("12\n\n")), std::nullopt);
    EXPECT_EQ(M::count(std::string(" 1")), std::nullopt);
    EXPECT_EQ(M::count(std::string("")), std::nullopt);
    EXPECT_EQ(M::count(std::string("99999999999999999999")), std::nullopt);
    EXPECT_EQ(M::count(std::nullopt), std::nullopt);

    EXPECT_EQ(M::pathOutput("/a b\n"), "/a b");
    // The explicit length 4 keeps the NUL and the "b" after it; built from the bare literal, the
    // string would end at "/a".
    for (const std::string& bad : std::vector<std::string>{"relative\n", "/a\n\n", "/a\nb", std::string("/a\0b", 4), "/a\r"}) {
        EXPECT_THROW(M::pathOutput(bad), GitWorktreeError) << bad;
    }
    EXPECT_EQ(M::systemAliases("/tmp/x"), "/tmp/x");
}

TEST(GitWorktreeParsing, DiscoveryFindsEachCheckoutOnceByPath) {
    test::ScanTreeBuilder builder("/s");
    builder.file("zeta/.git");
    builder.dir("alpha/.git");
    // A second match in the same folder, differing only in case, must not list alpha twice.
    builder.file("alpha/.GIT");
    builder.symlink("linked/.git");
    builder.dir("linkparent");
    builder.file("plain/readme");
    ScanResult scan = builder.build();
    // The flag is set on the finished scan; a node's id is also its index in nodes.
    scan.nodes[static_cast<size_t>(builder.id("linkparent"))].isSymlink = true;
    auto candidates = M::discover(scan, CancellationToken());
    ASSERT_EQ(candidates.size(), 2u);
    // Results come in path order: alpha is first although zeta was added first.
    EXPECT_EQ(candidates[0].path, "/s/alpha");
    EXPECT_EQ(candidates[1].path, "/s/zeta");
    CancellationToken cancel;
    // Cancelled before the call, so discovery must throw and not return a partial list.
    cancel.cancel();
    EXPECT_THROW(M::discover(scan, cancel), CancelledError);
}
