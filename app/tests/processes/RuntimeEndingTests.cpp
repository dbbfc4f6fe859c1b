// SPDX-License-Identifier: MIT
// Ending a real process through the model: the test starts `sleep`, reads
// it with the real sampler and sends through the real signal path.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "RuntimeFakes.h"
#include "diskcore/monitoring/RuntimeSampler.h"

// Checks how RuntimeModel ends processes, using a child that the test owns. spawnSleep starts it,
// sampled finds it as the real sampler sees it, and Rig builds a model whose sendSignal reaches
// the real system. The tests then read the result from waitpid and the model's error; each child
// must be reaped here, as it belongs to the test.
extern char** environ;

namespace zizarer::runtimetest {
namespace {

// Returns -1 on failure. The arguments are local arrays because argv takes pointers to non-const
// char.
pid_t spawnSleep() {
    pid_t pid = 0;
    char program[] = "/bin/sleep";
    char seconds[] = "60";
    char* argv[] = {program, seconds, nullptr};
    return ::posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

// Tries up to 50 times with 20 ms between, so it gives up after a little over a second. Until exec
// the child still carries the test program's path, hence the check on the name.
std::optional<RuntimeProcess> sampled(pid_t pid) {
    diskcore::RuntimeSampler sampler;
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (const RuntimeProcess& p : sampler.sample().processes) {
            if (p.id.pid == pid && p.executablePath && p.executablePath->ends_with("sleep")) {
                return p;
            }
        }
        ::usleep(20'000);  // until exec has replaced the spawned copy
    }
    return std::nullopt;
}

struct Rig : RuntimeRig {
    RuntimeModel& makeReal() {
        RuntimeServices s = services();
        // Replaces just the signal service; the others stay as the rig supplies them.
        s.sendSignal = [](const RuntimeProcess& p, bool force) { diskcore::RuntimeSampler::sendSignal(p, force); };
        model = std::make_unique<RuntimeModel>(std::move(s));
        return *model;
    }
};

TEST(RuntimeEnding, EndAndForceQuitReachTheProcessAsTermAndKill) {
    for (const auto& [force, expected] : {std::pair{false, SIGTERM}, std::pair{true, SIGKILL}}) {
        Rig rig;
        RuntimeModel& m = rig.makeReal();
        const pid_t pid = spawnSleep();
        ASSERT_GT(pid, 0);
        const auto target = sampled(pid);
        ASSERT_TRUE(target) << "the spawned sleep was not sampled";
        m.terminate(*target, force);
        int status = 0;
        // If no signal arrived, sleep would end by itself after 60 seconds and WIFSIGNALED would
        // fail, so the wait can't hang for good.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), expected);
        EXPECT_FALSE(m.error()) << *m.error();
    }
}

TEST(RuntimeEnding, RefusalsNameTheReasonAndSendNothing) {
    Rig rig;
    RuntimeModel& m = rig.makeReal();
    const pid_t pid = spawnSleep();
    ASSERT_GT(pid, 0);
    auto alive = sampled(pid);
    ASSERT_TRUE(alive);

    RuntimeProcess reused = *alive;
    // Same PID, other start time: the model must treat that as another process.
    reused.id.started += 1'000'000;
    RuntimeProcess init = *alive;
    init.id.pid = 1;
    RuntimeProcess pathless = *alive;
    pathless.executablePath.reset();
    RuntimeProcess system = *alive;
    system.executablePath = "/usr/sbin/sleep";
    struct Case {
        RuntimeProcess process;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {reused, "That PID now belongs to a different process. Nothing was sent."},
        {init, "Only your own non-system processes can be ended from this view."},
        {pathless, "Only your own non-system processes can be ended from this view."},
        {system, "Only your own non-system processes can be ended from this view."},
    };
    for (const Case& c : cases) {
        // Cleared each time, since three cases share one sentence and an old error could pass for
        // a new one.
        m.setError(std::nullopt);
        m.terminate(c.process, true);
        EXPECT_EQ(m.error(), std::optional<std::string>(c.sentence));
    }
    int status = 0;
    // With WNOHANG, 0 means the child is still running.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "nothing reached the process";

    ::kill(pid, SIGKILL);
    // Reaping removes the PID entirely, so the next attempt finds no process to identify.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    m.setError(std::string("earlier"));
    m.terminate(*alive, false);
    EXPECT_EQ(m.error(),
              std::optional<std::string>("The process exited or its identity can no longer be read. Refresh the list."));
}

}  // namespace
}  // namespace zizarer::runtimetest
