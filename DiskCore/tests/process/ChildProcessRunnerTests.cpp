// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "diskcore/foundation/Error.h"
#include "diskcore/process/HelperProcess.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

using namespace diskcore;

namespace {

// Builds a request that runs a script through sh. The word after the script becomes $0, so the
// extra arguments start at $1 and "$@" holds exactly those. The time limit keeps a hung script
// from hanging the tests.
ProcessRequest shell(std::string script, std::vector<std::string> extra = {}) {
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", std::move(script), "sh"};
    request.arguments.insert(request.arguments.end(), extra.begin(), extra.end());
    request.timeLimit = 20;
    return request;
}

// Runs the request to its end on the shared runner, with a fresh token that nobody cancels. Launch
// failures come out as exceptions.
ProcessResult run(const ProcessRequest& request) {
    return ChildProcessRunner::shared().run(request, CancellationToken());
}

}  // namespace

TEST(ChildProcessRunner, PassesArgumentsVerbatimWithoutAShell) {
    // printf repeats its format for each argument, so the bars show where one argument ends and
    // the next begins. An extra round of shell parsing would split "a b", expand $HOME or strip
    // the quotes.
    ProcessResult r = run(shell(R"(printf '%s|' "$@")", {"a b", "$HOME", ";rm -rf x", "'q'"}));
    EXPECT_EQ(r.output, "a b|$HOME|;rm -rf x|'q'|");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_FALSE(r.outputTruncated);
}

TEST(ChildProcessRunner, ReportsExitCodesAndSignals) {
    ProcessResult exited = run(shell("exit 3"));
    EXPECT_EQ(exited.status, 3);
    EXPECT_FALSE(exited.exitedBySignal);
    EXPECT_FALSE(exited.isSuccess());

    // The shell kills itself, as $$ is its own process id. The status then holds the signal number
    // instead of an exit code, so exitedBySignal has to be looked at before the status is
    // interpreted.
    ProcessResult killed = run(shell("kill -9 $$"));
    EXPECT_TRUE(killed.exitedBySignal);
    EXPECT_EQ(killed.status, SIGKILL);
    EXPECT_FALSE(killed.timedOut);
}

TEST(ChildProcessRunner, KeepsEveryByteUpToTheLastChunk) {
    std::ostringstream expected;
    for (int i = 1; i <= 60000; ++i) {
        expected << i << '\n';
    }
    ProcessRequest request;
    request.executable = "/usr/bin/seq";
    request.arguments = {"1", "60000"};
    // The listing is 348894 bytes, well under this cap of 4194304 but more than a pipe holds by
    // default. It therefore arrives in many reads, and the last ones may come when the child has
    // already exited.
    request.maximumOutputBytes = 1 << 22;
    ProcessResult r = run(request);
    EXPECT_EQ(r.output, expected.str());
    EXPECT_FALSE(r.outputTruncated);
}

TEST(ChildProcessRunner, CapsOutputAndNeverBlocksTheChild) {
    // "done" is written after head has finished with all 3000000 bytes. If the runner stopped
    // reading at its cap of 1000 and left the pipe open, head would block on the full pipe and the
    // run would end by timing out.
    ProcessRequest request = shell("head -c 3000000 /dev/zero; echo done >&2");
    request.maximumOutputBytes = 1000;
    request.errorStream = ErrorStream::capture;
    ProcessResult r = run(request);
    EXPECT_EQ(r.output.size(), 1000u);
    EXPECT_TRUE(r.outputTruncated);
    EXPECT_EQ(r.errorOutput, "done\n");
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);

    // Output of exactly the maximum size is complete, so it must not be flagged as truncated.
    request.maximumOutputBytes = 3000000;
    r = run(request);
    EXPECT_EQ(r.output.size(), 3000000u);
    EXPECT_FALSE(r.outputTruncated);
}

TEST(ChildProcessRunner, StandardErrorCanBeDroppedMergedOrCaptured) {
    // The error stream is left at its default here, which is expected to drop what the child
    // writes there.
    ProcessRequest request = shell("echo out; echo err >&2");
    ProcessResult dropped = run(request);
    EXPECT_EQ(dropped.output, "out\n");
    EXPECT_EQ(dropped.errorOutput, "");

    request.errorStream = ErrorStream::merge;
    ProcessResult merged = run(request);
    EXPECT_EQ(merged.output, "out\nerr\n");

    request.errorStream = ErrorStream::capture;
    // The child writes four bytes, "err" and a newline, so a limit of 2 keeps "er" and sets the
    // error stream's own truncation flag.
    request.maximumErrorBytes = 2;
    ProcessResult captured = run(request);
    EXPECT_EQ(captured.output, "out\n");
    EXPECT_EQ(captured.errorOutput, "er");
    EXPECT_TRUE(captured.errorTruncated);
}

TEST(ChildProcessRunner, FeedsStandardInputAndSurvivesAChildThatIgnoresIt) {
    ProcessRequest request;
    request.executable = "/usr/bin/wc";
    request.arguments = {"-c"};
    // One MiB is more than a pipe holds by default, so it takes several writes. wc prints its
    // count when it sees the end of input, so the runner also has to close its end once everything
    // is written.
    request.input = std::string(1 << 20, 'x');
    EXPECT_EQ(run(request).output, "1048576\n");

    // The script closes its standard input, so the remaining input has no reader. The failing
    // write must neither kill this process through SIGPIPE nor turn the child's success into an
    // error.
    ProcessRequest ignoring = shell("exec 0<&-; echo fine");
    ignoring.input = std::string(1 << 20, 'y');
    ProcessResult r = run(ignoring);
    EXPECT_EQ(r.output, "fine\n");
    EXPECT_EQ(r.status, 0);

    // With no input given, cat must see the end of input at once instead of waiting on the input
    // of the test process.
    ProcessRequest none = shell("cat; echo end");
    EXPECT_EQ(run(none).output, "end\n");
}

TEST(ChildProcessRunner, AppliesEnvironmentChangesAndTheWorkingFolder) {
    test::TempDir dir;
    ::setenv("ZZ_RUNNER_REMOVED", "present", 1);
    ::setenv("ZZ_RUNNER_REPLACED", "old", 1);
    // The form ${NAME-unset} gives "unset" just when the variable does not exist, so a removed
    // variable is told apart from one set to nothing.
    ProcessRequest request = shell(
        R"(printf '%s|%s|%s|' "${ZZ_RUNNER_REMOVED-unset}" "$ZZ_RUNNER_REPLACED" "$ZZ_NEW"; pwd)");
    // An entry without a value removes the variable. When a name is listed twice the later value
    // wins, so ZZ_NEW reaches the child as second.
    request.environment = {{"ZZ_RUNNER_REMOVED", std::nullopt},
                           {"ZZ_RUNNER_REPLACED", "new"},
                           {"ZZ_NEW", "first"},
                           {"ZZ_NEW", "second"}};
    request.workingDirectory = dir.root();
    EXPECT_EQ(run(request).output, "unset|new|second|" + dir.root() + "\n");
    ::unsetenv("ZZ_RUNNER_REMOVED");
    ::unsetenv("ZZ_RUNNER_REPLACED");
}

TEST(ChildProcessRunner, ReplacedEnvironmentInheritsNothing) {
    ::setenv("ZZ_RUNNER_INHERITED", "present", 1);
    ProcessRequest request;
    request.executable = "/usr/bin/env";
    request.environment = {{"ZZ_KEPT", "first"}, {"ZZ_DROPPED", std::nullopt}, {"ZZ_KEPT", "second"},
                           {"PATH", "/usr/bin:/bin"}};
    request.replaceEnvironment = true;
    request.timeLimit = 20;
    // The whole listing is compared, so a single inherited variable would fail the test. ZZ_KEPT
    // appears once, in the place of its first entry but with the value of its last.
    EXPECT_EQ(run(request).output, "ZZ_KEPT=second\nPATH=/usr/bin:/bin\n");
    ::unsetenv("ZZ_RUNNER_INHERITED");
}

namespace {

// The PATH line of an `env` listing, or "unset".
std::string pathLine(const std::string& listing) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        // The equals sign is part of the prefix, so a variable whose name merely begins with PATH
        // does not match.
        if (line.starts_with("PATH=")) {
            return line;
        }
    }
    return "unset";
}

// What a helper started from `folder` (this process's working folder for
// the launch) prints before it ends.
std::string helperOutput(const std::string& executable, const std::string& folder) {
    // Given a null buffer, getcwd allocates one with malloc, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    // The working folder belongs to the whole process, so it is changed just around the launch and
    // put back before the output is read.
    EXPECT_EQ(::chdir(folder.c_str()), 0);
    auto helper = HelperProcess::launch(executable);
    EXPECT_EQ(::chdir(here.get()), 0);
    std::string output;
    char buffer[4096];
    // Reads until the helper closes its output or a read fails. A helper that kept its output open
    // without ending would block this loop, so it suits programs that end on their own.
    for (ssize_t n; (n = ::read(helper->output(), buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    helper->stop();
    return output;
}

}  // namespace

TEST(ChildProcessRunner, ChildrenSeeOnlyTheAbsoluteEntriesOfPath) {
    // A tool whose "#!/usr/bin/env node" line looks node up in PATH, as
    // npm's does, from a working folder where a planted "relbin/node" waits.
    test::TempDir dir;
    // The planted script touches this file by its absolute path, so the file's existence tells
    // whether the script ran, whatever folder it ran in.
    std::string marker = dir.path("planted-node-ran");
    dir.write("relbin/node", "#!/bin/sh\ntouch '" + marker + "'\n");
    dir.write("tool", "#!/usr/bin/env node\nprocess.exit(0)\n");
    ::chmod(dir.path("relbin/node").c_str(), 0755);
    ::chmod(dir.path("tool").c_str(), 0755);
    const char* saved = std::getenv("PATH");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string inherited = saved ? saved : "/usr/bin:/bin";

    struct Case {
        // The way PATH reaches the child: in a replaced environment, as a change to the inherited
        // one, inherited from this process, or through a helper launch.
        const char* road;
        std::string path;
        std::string seen;
    };
    // An empty entry in PATH means the working folder, just as "." does, so both go along with
    // relbin. The first case thus keeps /usr/bin and /bin. When nothing absolute is left, PATH is
    // removed altogether instead of being set to an empty text.
    const std::vector<Case> cases = {
        {"replaced", "relbin::/usr/bin:.:/bin:", "PATH=/usr/bin:/bin"},
        {"changed", "relbin:/usr/bin", "PATH=/usr/bin"},
        {"inherited", ":relbin:/usr/bin:/bin", "PATH=/usr/bin:/bin"},
        {"replaced", "relbin:.", "unset"},
        {"helper", "relbin:/usr/bin::/bin", "PATH=/usr/bin:/bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.road) + " " + c.path);
        // A string, so that the comparisons below look at the text and not at the pointers.
        std::string road = c.road;
        if (road == "inherited" || road == "helper") {
            ::setenv("PATH", c.path.c_str(), 1);
        }
        std::string listing;
        // env prints the PATH it was given, while the tool makes env search that PATH for node.
        // The exit status is not checked, so the test does not depend on node being installed.
        for (const std::string& executable : {std::string("/usr/bin/env"), dir.path("tool")}) {
            if (road == "helper") {
                listing += helperOutput(executable, dir.root());
                continue;
            }
            ProcessRequest request;
            request.executable = executable;
            request.workingDirectory = dir.root();
            request.timeLimit = 20;
            // The inherited road adds no change of its own; its PATH was set in this process
            // above.
            if (road != "inherited") {
                request.environment = {{"PATH", c.path}};
            }
            request.replaceEnvironment = road == "replaced";
            listing += run(request).output;
        }
        ::setenv("PATH", inherited.c_str(), 1);
        EXPECT_EQ(pathLine(listing), c.seen);
        // access() has to fail here: the marker must not exist after either program has run.
        EXPECT_NE(::access(marker.c_str(), F_OK), 0);
        ::unlink(marker.c_str());
    }
}

TEST(ChildProcessRunner, ChildStartsWithDefaultSignalDispositions) {
    // The runner ignores SIGPIPE in this process; the child must not inherit it.
    ProcessRequest request;
    request.executable = "/bin/grep";
    request.arguments = {"SigIgn", "/proc/self/status"};
    ProcessResult r = run(request);
    ASSERT_EQ(r.status, 0);
    // The line has the form "SigIgn:", a tab and a hexadecimal mask. stoull skips the tab, so
    // cutting right after the colon is enough.
    std::string mask = r.output.substr(r.output.find(':') + 1);
    unsigned long long ignored = std::stoull(mask, nullptr, 16);
    // Signal n is bit n - 1 of the mask. SIGPIPE is 13 on Linux, so bit 12, or 0x1000, has to be
    // clear.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(ChildProcessRunner, LaunchFailuresThrowThePosixError) {
    test::TempDir dir;
    ProcessRequest missing;
    missing.executable = dir.path("no-such-tool");
    try {
        run(missing);
        FAIL() << "expected a launch failure";
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.isPosix());
        // A program that cannot be started is an exception carrying the errno, not a result with a
        // failing status. The message has to name the program.
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_NE(e.message().find("no-such-tool"), std::string::npos);
    }
    ProcessRequest badFolder = shell("true");
    // The shell itself exists here, so the missing working folder alone has to make the launch
    // fail.
    badFolder.workingDirectory = dir.path("missing-folder");
    EXPECT_THROW(run(badFolder), EngineError);
}

TEST(ChildProcessRunner, LeavesNoDescriptorOpen) {
    int before = test::openDescriptorCount();
    for (int i = 0; i < 5; ++i) {
        // Input, output and captured errors are all in use, and five rounds make a descriptor lost
        // per run add up.
        ProcessRequest request = shell("echo x; echo y >&2");
        request.errorStream = ErrorStream::capture;
        request.input = "z";
        run(request);
    }
    // A failed launch must also close whatever was opened for the child before the failure.
    EXPECT_THROW(run(ProcessRequest{.executable = "/nonexistent/tool"}), EngineError);
    EXPECT_EQ(test::openDescriptorCount(), before);
}

TEST(ChildProcessRunner, AChildBoundToItsCallerStartsUnderTheSameRules) {
    // The bound launch forks and sets its rules by hand: each must come out
    // as posix_spawn's does.
    test::TempDir dir;
    ::setenv("ZZ_RUNNER_REMOVED", "present", 1);
    // Runs the same request through either launch, with diesWithCaller as the one difference, so
    // the two outputs can be compared as a whole.
    auto observed = [&](bool bound) {
        // The second line of the script replaces the positional parameters with the fields of
        // /proc/PID/stat, where the first is the process id and the fifth its group; equal values
        // mean the child leads its own group. Counting the entries of /proc/self/fd makes a
        // descriptor leaked into one kind of child show up as a difference. cat comes last on
        // standard output, so the fed text ends it.
        ProcessRequest request = shell(
            R"(printf '%s|' "$@" "${ZZ_RUNNER_REMOVED-unset}" "$ZZ_NEW"; pwd
               set -- $(cat /proc/$$/stat); [ "$1" = "$5" ] && echo "own group"
               ls /proc/self/fd | wc -l; cat; echo err >&2)",
            {"a b", "'q'"});
        request.environment = {{"ZZ_RUNNER_REMOVED", std::nullopt}, {"ZZ_NEW", "new"}};
        request.workingDirectory = dir.root();
        request.input = "fed\n";
        request.errorStream = ErrorStream::capture;
        request.diesWithCaller = bound;
        return run(request);
    };
    int before = test::openDescriptorCount();
    ProcessResult spawned = observed(false);
    ProcessResult bound = observed(true);
    EXPECT_EQ(bound.output, spawned.output);
    EXPECT_NE(bound.output.find("a b|'q'|unset|new|" + dir.root() + "\nown group\n"), std::string::npos)
        << bound.output;
    // Nothing blocked and no standard signal ignored (glibc's posix_spawn
    // leaves its own two real-time signals ignored, which need not be
    // copied).
    ProcessRequest signals{.executable = "/bin/grep", .arguments = {"-E", "^Sig(Blk|Ign)", "/proc/self/status"},
                           .diesWithCaller = true};
    std::string masks = run(signals).output;
    EXPECT_TRUE(masks.starts_with("SigBlk:\t0000000000000000\nSigIgn:\t")) << masks;
    // SigIgn is the last line, so the last colon precedes its mask. 0x7fffffff covers bits 0 to
    // 30, that is signals 1 to 31, and leaves out the real-time signals above them.
    EXPECT_EQ(std::stoull(masks.substr(masks.rfind(':') + 1), nullptr, 16) & 0x7fffffffull, 0u) << masks;
    EXPECT_TRUE(bound.output.ends_with("\nfed\n")) << bound.output;
    EXPECT_EQ(bound.errorOutput, "err\n");
    EXPECT_EQ(bound.status, 0);
    ::unsetenv("ZZ_RUNNER_REMOVED");

    ProcessRequest missing{.executable = dir.path("no-such-tool"), .diesWithCaller = true};
    try {
        run(missing);
        FAIL() << "expected a launch failure";
    } catch (const EngineError& e) {
        // Here the program is missing after the fork, so the child's errno has to find its way
        // back to the caller and must not be mistaken for an exit status.
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_NE(e.message().find("no-such-tool"), std::string::npos);
    }
    ProcessRequest badFolder = shell("true");
    badFolder.workingDirectory = dir.path("missing-folder");
    badFolder.diesWithCaller = true;
    EXPECT_THROW(run(badFolder), EngineError);

    // Into a descriptor of the caller, both streams.
    int log = ::open(dir.path("log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ProcessRequest logged = shell("echo out; echo err >&2");
    // The error stream is left at its default, which drops errors when output is collected. With a
    // descriptor given, they are expected in the log as well, after the normal output.
    logged.outputDescriptor = log;
    logged.diesWithCaller = true;
    EXPECT_EQ(run(logged).status, 0);
    ::close(log);
    EXPECT_EQ(test::readFixture(dir.path("log")), "out\nerr\n");
    // The count was taken before the first of these launches, so it covers the plain and bound
    // runs, both failed launches and the logged one. It is compared once the test has closed its
    // own log descriptor.
    EXPECT_EQ(test::openDescriptorCount(), before);
}
