// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mactools/LinuxMacPlatform.h"
#include "mactools/Shell.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

// Starts real child processes to check how programs are run, how their output is gathered and how
// they are ended, and compares the text helpers with tables of inputs and answers. The batch tests
// build on each other: quoted words go into commands, adminScript joins these into one script, and
// Shell::run hands that to /bin/sh. Tests that touch the disk work in a temporary folder of their
// own, so the order of the tests does not matter.
TEST(Shell, RunMergesBothStreamsKeepsNewlinesAndReplacesBadBytes) {
    auto result = Shell::run("/bin/sh", {"-c", "printf 'out\\n'; printf 'err\\n' >&2; printf '\\377\\n'; exit 3"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.output.find("out\n"), std::string::npos);
    EXPECT_NE(result.output.find("err\n"), std::string::npos);
    // Byte 377 octal can never occur in UTF-8, so it comes back as U+FFFD, the three bytes EF BF
    // BD. Only presence is checked, not the order of the two streams.
    EXPECT_NE(result.output.find("\xEF\xBF\xBD\n"), std::string::npos);
}

TEST(Shell, MissingProgramGivesMinusOneAndTheStartError) {
    auto result = Shell::run("/nonexistent/tool", {});
    // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.output.empty());
}

// A hung tool must not keep Mac Controls busy, nor a flooding one fill memory.
TEST(Shell, HungToolIsStoppedAndFloodIsCapped) {
    // The last argument is the time limit in seconds. The message names the tool by the last part
    // of its path.
    auto hung = Shell::run("/bin/sleep", {"30"}, 1);
    EXPECT_EQ(hung.status, -1);
    EXPECT_EQ(hung.output, "sleep did not finish within 1 seconds");
    auto flood = Shell::run("/bin/sh", {"-c", "head -c 40000000 /dev/zero"});
    // Status 0 means head could write all 40000000 bytes: output past the cap is dropped while the
    // pipe is still read, so the child does not die of SIGPIPE.
    EXPECT_EQ(flood.status, 0);
    EXPECT_LE(flood.output.size(), Shell::kOutputBytes);
    EXPECT_GE(flood.output.size(), Shell::kOutputBytes - 4);
}

TEST(Shell, AdminScriptAndQuoting) {
    // Each command has its own subshell, so an exit or cd inside one cannot affect the next. A
    // failure sets rc to 1 and the batch goes on; the final status is 0 only if all succeeded.
    EXPECT_EQ(Shell::adminScript({"A", "B"}), "rc=0; ( A ) || rc=1; ( B ) || rc=1; exit $rc");
    EXPECT_EQ(Shell::adminScript({}), "rc=0; exit $rc");
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
    // and the quoting opened again.
    EXPECT_EQ(Shell::quoted("it's"), "'it'\\''s'");
}

// Outside text in the batch stays one word under /bin/sh: quotes, command
// substitution, backticks and newlines are never run.
TEST(Shell, QuotedWordsSurviveTheShellUnchanged) {
    test::TempFolder folder;
    const std::string hostile[] = {"it's", "$(touch pwned1)", "`touch pwned2`", "a\nb; touch pwned3",
                                   "\"; touch pwned4; \""};
    std::vector<std::string> commands;
    // The word is an argument, not the format, so a percent sign or backslash in it prints as it
    // is. printf repeats its format for extra arguments, so a word that was split would show up as
    // additional bars.
    for (const auto& word : hostile) commands.push_back("printf '%s|' " + Shell::quoted(word));
    auto script = Shell::adminScript(commands);
    // The touch commands use relative names, so the shell must stand in the folder that is
    // searched for them below.
    auto result = Shell::run("/bin/sh", {"-c", "cd " + Shell::quoted(folder.path()) + " && " + script});
    EXPECT_EQ(result.status, 0);
    std::string expected;
    for (const auto& word : hostile) expected += word + "|";
    EXPECT_EQ(result.output, expected);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_FALSE(std::filesystem::exists(folder.path("pwned" + std::to_string(i))));
    }
}

TEST(Shell, AdminCommandChoice) {
    using V = std::vector<std::string>;
    EXPECT_EQ(LinuxMacPlatform::adminCommand(true, true, true), (V{"/bin/sh", "-c"}));
    EXPECT_EQ(LinuxMacPlatform::adminCommand(false, true, true), (V{"/usr/bin/pkexec", "/bin/sh", "-c"}));
    EXPECT_EQ(LinuxMacPlatform::adminCommand(false, false, false), (V{"/usr/bin/pkexec", "/bin/sh", "-c"}));
    // Among these cases sudo is used only when the first two flags are false and the third is
    // true. The list ends with -c so that the script can follow as one argument.
    EXPECT_EQ(LinuxMacPlatform::adminCommand(false, false, true), (V{"/usr/bin/sudo", "/bin/sh", "-c"}));
}

// A restart by name ends the owner's process of that name (through a pidfd,
// after its start time was checked) and leaves protected names alone.
TEST(Shell, RestartEndsTheNamedProcess) {
    test::TempFolder folder;
    auto program = folder.path("zzrestarted");
    // A copy of sleep under an unusual name keeps the restart from matching other processes on the
    // machine.
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Until execl succeeds the child still bears the test program's name, hence the pause before
    // the restart.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), "zzrestarted", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::usleep(200000);
    LinuxMacPlatform platform;
    // The name is given twice and a protected one is added; neither may cause an error or a second
    // wait.
    Shell::restart(platform, {"zzrestarted", "zzrestarted", "systemd"});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Left alone, sleep would exit normally after 30 seconds, so a missed restart fails here
    // instead of blocking waitpid for good.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_TRUE(LinuxMacPlatform::isProtectedName("gnome-shell"));
}

// Status 126 is how pkexec reports a dismissed dialog, and -128 is the AppleScript code for a
// cancel. Other text loses its outer blanks, the position prefix and the trailing number; plain
// tool output passes with only its newline removed.
TEST(Shell, AdminProblemSentences) {
    struct Case {
        ShellResult result;
        std::string expected;
    } cases[] = {
        {{1, "0:1: execution error: User canceled. (-128)\n", false}, std::string(Shell::kCancelled)},
        {{126, "Request dismissed", true}, std::string(Shell::kCancelled)},
        {{1, "  0:12: execution error: The command exited with a non-zero status. (1)\n", false},
         "The command exited with a non-zero status."},
        {{1, "mv: cannot move\n", false}, "mv: cannot move"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shell::adminProblem(c.result), c.expected);
}

// The unit is chosen before rounding, so 999999999 gives 1000 MB and not 1.0 GB. Megabytes are
// whole: 1500000 rounds to 2, one byte still shows as 1, and negative sizes count as 0.
TEST(Term, SizeText) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 MB"}, {-5, "0 MB"}, {1, "1 MB"}, {999999999, "1000 MB"},
        {1000000000, "1.0 GB"}, {2500000000, "2.5 GB"}, {1500000, "2 MB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Term::size(bytes), text) << bytes;
}

// The arguments are ranked: a first value that is present beats the second, the second beats the
// flag in both directions, and the flag decides only when both are absent.
TEST(Term, ColourRule) {
    EXPECT_FALSE(Term::colorFor(std::string(""), std::string("1"), true));
    EXPECT_FALSE(Term::colorFor(std::nullopt, std::string("0"), true));
    EXPECT_TRUE(Term::colorFor(std::nullopt, std::string("1"), false));
    EXPECT_TRUE(Term::colorFor(std::nullopt, std::nullopt, true));
    EXPECT_FALSE(Term::colorFor(std::nullopt, std::nullopt, false));
}

}  // namespace
}  // namespace mactools
