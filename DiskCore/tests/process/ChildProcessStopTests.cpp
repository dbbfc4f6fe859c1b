// SPDX-License-Identifier: MIT
// Time limits, cancellation and what a child leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <limits>

#include <fstream>
#include <thread>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

ProcessRequest shell(std::string script, double timeLimit) {
    ProcessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", std::move(script)};
    request.timeLimit = timeLimit;
    return request;
}

bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) {
        return false;
    }
    auto close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

}  // namespace

TEST(ChildProcessStop, AChildThatIgnoresTermIsKilledAboutOneSecondLater) {
    ProcessRequest request = shell("trap '' TERM; echo started; while :; do sleep 0.05; done", 0.2);
    ProcessResult r = ChildProcessRunner::shared().run(request, CancellationToken());
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.exitedBySignal);
    EXPECT_EQ(r.status, SIGKILL);
    EXPECT_EQ(r.output, "started\n");
    EXPECT_GE(r.elapsed, 1.15);
    EXPECT_LT(r.elapsed, 4.0);
}

TEST(ChildProcessStop, ATimeOutStopsTheWholeProcessGroup) {
    // The shell prints its background child's pid, then waits: the stop must
    // reach the grandchild too.
    ProcessRequest request = shell("sleep 30 & echo $!; wait", 0.2);
    ProcessResult r = ChildProcessRunner::shared().run(request, CancellationToken());
    EXPECT_TRUE(r.timedOut);
    EXPECT_LT(r.elapsed, 1.0);
    pid_t grandchild = std::stoi(r.output);
    for (int i = 0; i < 100 && isAlive(grandchild); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(isAlive(grandchild));
}

TEST(ChildProcessStop, ExitingBeforeTheDeadlineIsAResult) {
    ProcessResult r = ChildProcessRunner::shared().run(shell("echo quick", 5), CancellationToken());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.output, "quick\n");
}

TEST(ChildProcessStop, ATimeLimitOfZeroStopsAtOnce) {
    ProcessResult r = ChildProcessRunner::shared().run(shell("sleep 5", 0), CancellationToken());
    EXPECT_TRUE(r.timedOut);
    EXPECT_LT(r.elapsed, 1.0);
}

TEST(ChildProcessStop, CancellationStopsTheChildAndThrows) {
    CancellationToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel.cancel();
    });
    double start = monotonicSeconds();
    EXPECT_THROW(ChildProcessRunner::shared().run(shell("sleep 30", 60), cancel), CancelledError);
    canceller.join();
    EXPECT_LT(monotonicSeconds() - start, 2.0);
}

TEST(ChildProcessStop, AlreadyCancelledLaunchesNothing) {
    test::TempDir dir;
    CancellationToken cancel;
    cancel.cancel();
    ProcessRequest request = shell("touch marker", 5);
    request.workingDirectory = dir.root();
    EXPECT_THROW(ChildProcessRunner::shared().run(request, cancel), CancelledError);
    EXPECT_TRUE(dir.list().empty());
}

TEST(ChildProcessStop, ALeftoverHolderOfThePipeDoesNotHoldTheCaller) {
    ProcessRequest request = shell("echo hi; sleep 30 & echo $!", 20);
    request.drainGrace = 0.2;
    ProcessResult r = ChildProcessRunner::shared().run(request, CancellationToken());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.elapsed, 5.0);
    ASSERT_EQ(r.output.substr(0, 3), "hi\n");
    ::kill(std::stoi(r.output.substr(3)), SIGKILL);
}

TEST(ChildProcessStop, RunsInParallelWithoutSharingState) {
    std::vector<std::thread> threads;
    std::vector<std::string> outputs(6);
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([i, &outputs] {
            ProcessRequest request = shell("printf %s \"$0\"", 10);
            request.arguments.push_back("run" + std::to_string(i));
            outputs[i] = ChildProcessRunner::shared().run(request, CancellationToken()).output;
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(outputs[i], "run" + std::to_string(i));
    }
}

TEST(ChildProcessStop, OutputToADescriptorInterleavesBothStreamsAndKeepsNothing) {
    test::TempDir dir;
    int fd = ::open(dir.path("helper.log").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ProcessRequest request = shell("echo out; echo err >&2; echo again", 5);
    request.outputDescriptor = fd;
    ProcessResult r = ChildProcessRunner::shared().run(request, CancellationToken());
    ::close(fd);
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.output, "");
    std::ifstream log(dir.path("helper.log"));
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "out\nerr\nagain\n");
}

TEST(ChildProcessStop, WithoutAKillGraceACancelledChildIsOnlyAskedToStop) {
    // The child traps TERM, writes a mark and exits by itself half a second
    // later; with an infinite grace no SIGKILL cuts that short.
    test::TempDir dir;
    ProcessRequest request = shell("trap 'sleep 0.5; touch stopped; exit 3' TERM; "
                                   "while :; do sleep 0.05; done", 60);
    request.timeLimit.reset();
    request.workingDirectory = dir.root();
    request.killGrace = std::numeric_limits<double>::infinity();
    CancellationToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel.cancel();
    });
    EXPECT_THROW(ChildProcessRunner::shared().run(request, cancel), CancelledError);
    canceller.join();
    EXPECT_EQ(dir.list(), std::vector<std::string>{"stopped"});
}

TEST(ChildProcessStop, AShutdownKillsAChildThatIgnoresTermAfterItsGrace) {
    ProcessRequest request = shell("trap '' TERM; while :; do sleep 0.05; done", 60);
    request.timeLimit.reset();
    request.killGrace = std::numeric_limits<double>::infinity();
    request.shutdownKillGrace = 0.3;
    CancellationToken shutdown;
    request.shutdown = shutdown;
    std::thread quitter([shutdown] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shutdown.cancel();
    });
    double start = monotonicSeconds();
    EXPECT_THROW(ChildProcessRunner::shared().run(request, CancellationToken()), CancelledError);
    quitter.join();
    EXPECT_GE(monotonicSeconds() - start, 0.35);
    EXPECT_LT(monotonicSeconds() - start, 3.0);
}

TEST(ChildProcessStop, AChildBoundToItsCallerDiesWhenTheCallerIsKilled) {
    // A caller process runs the child on a thread and is then killed: a
    // bound child goes with it, an unbound one runs on (and is ended here).
    for (bool bound : {true, false}) {
        test::TempDir dir;
        const std::string pidFile = dir.path("pid");
        std::optional<std::string> caller = test::inChild([&]() -> std::string {
            ProcessRequest request = shell("echo $$ > " + pidFile + ".new; mv " + pidFile + ".new " + pidFile +
                                               "; trap '' TERM; while :; do sleep 0.05; done",
                                           60);
            request.diesWithCaller = bound;
            std::thread runner([request] { ChildProcessRunner::shared().run(request, CancellationToken()); });
            runner.detach();
            for (int i = 0; i < 1000 && ::access(pidFile.c_str(), F_OK) != 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::raise(SIGKILL);
            return "not killed";
        });
        EXPECT_EQ(caller, "failed: the child ended by signal 9");
        std::ifstream in(pidFile);
        pid_t child = 0;
        ASSERT_TRUE(in >> child) << "the child never started";
        double deadline = monotonicSeconds() + 10;
        while (bound && isAlive(child) && monotonicSeconds() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(isAlive(child), !bound) << (bound ? "bound" : "unbound");
        if (isAlive(child)) {
            ::kill(child, SIGKILL);
        }
    }
}
