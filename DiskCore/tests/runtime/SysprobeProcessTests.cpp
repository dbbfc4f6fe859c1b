// SPDX-License-Identifier: MIT
// sysprobe's process commands, run as a program: JSON out, refusals as a
// sentence with exit 1, bad arguments exit 2.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/SysprobeRun.h"

// Runs sysprobe as a separate program and judges it by exit status, output and error text. The
// first test parses the JSON of the listing commands and looks for this test process among the
// results. The second starts a child of its own and takes it through refusal, kill, zombie and
// reaped states in that order, each step relying on the state the one before it left.
extern char** environ;

using namespace diskcore;

namespace {

ProcessResult sysprobe(std::vector<std::string> arguments) {
    return test::runSysprobe(std::move(arguments));
}

}  // namespace

TEST(SysprobeProcesses, PrintsSnapshotsGroupsAndRates) {
    // Rates need two readings, so two samples are taken 0.2 s apart.
    const auto processes = sysprobe({"processes", "--samples", "2", "--interval", "0.2"});
    ASSERT_EQ(processes.status, 0) << processes.errorOutput;
    const auto snapshot = nlohmann::json::parse(processes.output);
    bool sawParent = false;
    for (const auto& process : snapshot.at("processes")) {
        // The test process waits for sysprobe to finish, so it is alive at both samples and must
        // be listed.
        if (process.at("pid") == ::getpid()) {
            sawParent = true;
            EXPECT_TRUE(process.contains("cpuPercent"));
            EXPECT_TRUE(process.contains("residentBytes"));
            // Its own storage counters, with rates at the second sample.
            if (::access("/proc/self/io", F_OK) == 0) {
                ASSERT_TRUE(process.contains("diskIO")) << process.dump();
                for (const char* key : {"readBytes", "writtenBytes", "readRate", "writeRate"}) {
                    EXPECT_TRUE(process.at("diskIO").contains(key)) << key;
                }
            }
        }
        // Root reads every process's counters; anyone else is refused
        // root's.
        if (process.at("uid") == 0 && ::geteuid() != 0 && process.contains("diskIO")) {
            EXPECT_EQ(process.at("diskIO").at("unavailable"), "needsAdministrator") << process.dump();
        }
    }
    EXPECT_TRUE(sawParent);
    EXPECT_TRUE(snapshot.contains("cpuPercent"));
    EXPECT_EQ(snapshot.at("diskIO").at("attribution"), "Aggregate observed physical-driver I/O");

    const auto groups = sysprobe({"groups", "--samples", "1"});
    ASSERT_EQ(groups.status, 0) << groups.errorOutput;
    const auto grouped = nlohmann::json::parse(groups.output);
    EXPECT_TRUE(grouped.contains("Processes") && grouped.contains("Parent groups") && grouped.contains("Applications"));

    const auto io = sysprobe({"io", "--samples", "1"});
    ASSERT_EQ(io.status, 0) << io.errorOutput;
    // With a single sample there is nothing to subtract from, so the rate carries its reason
    // instead of a number.
    EXPECT_EQ(nlohmann::json::parse(io.output).at("rates").at("read").at("unavailable"), "Waiting for two samples");
}

TEST(SysprobeProcesses, SignalsAndRefusals) {
    pid_t child = -1;
    // The argv array takes pointers to non-const char, so the words are kept in writable arrays,
    // not passed as literals.
    char sleepName[] = "sleep";
    char seconds[] = "1000";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    std::optional<RawProcess> raw;
    // Polls every 10 ms, for about 10 s at most, until the child can be read under the name
    // "sleep".
    for (int i = 0; i < 1000 && !(raw && raw->name == "sleep"); ++i) {
        ::usleep(10000);
        raw = LinuxRuntimeProbe::shared().readProcess(child);
    }
    ASSERT_TRUE(raw);
    const std::string pid = std::to_string(child);
    const std::string started = std::to_string(raw->identity.started);

    // The PID is right but the start time is off by one, so it counts as another process. The
    // child must survive this, as the next step kills it.
    const auto changed = sysprobe({"signal", "--pid", pid, "--started", std::to_string(raw->identity.started + 1)});
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.errorOutput, "That PID now belongs to a different process. Nothing was sent.\n");

    const auto sent = sysprobe({"signal", "--pid", pid, "--started", started, "--force"});
    EXPECT_EQ(sent.status, 0) << sent.errorOutput;
    // Killed and not reaped yet: a zombie has exited, and says so.
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child unreaped. The PID therefore still exists as
    // a zombie for the next command, and waitpid can still collect the status.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    const auto zombie = sysprobe({"signal", "--pid", pid, "--started", started});
    EXPECT_EQ(zombie.status, 1);
    EXPECT_EQ(zombie.errorOutput, "The process exited or its identity can no longer be read. Refresh the list.\n");
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Shows that --force was delivered as SIGKILL.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const auto gone = sysprobe({"signal", "--pid", pid, "--started", started});
    EXPECT_EQ(gone.status, 1);
    EXPECT_EQ(gone.errorOutput, "The process exited or its identity can no longer be read. Refresh the list.\n");

    // Each row breaks one rule: a missing, negative, zero, repeated or non-numeric argument, an
    // option of another command, or an option without its value. The child is already reaped, yet
    // the signal rows expect 2 and not 1, so arguments are checked before the process is looked
    // up.
    const std::vector<std::vector<std::string>> bad = {
        {"signal", "--pid", pid},
        {"signal", "--pid", "-3", "--started", "1"},
        {"signal", "--pid", pid, "--started", "-1"},
        {"processes", "--samples", "0"},
        {"processes", "--samples", "2", "--samples", "3"},
        {"processes", "--interval", "nan"},
        {"groups", "--force"},
        {"io", "--samples"},
    };
    for (const auto& arguments : bad) {
        SCOPED_TRACE(arguments.back());
        const auto result = sysprobe(arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.output.empty());
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(result.errorOutput.rfind("sysprobe: ", 0), 0u) << result.errorOutput;
    }
}
