// SPDX-License-Identifier: MIT
// Runs the built program as the application and a user do.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/Fixtures.h"

using namespace larkspool;

namespace {

const std::string kProgram = LARKSPOOL_PROGRAM;

test::CommandResult runProgram(const test::TestFolder& folder, std::vector<std::string> arguments,
                              std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), kProgram);
    if (environment.empty()) {
        environment = {"HOME=" + folder.path("home"), "TMPDIR=" + folder.root()};
    }
    return test::runCommand(arguments, environment, folder.root());
}

}  // namespace

TEST(Program, HelpVersionAndCommandLineErrors) {
    test::TestFolder folder;
    auto help = runProgram(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: larkspool [OPTIONS]"), std::string::npos);
    EXPECT_EQ(help.out.find("\x1b["), std::string::npos);  // not a terminal: no colour
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(runProgram(folder, {"-V"}).out, "larkspool 0.1.2\n");
    auto bad = runProgram(folder, {"--modified-before", "1"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.starts_with(
        "larkspool: the argument '--modified-before <EPOCH_SECONDS>' requires '--no-history'"));
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(runProgram(folder, {"--source", "both"}).status, 2);
}

TEST(Program, ExportAsTheApplicationRunsIt) {
    test::TestFolder folder;
    test::writeHistoryFixture(folder);
    auto result = runProgram(folder, {"--no-history", "--include-subagents", "--source", "all",
                                     "--claude-dir", folder.path("home/.claude"), "--codex-dir",
                                     folder.path("home/.codex"), "--modified-before",
                                     "4102444800.25", "--receipt",
                                     folder.path("staging/receipt.json"), "--output",
                                     folder.path("staging/archive.zip")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("Found 4 sessions spanning 2024-03-01 to 2024-03-04\n"),
              std::string::npos)
        << result.out;
    std::string archive = folder.read("staging/archive.zip");
    ASSERT_GT(archive.size(), 21u);
    EXPECT_EQ(archive.substr(0, 4), std::string("PK\x03\x04", 4));
    EXPECT_EQ(test::unzip({"-tqq"}, folder.path("staging/archive.zip")).status, 0);
    struct stat st{};
    ASSERT_EQ(::stat(folder.path("staging/receipt.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.path("staging/archive.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(folder.read("staging/receipt.json").find("\"sourceFiles\": 5,"), std::string::npos);
}

TEST(Program, DefaultArchiveNameAndRunErrors) {
    test::TestFolder folder;
    test::writeHistoryFixture(folder);
    auto result = runProgram(folder, {"--no-history"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("\nWrote larkspool-2024-03-04.zip ("), std::string::npos);
    EXPECT_EQ(test::unzip({"-tqq"}, folder.path("larkspool-2024-03-04.zip")).status, 0);

    auto noHome = runProgram(folder, {}, {"HOME="});
    EXPECT_EQ(noHome.status, 1);
    EXPECT_EQ(noHome.err,
              "larkspool: Could not find a home directory. Pass --claude-dir and --codex-dir.\n");
    auto missing = runProgram(folder, {"--claude-dir", folder.path("none"), "--codex-dir",
                                      folder.path("none")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.ends_with(
        "larkspool: No sessions were found. Check --claude-dir and --codex-dir, or widen --since.\n"));
}
