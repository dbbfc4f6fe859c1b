// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/process/ProcessRunner.h"
#include "git/GitSandbox.h"

using namespace diskcore;

namespace {

// Runs the project review program against a temporary Git sandbox and checks its exit status,
// standard output and error text. The sandbox holds a repository, a detached worktree of it and a
// plain folder. One table drives the calls, and the state left on disk is checked after the last
// of them.
ProcessResult tool(const std::vector<std::string>& arguments, const test::GitSandbox& box) {
    return box.runProgram(ZIZARER_PROJECT_REVIEW, arguments);
}

}  // namespace

TEST(ProjectReviewTool, CommandsExitCodesAndRemoval) {
    test::GitSandbox box;
    box.repository("repo");
    box.git("repo", {"worktree", "add", "-q", "--detach", box.path("wt")});
    box.dir().mkdir("plain");

    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string output;  // a part of standard output
        std::string error;   // standard error, exactly
    };
    // The rows share one sandbox and run in order. The refused `remove` comes first and has to
    // leave `wt` in place, because the last row removes it; a new row that needs `wt` belongs
    // above that one.
    const std::vector<Case> cases = {
        {{"evidence", box.path("plain")}, 0, "{}", ""},
        {{"evidence", box.path("repo")}, 0, "\"changedEntries\": 0", ""},
        {{"worktrees", box.root()}, 0, "\"path\": \"" + box.path("wt") + "\"", ""},
        {{"inspect", box.path("wt")}, 0, "\"canRemove\": true", ""},
        {{"remove", box.path("wt")}, 1, "", "project_review: Removing a worktree needs --yes.\n"},
        {{"inspect", box.path("plain")}, 1, "",
         "project_review: Worktree kept: missing, unreadable or symbolic-link metadata at " + box.path("plain/.git") +
             "\n"},
        {{"bogus", box.path("plain")}, 2, "", ""},
        {{"validate", box.path("repo")}, 2, "", ""},
        {{"remove", "--yes", box.path("wt")}, 0, "\"removed\"", ""},
    };
    for (const Case& c : cases) {
        ProcessResult result = tool(c.arguments, box);
        EXPECT_EQ(result.status, c.status) << c.arguments[0] << " " << result.errorOutput;
        EXPECT_NE(result.output.find(c.output), std::string::npos) << c.arguments[0] << ": " << result.output;
        // For status 2 the error text is left unchecked, so the empty `error` in those rows is not
        // an expectation.
        if (c.status != 2) {
            EXPECT_EQ(result.errorOutput, c.error) << c.arguments[0];
        }
    }
    EXPECT_FALSE(test::exists(box.path("wt")));
    EXPECT_EQ(box.dir().list("home/.local/share/Trash/files").size(), 2u);
}
