// SPDX-License-Identifier: MIT
// Storage counters of real processes: a child that writes and reads a known
// amount, sampled twice; and whose counters the system refuses to show to
// an ordinary account.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/monitoring/RuntimeSampler.h"
#include "support/ChildRun.h"
#include "support/SecondAccount.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

constexpr size_t kMiB = 1024 * 1024;

// A forked child that, on each byte it is sent, writes `chunk` bytes more
// to its file, makes them durable, drops them from the page cache and reads
// the whole file back from the disk, then answers with a byte. It ends when
// its command pipe closes; the destructor closes it and reaps the child.
class StorageChild {
public:
    StorageChild(const std::string& file, size_t chunk) {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char> buffer(chunk, 'z');
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only system calls from here on.
            ::close(commands[1]);
            ::close(answers[0]);
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            char command = 0;
            while (fd >= 0 && ::read(commands[0], &command, 1) == 1) {
                bool done = ::lseek(fd, 0, SEEK_END) >= 0;
                for (size_t written = 0; done && written < chunk;) {
                    const ssize_t n = ::write(fd, buffer.data() + written, chunk - written);
                    done = n > 0;
                    written += done ? static_cast<size_t>(n) : 0;
                }
                done = done && ::fsync(fd) == 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
                for (off_t at = 0; done;) {
                    const ssize_t n = ::pread(fd, buffer.data(), chunk, at);
                    done = n >= 0;
                    if (n <= 0) {
                        break;
                    }
                    at += n;
                }
                const char answer = done ? 'y' : 'n';
                if (::write(answers[1], &answer, 1) != 1) {
                    break;
                }
            }
            ::_exit(0);
        }
        ::close(commands[0]);
        ::close(answers[1]);
        m_commands = commands[1];
        m_answers = answers[0];
    }
    ~StorageChild() {
        if (m_commands >= 0) {
            ::close(m_commands);
        }
        if (m_answers >= 0) {
            ::close(m_answers);
        }
        if (m_pid > 0) {
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t pid() const { return m_pid; }
    // Has it write and read back one chunk more; true when all of it went.
    bool writeAndReadBack() const {
        char answer = 0;
        return m_pid > 0 && ::write(m_commands, "w", 1) == 1 && ::read(m_answers, &answer, 1) == 1 && answer == 'y';
    }

private:
    pid_t m_pid = -1;
    int m_commands = -1;
    int m_answers = -1;
};

const RuntimeProcess* find(const RuntimeSnapshot& snapshot, pid_t pid) {
    for (const auto& process : snapshot.processes) {
        if (process.id.pid == pid) {
            return &process;
        }
    }
    return nullptr;
}

bool kernelKeepsStorageCounters() { return ::access("/proc/self/io", F_OK) == 0; }

}  // namespace

TEST(ProcessStorageCounters, AChildsWritesAndReadsShowWithTheirRates) {
    if (!kernelKeepsStorageCounters()) {
        GTEST_SKIP() << "this kernel keeps no per-process storage counters (/proc/self/io)";
    }
    test::TempDir dir;
    struct statfs where {};
    ASSERT_EQ(::statfs(dir.root().c_str(), &where), 0);
    if (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC) {
        GTEST_SKIP() << "the temporary folder is in memory, where nothing reaches storage";
    }
    const StorageChild child(dir.path("data"), 4 * kMiB);
    ASSERT_GT(child.pid(), 0);
    ASSERT_TRUE(child.writeAndReadBack());

    RuntimeSampler sampler;
    const RuntimeSnapshot first = sampler.sample();
    const RuntimeProcess* before = find(first, child.pid());
    ASSERT_TRUE(before);
    ASSERT_TRUE(before->diskIO);
    EXPECT_FALSE(before->diskIONeedsAdministrator);
    EXPECT_GE(before->diskIO->writtenBytes, 4 * kMiB);
    EXPECT_GE(before->diskIO->readBytes, 4 * kMiB);
    EXPECT_FALSE(before->diskIO->readRate) << "a first sample has no rate";
    EXPECT_FALSE(before->diskIO->writeRate);

    // Four more MiB written, eight read back, between two samples at least
    // the rate window's 0.1 s apart.
    ASSERT_TRUE(child.writeAndReadBack());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const RuntimeSnapshot second = sampler.sample();
    const RuntimeProcess* after = find(second, child.pid());
    ASSERT_TRUE(after);
    ASSERT_TRUE(after->diskIO);
    EXPECT_GE(after->diskIO->writtenBytes - before->diskIO->writtenBytes, 4 * kMiB);
    EXPECT_GE(after->diskIO->readBytes - before->diskIO->readBytes, 8 * kMiB);
    ASSERT_TRUE(after->diskIO->writeRate);
    ASSERT_TRUE(after->diskIO->readRate);
    EXPECT_GT(*after->diskIO->writeRate, 0);
    EXPECT_GT(*after->diskIO->readRate, *after->diskIO->writeRate);

    // The test program itself, a kernel thread's and every other readable
    // process's counters come with the same sample.
    const RuntimeProcess* self = find(second, ::getpid());
    ASSERT_TRUE(self);
    EXPECT_TRUE(self->diskIO);
}

// An ordinary account reads its own counters; those of root's processes
// (this test program, pid 1) are refused and marked. As root the reading
// runs in a child that has become a second account first.
TEST(ProcessStorageCounters, AnotherAccountsCountersNeedAdministratorRights) {
    if (!kernelKeepsStorageCounters()) {
        GTEST_SKIP() << "this kernel keeps no per-process storage counters (/proc/self/io)";
    }
    const pid_t rootProcess = ::geteuid() == 0 ? ::getpid() : 1;
    if (::geteuid() != 0) {
        struct stat init {};
        if (::stat("/proc/1", &init) != 0 || init.st_uid != 0) {
            GTEST_SKIP() << "pid 1 is not root's here, and only root can become another account";
        }
    }
    const auto reading = [rootProcess] {
        const LinuxRuntimeProbe probe;
        std::string out;
        for (const auto& [who, pid] : {std::pair{"own", ::getpid()}, std::pair{"root's", rootProcess}}) {
            const auto raw = probe.readProcess(pid);
            out += std::string(who) + ": ";
            out += !raw ? "unread" : raw->diskIO ? "counters" : raw->diskIORefused ? "refused" : "none";
            out += "; ";
        }
        return out;
    };
    const std::string expected = "own: counters; root's: refused; ";
    if (::geteuid() != 0) {
        EXPECT_EQ(reading(), expected);
        return;
    }
    test::SecondAccount account;
    if (!account.ready()) {
        GTEST_SKIP() << account.whyNot();
    }
    // Changing accounts leaves a process undumpable, and its files under
    // /proc root's, until it starts a program; a program the account starts
    // is dumpable.
    const auto answer =
        test::inChild(reading, [&] { return account.become() && ::prctl(PR_SET_DUMPABLE, 1) == 0; });
    ASSERT_TRUE(answer) << "the child could not become " << account.name();
    EXPECT_EQ(*answer, expected);
}
