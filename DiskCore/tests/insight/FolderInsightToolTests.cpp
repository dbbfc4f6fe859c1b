// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// folder_insight with HOME at `home` and a PATH of system folders only.
ProcessResult folderInsight(const std::string& home, std::vector<std::string> arguments) {
    // Runs the built tool as a separate process, so its output, error text and exit status are
    // checked as a caller sees them.
    ProcessRequest request;
    request.executable = ZIZARER_FOLDER_INSIGHT;
    request.arguments = std::move(arguments);
    // Nothing of the tester's own environment gets through, so an agent in their home or PATH
    // cannot be picked up. The system folders stay because the fake agent needs sed.
    request.replaceEnvironment = true;
    request.environment = {{"HOME", home}, {"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    request.errorStream = ErrorStream::capture;
    request.timeLimit = 60;
    return ChildProcessRunner::shared().run(request, CancellationToken());
}

}  // namespace

TEST(FolderInsightTool, AssessesListsLinksAndAsksTheAgentFoundInTheHome) {
    test::TempDir home;
    home.write("proj/package.json", "{}");
    home.write("proj/src/main.js", "");
    // The first argument is the target, the second the link. The target is relative to the link's
    // own folder, so it means proj/src/main.js.
    home.symlink("src/main.js", "proj/entry");
    home.symlink("/nowhere/at/all", "proj/gone");
    // A link name and text with a line feed: one escaped line, no forged one.
    home.symlink("/x\ninside\tlink y", "proj/z\nforged\tinside");
    home.write(".local/bin/claude", "#!/bin/sh\necho \"Looked at $(printf '%s' \"$2\" | sed -n 3p)\"\n");
    ::chmod(home.path(".local/bin/claude").c_str(), 0755);

    const auto assessed = folderInsight(home.root(), {home.root(), "--folder", home.path("proj"), "--assess",
                                                      "--symlinks"});
    EXPECT_EQ(assessed.status, 0) << assessed.errorOutput;
    EXPECT_NE(assessed.output.find("archetype: project\nSource project. Observed immediate project markers: "
                                   "package.json."),
              std::string::npos)
        << assessed.output;
    EXPECT_NE(assessed.output.find("symlinks: 3\n"), std::string::npos) << assessed.output;
    // The link text is printed as stored, while the target is the full path it leads to.
    EXPECT_NE(assessed.output.find("\nentry\tinside\tlink src/main.js\ttarget " + home.path("proj/src/main.js") +
                                   "\n"),
              std::string::npos)
        << assessed.output;
    EXPECT_NE(assessed.output.find("\ngone\tbroken\tlink /nowhere/at/all\ttarget /nowhere/at/all\n"),
              std::string::npos)
        << assessed.output;
    EXPECT_NE(assessed.output.find("\nz\\nforged\\tinside\tbroken\tlink /x\\ninside\\tlink y\ttarget "
                                   "/x\\ninside\\tlink y\n"),
              std::string::npos)
        << assessed.output;

    const auto answered = folderInsight(home.root(), {home.root(), "--folder", home.path("proj"), "--explain"});
    EXPECT_EQ(answered.status, 0) << answered.errorOutput;
    // Only the start and the end of the output are compared, because the seconds between them
    // vary.
    EXPECT_TRUE(answered.output.starts_with("Looked at Folder: " + home.path("proj") + "\n\nAnswered in "))
        << answered.output;
    EXPECT_TRUE(answered.output.ends_with("s by Claude\n"));

    // Replaces the agent without another chmod, so the file has to keep the execute bit set above.
    home.write(".local/bin/claude", "#!/bin/sh\necho 'error: unknown option --tools' >&2\nexit 2\n");
    const auto refused = folderInsight(home.root(), {home.root(), "--explain"});
    // A failing agent gives status 1 and its sentence on the error stream. Arguments the tool
    // cannot use give 2, as the last two calls show.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.errorOutput, "folder_insight: The agent exited with code 2: error: unknown option --tools\n");

    // A folder that is not there is a value it cannot use.
    EXPECT_EQ(folderInsight(home.root(), {home.root(), "--folder", home.path("missing")}).status, 2);
    EXPECT_EQ(folderInsight(home.root(), {"--bogus"}).status, 2);
}
