// SPDX-License-Identifier: MIT
// The package tools' runner against real children (small shell one-liners).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

#include "diskcore/developer/PackageToolCommand.h"
#include "diskcore/foundation/Date.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Runs small shell scripts and scripts on disk through PackageToolCommand::run and checks the
// output, the exit status or the error that comes back. Most tests go through sh, which fixes the
// shell, the working directory / and a 20-second default limit, so a test names only the cap, the
// completeness flag and whatever else it varies. cacheCleanerCode turns a thrown EngineError into
// its code for comparison and lets other exception types through. Tests that need their own
// program path call run directly.
PackageToolCommandResult sh(const std::string& script, std::size_t cap, bool complete,
                            bool merge = false, double timeout = 20,
                            const CancellationToken& cancel = CancellationToken()) {
    return PackageToolCommand::run("/bin/sh", {"-c", script}, "/", timeout, cap, complete, merge,
                                   cancel);
}

// Returns 0 when nothing was thrown, so a test that expects 6 or 2 also fails if the call quietly
// succeeds.
int cacheCleanerCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.domain(), "CacheCleaner");
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(PackageToolCommand, OutputOverTheCapIsCutUnlessCompleteOutputIsRequired) {
    // The script produces 100000 letters and only the first 10 are kept, yet status 4 still
    // arrives: cutting the output must not disturb the tool's own exit.
    PackageToolCommandResult r = sh("head -c 100000 /dev/zero | tr '\\0' a; exit 4", 10, false);
    EXPECT_EQ(r.output, "aaaaaaaaaa");
    EXPECT_EQ(r.status, 4);

    // The cap is inclusive: 5 bytes at a cap of 5 pass, and a sixth byte is refused with code 6.
    EXPECT_EQ(sh("printf 12345", 5, true).output, "12345");
    int code = cacheCleanerCode([] { sh("printf 123456", 5, true); });
    EXPECT_EQ(code, 6);
}

TEST(PackageToolCommand, InvalidUtf8IsRepairedOrRefused) {
    // Octal 377 is the byte 0xFF, which cannot occur in UTF-8; it becomes U+FFFD, the three bytes
    // EF BF BD. The expected literal is split because a b straight after \xBD would be read as
    // another hex digit.
    EXPECT_EQ(sh(R"(printf 'a\377b')", 100, false).output,
              "a\xEF\xBF\xBD"
              "b");
    int code = cacheCleanerCode([] { sh(R"(printf 'a\377b')", 100, true); });
    EXPECT_EQ(code, 6);
    try {
        // The check above already establishes that this throws; the second run is there to look at
        // the message.
        sh(R"(printf 'a\377b')", 100, true);
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(),
                  "Current-use evidence was incomplete. Nothing was approved for cleanup.");
    }
}

TEST(PackageToolCommand, StandardErrorJoinsOnlyWhenMerged) {
    EXPECT_EQ(sh("echo out; echo err >&2", 100, true).output, "out\n");
    // The shell runs the two echoes one after the other, so the merged order is fixed.
    EXPECT_EQ(sh("echo out; echo err >&2", 100, true, true).output, "out\nerr\n");
}

TEST(PackageToolCommand, ToolsSeeTheQuietEnvironment) {
    ::setenv("HOMEBREW_NO_AUTO_UPDATE", "0", 1);
    // The variable was set to 0 in the parent beforehand, so the leading 1 in 1100 proves that an
    // inherited value is overridden.
    PackageToolCommandResult r =
        sh(R"(printf '%s%s%s%s' "$HOMEBREW_NO_AUTO_UPDATE" "$HOMEBREW_NO_ANALYTICS" )"
           R"("$COREPACK_ENABLE_NETWORK" "$COREPACK_ENABLE_DOWNLOAD_PROMPT")",
           100, true);
    ::unsetenv("HOMEBREW_NO_AUTO_UPDATE");
    EXPECT_EQ(r.output, "1100");
}

TEST(PackageToolCommand, AToolFoundThroughAShimInstallsNothing) {
    test::TempDir home;
    home.write(".local/share/mise/shims/yarn",
               "#!/bin/sh\nprintf '%s' \"$MISE_AUTO_INSTALL,$MISE_EXEC_AUTO_INSTALL\"\n");
    std::string shim = home.path(".local/share/mise/shims/yarn");
    ASSERT_EQ(::chmod(shim.c_str(), 0755), 0);
    PackageToolCommandResult r =
        PackageToolCommand::run(shim, {}, home.root(), 20, 100, true, false, CancellationToken());
    EXPECT_EQ(r.output, "false,false");

    // The form ${NAME-unset} prints the word only if the variable does not exist, which tells a
    // missing variable from an empty one.
    home.write("bin/plain", "#!/bin/sh\nprintf '%s' \"${MISE_AUTO_INSTALL-unset}\"\n");
    ASSERT_EQ(::chmod(home.path("bin/plain").c_str(), 0755), 0);
    r = PackageToolCommand::run(home.path("bin/plain"), {}, home.root(), 20, 100, true, false,
                                CancellationToken());
    EXPECT_EQ(r.output, "unset");
}

TEST(PackageToolCommand, TimeLimitKillsAToolThatIgnoresTermAndFailsWithCodeTwo) {
    double start = monotonicSeconds();
    std::string message;
    try {
        // The shell ignores TERM and loops forever, so only a forced kill can end it. With a limit
        // of 0.2 s, the lower bound of 1.15 s below shows that the tool gets nearly a second after
        // the limit before that happens.
        sh("trap '' TERM; while :; do sleep 0.05; done", 100, false, false, 0.2);
        ADD_FAILURE() << "expected a time-out";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.domain(), "CacheCleaner");
        EXPECT_EQ(e.code(), 2);
        message = e.message();
    }
    double elapsed = monotonicSeconds() - start;
    EXPECT_GE(elapsed, 1.15);
    EXPECT_LT(elapsed, 4.0);
    EXPECT_EQ(message,
              "The tool exceeded its time limit. Its cleanup may be partial; inspect or measure "
              "the cache again.");
}

TEST(PackageToolCommand, AToolThatExitsOnTermAfterTheDeadlineStillTimesOut) {
    // Here TERM is not ignored and some output has already arrived; the call must still throw code
    // 2 instead of returning the partial text.
    int code = cacheCleanerCode([] { sh("echo partial; sleep 5", 100, false, false, 0.1); });
    EXPECT_EQ(code, 2);
}

TEST(PackageToolCommand, CancellationStopsTheToolAndIsNotATimeOut) {
    CancellationToken cancel;
    // The thread holds its own copy of the token, so this works only because copies share one
    // cancelled state.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.cancel();
    });
    // The script would end by itself after 20 s and the limit is 30 s, so neither explains the
    // CancelledError expected here.
    EXPECT_THROW(sh("sleep 20", 100, false, false, 30, cancel), CancelledError);
    // Needed on every path: destroying a thread that was not joined terminates the program.
    canceller.join();
}

TEST(PackageToolCommand, LaunchFailurePassesThrough) {
    try {
        PackageToolCommand::run("/nonexistent/brew", {"--cache"}, "/", 20, 100, false, true,
                                CancellationToken());
        FAIL() << "expected a launch failure";
    } catch (const EngineError& e) {
        // The system error arrives as it is, with ENOENT as its code, not turned into a
        // CacheCleaner error.
        EXPECT_TRUE(e.isPosix());
        EXPECT_EQ(e.code(), ENOENT);
    }
}
