// SPDX-License-Identifier: MIT
// Real children sampled and signalled: a sleep, a spinner and one that
// ignores SIGTERM; refusals for other users, reaped and changed processes.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/monitoring/RuntimeSampler.h"
#include "runtime/FakeRuntimeProbe.h"

// Checks the real path from sampling a process to ending it, and above all the cases where no
// signal may be sent. Children are started, sampled through the system's own probe and signalled,
// and the way they end is read back by waiting for them. Where a process has to change between the
// sample and the signal, a fake probe supplies the second reading while the signal still goes to
// the real pid. A signal is sent only after the sampled record, and then the record read again,
// have passed their checks. Tests that need a second user are skipped without root.
extern char** environ;

using namespace diskcore;

namespace {

// A child process, killed and reaped at the end unless the test reaped it.
class Child {
public:
    // The arguments are taken by value because argv only points into these strings; they have to
    // stay alive until the spawn call returns.
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (auto& argument : arguments) {
            argv.push_back(argument.data());
        }
        // The argument list of a spawned program must end with a null pointer.
        argv.push_back(nullptr);
        // The spawn function returns an error number instead of setting errno. On failure the pid
        // is put back to -1, which the tests check for before using it.
        if (::posix_spawnp(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
    }
    ~Child() {
        // Both conditions matter. A pid of -1 would make kill address every process the user may
        // signal, and a pid that has been reaped may already belong to someone else. SIGKILL is
        // used because one of the children ignores SIGTERM, and the wait that follows leaves no
        // zombie behind.
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // The signal that ended the child (after waiting for it), or 0.
    int endingSignal() {
        // Blocks until the child ends, so call it only once something is bound to end it. A result
        // of 0 covers both a normal exit and a failed wait.
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) {
            return 0;
        }
        // From here on the pid is free for reuse, so the destructor must leave it alone.
        m_reaped = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // Whether it is still running after `milliseconds`.
    bool stillRunningAfter(int milliseconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        int status = 0;
        // With WNOHANG the call returns 0 while the child runs. If the child has ended, the same
        // call reaps it, which is why the flag has to be set here as well.
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_reaped = true;
        }
        return done == 0;
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

// The pointer leads into the snapshot, so it is valid only as long as that snapshot lives
// unchanged; null means the pid is not listed.
const RuntimeProcess* find(const RuntimeSnapshot& snapshot, pid_t pid) {
    for (const auto& process : snapshot.processes) {
        if (process.id.pid == pid) {
            return &process;
        }
    }
    return nullptr;
}

// The process as the machine reads it now.
RuntimeProcess current(pid_t pid) {
    const auto raw = LinuxRuntimeProbe::shared().readProcess(pid);
    // Reports a failed read but does not stop the test; the caller then gets an empty record.
    EXPECT_TRUE(raw) << pid;
    return raw ? runtimeProcess(*raw) : RuntimeProcess{};
}

// Returns why a signal was refused. If nothing is thrown the signal did go out, which is recorded
// as a failure; the value returned then is a kind that no caller here expects.
RuntimeActionError::Kind refusal(const RuntimeProcess& process, bool force,
                                 const RuntimeProbe& probe = LinuxRuntimeProbe::shared()) {
    try {
        RuntimeSampler::sendSignal(process, force, probe);
    } catch (const RuntimeActionError& error) {
        EXPECT_EQ(error.domain(), "RuntimeActionError");
        EXPECT_EQ(error.code(), static_cast<int>(error.kind()));
        return error.kind();
    }
    ADD_FAILURE() << "the signal was sent";
    return RuntimeActionError::Kind::signalFailed;
}

// A new child carries another name until it has switched to its program, so sampling straight
// after the spawn could see the wrong one. Gives up silently after 1000 rounds of 10 ms, about 10
// s, and leaves it to the checks that follow to fail.
void waitUntilRunning(pid_t pid, const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
        const auto raw = LinuxRuntimeProbe::shared().readProcess(pid);
        if (raw && raw->name == name) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

TEST(RuntimeSignal, SamplesShowChildrenAndSignalsEndThem) {
    Child sleeper({"sleep", "1000"});
    Child spinner({"sh", "-c", "while :; do :; done"});
    // An ignored signal stays ignored across exec, so the sleep that replaces the shell ignores
    // SIGTERM too. Seeing the name "sleep" therefore also proves that the trap was already in
    // place.
    Child stubborn({"sh", "-c", "trap '' TERM; exec sleep 1001"});
    ASSERT_GT(sleeper.pid(), 0);
    ASSERT_GT(spinner.pid(), 0);
    ASSERT_GT(stubborn.pid(), 0);
    waitUntilRunning(sleeper.pid(), "sleep");
    waitUntilRunning(stubborn.pid(), "sleep");

    RuntimeSampler sampler;
    const RuntimeSnapshot first = sampler.sample();
    // The pause must lie inside the sampler's window of 0.1 to 30 s, or the second sample would
    // have no CPU figures.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const RuntimeSnapshot second = sampler.sample();

    for (const auto* snapshot : {&first, &second}) {
        for (pid_t pid : {sleeper.pid(), stubborn.pid()}) {
            const RuntimeProcess* process = find(*snapshot, pid);
            ASSERT_TRUE(process) << pid;
            EXPECT_EQ(process->parentPID, ::getpid());
            EXPECT_EQ(process->uid, ::geteuid());
            EXPECT_EQ(process->name, "sleep");
            // Expects the sleep found through PATH to be this very file; a system that resolves it
            // to another path fails here.
            EXPECT_EQ(process->executablePath, "/usr/bin/sleep");
            EXPECT_GT(process->residentBytes.value_or(0), 0u);
            // Compares addresses to tell the two samples apart: only the second has an earlier
            // reading to measure against.
            EXPECT_EQ(process->cpuPercent.has_value(), snapshot == &second);
            EXPECT_TRUE(process->mayTerminate());
        }
    }
    const RuntimeProcess* spinning = find(second, spinner.pid());
    // Stops here if the spinner is missing, because the pointer is dereferenced now and again at
    // the end.
    ASSERT_TRUE(spinning);
    EXPECT_GT(spinning->cpuPercent.value_or(0), 1.0);  // a loaded machine gives it little
    EXPECT_TRUE(first.memory && first.memory->physicalBytes > 0);
    EXPECT_GT(first.logicalCoreCount, 0);
    EXPECT_TRUE(second.cpuPercent);
    EXPECT_FALSE(find(second, 0));

    // The flag chooses between asking and forcing: false sends SIGTERM and true sends SIGKILL, as
    // the ending signals below confirm.
    RuntimeSampler::sendSignal(*find(second, sleeper.pid()), false);
    EXPECT_EQ(sleeper.endingSignal(), SIGTERM);

    RuntimeSampler::sendSignal(*find(second, stubborn.pid()), false);
    // Shows that the polite signal went out without an error and yet had no effect, which is the
    // case the forced one exists for.
    EXPECT_TRUE(stubborn.stillRunningAfter(200));
    RuntimeSampler::sendSignal(*find(second, stubborn.pid()), true);
    EXPECT_EQ(stubborn.endingSignal(), SIGKILL);

    RuntimeSampler::sendSignal(*spinning, true);
    EXPECT_EQ(spinner.endingSignal(), SIGKILL);

    // Reaped: the pid is gone.
    EXPECT_EQ(refusal(*find(second, sleeper.pid()), false), RuntimeActionError::Kind::unavailable);
}

TEST(RuntimeSignal, AnExitedChildIsUnavailable) {
    Child quick({"sh", "-c", "exit 0"});
    ASSERT_GT(quick.pid(), 0);
    // The child may already have exited when it is read, and a record without a path would be
    // refused as protected. Filling in the path lets the check get as far as reading the process
    // again.
    RuntimeProcess record = current(quick.pid());
    record.executablePath = "/usr/bin/sh";  // as sampled while it ran
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Ended but not reaped: a zombie is not signalled as if it ran.
    EXPECT_EQ(refusal(record, false), RuntimeActionError::Kind::unavailable);
    // The child ended by itself, so there is no signal to report. This call also reaps it, so the
    // next refusal concerns a pid that is gone and no longer a zombie.
    EXPECT_EQ(quick.endingSignal(), 0);
    EXPECT_EQ(refusal(record, false), RuntimeActionError::Kind::unavailable);
}

TEST(RuntimeSignal, ChangedIdentityAndProtectedAfterTheReRead) {
    Child sleeper({"sleep", "1000"});
    ASSERT_GT(sleeper.pid(), 0);
    waitUntilRunning(sleeper.pid(), "sleep");
    const RuntimeProcess sampled = current(sleeper.pid());
    ASSERT_TRUE(sampled.mayTerminate());

    struct Case {
        const char* what;
        // Left empty in the last case, where the fake probe gets no record at all and so behaves
        // as if the process had gone.
        std::function<void(RawProcess&)> change;
        RuntimeActionError::Kind kind;
    };
    // Identity is judged before protection: a changed user would also make the process one that
    // may not be ended, yet the answer is that the identity changed. Protection is then judged
    // again on the fresh reading, so a path that has become a system one, or can no longer be
    // read, still stops the signal.
    const std::vector<Case> cases = {
        {"a later process got the pid", [](RawProcess& raw) { raw.identity.started += 1; },
         RuntimeActionError::Kind::changedIdentity},
        {"another user", [](RawProcess& raw) { raw.uid += 1; }, RuntimeActionError::Kind::changedIdentity},
        {"now a system executable", [](RawProcess& raw) { raw.path = "/usr/libexec/agent"; },
         RuntimeActionError::Kind::protectedProcess},
        {"path no longer readable", [](RawProcess& raw) { raw.path.reset(); },
         RuntimeActionError::Kind::protectedProcess},
        {"gone while re-read", nullptr, RuntimeActionError::Kind::unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeRuntimeProbe probe;
        if (c.change) {
            // Read afresh for each case, so that one change does not carry over into the next.
            RawProcess raw = *LinuxRuntimeProbe::shared().readProcess(sleeper.pid());
            c.change(raw);
            probe.processes[sleeper.pid()] = raw;
        }
        EXPECT_EQ(refusal(sampled, true, probe), c.kind);
        // The child has to outlive every refusal, because the next case and the final signal use
        // it again.
        EXPECT_TRUE(sleeper.stillRunningAfter(0));
    }
    // The other fields are not compared: a new name or parent still signals.
    test::FakeRuntimeProbe probe;
    RawProcess raw = *LinuxRuntimeProbe::shared().readProcess(sleeper.pid());
    raw.name = "renamed";
    raw.parentPID = 1;
    probe.processes[sleeper.pid()] = raw;
    // The fake probe only answers the second reading; the signal itself reaches the real child, as
    // the next line shows.
    RuntimeSampler::sendSignal(sampled, false, probe);
    EXPECT_EQ(sleeper.endingSignal(), SIGTERM);
}

TEST(RuntimeSignal, AnotherUsersProcessIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a process as another user needs root";
    }
    // The helper changes the user and then becomes sleep under the same pid. Waiting for the name
    // "sleep" thus also means that the user has already been changed.
    Child other({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "1000"});
    ASSERT_GT(other.pid(), 0);
    waitUntilRunning(other.pid(), "sleep");
    const RuntimeProcess process = current(other.pid());
    EXPECT_EQ(process.uid, 65534u);
    EXPECT_FALSE(process.mayTerminate());
    // Asking with force makes no difference to who may be ended.
    EXPECT_EQ(refusal(process, true), RuntimeActionError::Kind::protectedProcess);
    EXPECT_TRUE(other.stillRunningAfter(100));
}

namespace {

// The effective uid of a live process as its `status` gives it, or nothing.
std::optional<uint32_t> statusUID(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    std::stringstream text;
    text << file.rdbuf();
    // The stream still reports whether the file could be opened, so a process that has gone gives
    // nothing instead of a parse of empty text.
    return file ? LinuxRuntimeProbe::parseEffectiveUID(text.str()) : std::nullopt;
}

}  // namespace

TEST(RuntimeSignal, OwnersAreTheEffectiveUsers) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a process with another effective user needs root";
    }
    // Real user root, effective user nobody: the kernel makes it
    // non-dumpable, so its files under /proc belong to root, not to nobody.
    Child mixed({"setpriv", "--ruid=0", "--euid=65534", "sleep", "1000"});
    Child plain({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sleep", "1001"});
    ASSERT_GT(mixed.pid(), 0);
    ASSERT_GT(plain.pid(), 0);
    waitUntilRunning(mixed.pid(), "sleep");
    waitUntilRunning(plain.pid(), "sleep");
    EXPECT_EQ(current(mixed.pid()).uid, 65534u);
    EXPECT_EQ(current(plain.pid()).uid, 65534u);
    // The test itself runs as root here, because it would have been skipped otherwise.
    EXPECT_EQ(current(::getpid()).uid, 0u);

    // Every process of the machine (kernel threads and zombies too) as
    // `status` gives it, wherever two reads of it around the probe's agree.
    const auto& probe = LinuxRuntimeProbe::shared();
    int compared = 0;
    for (const int32_t pid : probe.processIDs()) {
        const auto before = statusUID(pid);
        const auto raw = probe.readProcess(pid);
        // Processes can exit or change user while the loop runs. A pid is compared only if the
        // readings before and after the probe's own agree, so such a change does not look like an
        // error.
        if (raw && before && before == statusUID(pid)) {
            EXPECT_EQ(raw->uid, *before) << pid;
            ++compared;
        }
    }
    // Guards against a loop that compared nothing: the two children and the test itself already
    // make three.
    EXPECT_GT(compared, 2);
}

TEST(RuntimeSignal, WhoMayBeEnded) {
    RuntimeProcess base;
    base.id = {999999, 1};
    base.uid = ::getuid();
    base.executablePath = "/home/me/bin/tool";
    // The unchanged record must be allowed, so that each refusal below can only come from the one
    // thing its case changes.
    ASSERT_TRUE(base.mayTerminate());
    struct Case {
        const char* what;
        std::function<void(RuntimeProcess&)> change;
        bool allowed;
    };
    // Folders are matched from the start of the path and by exact case, so /usr/local/sbin and
    // /system stay open. Program names are matched whole: pipewire is protected, pipewire-pulse is
    // not. Pids 0 and 1 are refused, and 2 is the first that may pass.
    const std::vector<Case> cases = {
        {"pid 1", [](RuntimeProcess& p) { p.id.pid = 1; }, false},
        {"pid 0", [](RuntimeProcess& p) { p.id.pid = 0; }, false},
        {"this program", [](RuntimeProcess& p) { p.id.pid = ::getpid(); }, false},
        {"another user", [](RuntimeProcess& p) { p.uid += 1; }, false},
        {"no executable", [](RuntimeProcess& p) { p.executablePath.reset(); }, false},
        {"/usr/sbin/", [](RuntimeProcess& p) { p.executablePath = "/usr/sbin/cron"; }, false},
        {"/usr/libexec/", [](RuntimeProcess& p) { p.executablePath = "/usr/libexec/x"; }, false},
        {"/System/", [](RuntimeProcess& p) { p.executablePath = "/System/x"; }, false},
        {"/usr/lib/systemd/", [](RuntimeProcess& p) { p.executablePath = "/usr/lib/systemd/systemd"; }, false},
        {"/lib/systemd/", [](RuntimeProcess& p) { p.executablePath = "/lib/systemd/systemd-udevd"; }, false},
        {"Xorg", [](RuntimeProcess& p) { p.executablePath = "/usr/lib/xorg/Xorg"; }, false},
        {"gnome-shell", [](RuntimeProcess& p) { p.executablePath = "/usr/bin/gnome-shell"; }, false},
        {"pipewire", [](RuntimeProcess& p) { p.executablePath = "/usr/bin/pipewire"; }, false},
        {"dbus-broker", [](RuntimeProcess& p) { p.executablePath = "/usr/bin/dbus-broker"; }, false},
        {"/usr/local/sbin is not protected", [](RuntimeProcess& p) { p.executablePath = "/usr/local/sbin/x"; },
         true},
        {"lower-case /system is not protected", [](RuntimeProcess& p) { p.executablePath = "/system/x"; }, true},
        {"a name that only begins like one", [](RuntimeProcess& p) { p.executablePath = "/usr/bin/pipewire-pulse"; },
         true},
        {"pid 2", [](RuntimeProcess& p) { p.id.pid = 2; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeProcess process = base;
        c.change(process);
        EXPECT_EQ(process.mayTerminate(), c.allowed);
        // Judged for a whole list with the pid and user read once.
        EXPECT_EQ(process.mayTerminate(::getpid(), ::getuid()), c.allowed);
    }
    // Refused before anything is read.
    test::FakeRuntimeProbe empty;
    // The probe holds no process, so a read would end in "unavailable". Getting "protected" shows
    // that the check on the record comes first.
    RuntimeProcess system = base;
    system.id.pid = 1;
    EXPECT_EQ(refusal(system, false, empty), RuntimeActionError::Kind::protectedProcess);
}

TEST(RuntimeSignal, Sentences) {
    using Kind = RuntimeActionError::Kind;
    // The text after the colon is the system's wording for the error number, so this kind needs
    // one; the other three are built without it.
    EXPECT_EQ(RuntimeActionError(Kind::signalFailed, EPERM).message(),
              "Could not signal the process: Operation not permitted.");
    EXPECT_EQ(RuntimeActionError(Kind::signalFailed, EPERM).errorNumber(), EPERM);
    EXPECT_EQ(RuntimeActionError(Kind::unavailable).message(),
              "The process exited or its identity can no longer be read. Refresh the list.");
    EXPECT_EQ(RuntimeActionError(Kind::changedIdentity).message(),
              "That PID now belongs to a different process. Nothing was sent.");
    EXPECT_EQ(RuntimeActionError(Kind::protectedProcess).message(),
              "Only your own non-system processes can be ended from this view.");
}
