// SPDX-License-Identifier: MIT
// The conversation export as a process of its own (archive_smoke): killed
// mid-export, and writing to a full destination.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ConversationFixture.h"
#include "ModelTestSupport.h"
#include "diskcore/process/ProcessRunner.h"
#include "support/PrivateMounts.h"

extern char** environ;

using namespace zizarer;
using namespace zizarer::test;

namespace {

constexpr const char* kFull =
    "status: Export stopped because the destination is full. Free some space there or choose another folder. "
    "Your originals are unchanged.\n";

// A home with two transcripts from 2024, and a folder for the archive.
class ArchiveSmokeTest : public ::testing::Test {
protected:
    ArchiveSmokeTest() {
        home = folder.make("home");
        out = folder.make("out");
        for (const char* id : {"s1", "s2"}) {
            std::string path = folder.write(std::string("home/.claude/projects/-w-p/") + id + ".jsonl",
                                            claudeTranscript(id));
            struct timespec times[2] = {{1'704'196'800, 0}, {1'704'196'800, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }

    std::vector<std::string> arguments(const std::vector<std::string>& extra = {}) const {
        std::vector<std::string> all = {"--home", home, "--to", out + "/C.zip"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }

    // The environment of every run: a private home for the Trash and the
    // settings.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const {
        return {{"HOME", home}, {"XDG_DATA_HOME", folder.path() + "/xdg"}, {"XDG_CONFIG_HOME", folder.path() + "/cfg"}};
    }

    diskcore::ProcessResult runToTheEnd(const std::vector<std::string>& extra = {}) const {
        diskcore::ProcessRequest request;
        request.executable = ZIZARER_ARCHIVE_SMOKE;
        request.arguments = arguments(extra);
        request.environment = environment();
        request.errorStream = diskcore::ErrorStream::capture;
        request.timeLimit = 120;
        return diskcore::ChildProcessRunner::shared().run(request, diskcore::CancellationToken());
    }

    std::vector<std::string> outNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder;
    std::string home;
    std::string out;
};

// Waits until process `pid` (not our child) has ended, at most `seconds`.
bool endsWithin(pid_t pid, int seconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return errno == ESRCH;
    }
    pollfd ready{fd, POLLIN, 0};
    const bool ended = ::poll(&ready, 1, seconds * 1000) == 1;
    ::close(fd);
    return ended;
}

// Whether nobody holds the lock on the file at `path` now.
bool lockIsFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

void age(const std::string& path) {
    const time_t then = ::time(nullptr) - 600;
    struct timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

TEST_F(ArchiveSmokeTest, AKilledExportTakesItsPackerAlongAndTheNextExportRemovesWhatItLeft) {
    for (int signal : {SIGKILL, SIGTERM}) {
        // A packer that says who it is, then works on, deaf to SIGTERM.
        const std::string pidFile = folder.path() + "/packer.pid";
        ::unlink(pidFile.c_str());
        const std::string helper = folder.write(
            "packer.sh", "#!/bin/sh\necho $$ > " + pidFile + ".new\nmv " + pidFile + ".new " + pidFile +
                             "\ntrap '' TERM\nwhile :; do sleep 0.05; done\n");
        ::chmod(helper.c_str(), 0755);

        std::vector<std::string> args = arguments({"--helper", helper});
        std::vector<std::string> env;
        for (char** entry = environ; *entry; ++entry) {
            env.emplace_back(*entry);
        }
        for (const auto& [name, value] : environment()) {
            env.push_back(name + "=" + *value);
        }
        std::vector<char*> argv{const_cast<char*>(ZIZARER_ARCHIVE_SMOKE)};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t smoke = -1;
        ASSERT_EQ(::posix_spawn(&smoke, ZIZARER_ARCHIVE_SMOKE, nullptr, nullptr, argv.data(), envp.data()), 0);

        ASSERT_TRUE(waitUntil([&] { return ::access(pidFile.c_str(), F_OK) == 0; }, 60000));
        pid_t packer = 0;
        std::ifstream(pidFile) >> packer;
        ASSERT_GT(packer, 0);
        ::kill(smoke, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(smoke, &status, 0), smoke);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        const bool ended = endsWithin(packer, 10);
        EXPECT_TRUE(ended) << "the packer outlived the export it belonged to (signal " << signal << ")";
        if (!ended) {
            ::kill(packer, SIGKILL);
        }

        // What the killed export left: its staging folder.
        std::vector<std::string> left = outNames();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].starts_with(".zizarer-export-")) << left[0];
        // The packer's own children (its last `sleep`) still hold the log
        // open, and with it the lock that tells a running export, until
        // they end; the next export rightly leaves a locked folder alone.
        EXPECT_TRUE(waitUntil([&] { return lockIsFree(out + "/" + left[0] + "/helper.log"); }, 30000))
            << "a child of the packer kept the staging log locked";
        age(out + "/" + left[0] + "/helper.log");
        age(out + "/" + left[0]);

        diskcore::ProcessResult next = runToTheEnd();
        EXPECT_EQ(next.status, 0) << next.output << next.errorOutput;
        EXPECT_EQ(outNames(), std::vector<std::string>{"C.zip"});
        ::unlink((out + "/C.zip").c_str());
    }
}

TEST_F(ArchiveSmokeTest, AFullDestinationIsSaidToBeFull) {
    // One block left (the packer's log takes it, the archive finds none),
    // and none at all (not even the log gets a line).
    for (size_t room : {size_t(4096), size_t(0)}) {
        auto result = diskcore::test::inPrivateMountNamespace([&] {
            diskcore::test::mountTmpfs(out);
            diskcore::test::fillUp(out, room);
            diskcore::ProcessResult run = runToTheEnd();
            std::string names;
            for (const std::string& name : outNames()) {
                names += name + " ";
            }
            return "status " + std::to_string(run.status) + ", left: " + names + "\n" + run.output;
        });
        if (!result) {
            GTEST_SKIP() << "no private mount namespace here";
        }
        EXPECT_TRUE(result->starts_with("status 1, left: filler \n")) << *result;
        EXPECT_TRUE(result->ends_with(kFull)) << room << ": " << *result;
    }
}
