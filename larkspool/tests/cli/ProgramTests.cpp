// SPDX-License-Identifier: MIT
// Runs the built program as the application and a user do.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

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

TEST(Program, ADeeplyNestedLineIsPassedOverInEveryReader) {
    // A number beyond 64 bits sends the line down the re-reading road; the
    // nesting after it must not take the program down there.
    const std::string crafted = "{\"n\":1234567890123456789012345678901,\"x\":" +
                                std::string(100000, '[') + std::string(100000, ']') + "}\n";
    test::TestFolder plain;
    test::writeHistoryFixture(plain);
    test::TestFolder folder;
    test::writeHistoryFixture(folder);
    for (const char* file : {"home/.claude/projects/-work-alpha/a1.jsonl",
                             "home/.codex/sessions/2024/03/03/rollout-c1.jsonl",
                             "home/.claude/history.jsonl", "home/.codex/history.jsonl",
                             "home/.codex/session_index.jsonl"}) {
        test::appendToFile(folder.path(file), crafted);
    }
    auto expected = runProgram(plain, {"--source", "all", "--output", plain.path("out.zip")});
    ASSERT_EQ(expected.status, 0) << expected.err;
    auto result = runProgram(folder, {"--source", "all", "--output", folder.path("out.zip")});
    ASSERT_EQ(result.status, 0) << result.err;
    auto summary = [](const std::string& out) { return out.substr(0, out.find('\n')); };
    EXPECT_EQ(summary(result.out), summary(expected.out));
    EXPECT_EQ(test::unzip({"-tqq"}, folder.path("out.zip")).status, 0);
}

TEST(Program, CommandLabelsAndToolNamesAreMaskedInTheEfficiencyReport) {
    const std::string github = "ghp_" + std::string(36, 'A');
    const std::string provider = "sk-" + std::string(30, 'b');
    const std::string toolName = "xoxb-" + std::string(30, 'c');
    test::TestFolder folder;
    folder.write("home/.claude/projects/-work-x/s1.jsonl",
                 test::jsonLines({
                     R"({"type":"user","sessionId":"s1","cwd":"/work/x","timestamp":"2024-03-01T10:00:00Z","message":{"content":"Release it"}})",
                     R"({"type":"assistant","sessionId":"s1","timestamp":"2024-03-01T10:00:05Z","message":{"model":"m","content":[{"type":"text","text":"Done."},{"type":"tool_use","name":"Bash","input":{"command":"GH_TOKEN=x/)" +
                         github +
                         R"( gh release create"}},{"type":"tool_use","name":"Bash","input":{"command":")" +
                         provider + R"( --version"}},{"type":"tool_use","name":")" + toolName +
                         R"(","input":{}}]}})",
                 }));
    for (bool redact : {true, false}) {
        std::vector<std::string> arguments = {"--no-history", "--source", "claude",
                                              "--output", folder.path("out.zip")};
        if (!redact) {
            arguments.push_back("--no-redact");
        }
        auto result = runProgram(folder, arguments);
        ASSERT_EQ(result.status, 0) << result.err;
        std::string report = test::unzip({"-p", "efficiency.json"}, folder.path("out.zip")).out;
        ASSERT_NE(report, "");
        for (const std::string& secret : {github, provider, toolName}) {
            EXPECT_EQ(report.find(secret) == std::string::npos, redact) << report;
        }
        EXPECT_EQ(report.find(R"(["[redacted-secret]",2])") != std::string::npos, redact) << report;
        EXPECT_EQ(report.find(R"(["[redacted-secret]",1])") != std::string::npos, redact) << report;
        std::remove(folder.path("out.zip").c_str());
    }
}
