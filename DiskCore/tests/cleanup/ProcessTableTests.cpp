// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/Error.h"
#include "support/FakeProcFiles.h"
#include "support/FileHolder.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::FakeProcFiles;
using diskcore::test::TempDir;

namespace {

std::vector<std::string> usesOf(const ProcessTable& table, uid_t uid) {
    std::vector<std::string> lines;
    table.forEachUse(
        uid,
        [&](const ProcessFileUse& use) {
            lines.push_back(std::to_string(use.pid) + " " + use.command + " " + use.path);
            return true;
        },
        CancellationToken());
    return lines;
}

}  // namespace

TEST(LinuxProcessTable, ReadsEveryKindOfUseOfOneUser) {
    FakeProcFiles proc;
    proc.process(12, 1000, "editor");
    proc.link("/proc/12/cwd", "/home/a/project");
    proc.link("/proc/12/root", "/");
    proc.link("/proc/12/exe", "/usr/bin/editor");
    proc.folder("/proc/12/fd", {"0", "1", "5"});
    proc.link("/proc/12/fd/0", "/dev/null");
    proc.link("/proc/12/fd/1", "pipe:[123]");
    proc.link("/proc/12/fd/5", "/home/a/project/notes.txt (deleted)");
    proc.text("/proc/12/maps",
              "55d0-55d1 r--p 00000000 fd:01 42   /usr/bin/editor\n"
              "55d1-55d2 r-xp 00001000 fd:01 42   /usr/bin/editor\n"
              "7f00-7f01 rw-p 00000000 00:00 0 \n"
              "7f01-7f02 r--p 00000000 fd:01 77   /home/a/My Files/lib.so\n"
              "7ffd-7ffe rw-p 00000000 00:00 0    [stack]\n");
    proc.process(30, 2000, "other");  // another user: never read
    proc.link("/proc/30/cwd", "/home/a/project");
    proc.process(7, 1000, "gone");  // ended: status reads, the rest is missing
    proc.identity("/proc/12/exe", 253, 42);

    LinuxProcessTable table(proc, "/proc");
    EXPECT_EQ(usesOf(table, 1000), (std::vector<std::string>{
                                       "12 editor /home/a/project",
                                       "12 editor /",
                                       "12 editor /usr/bin/editor",
                                       "12 editor /dev/null",
                                       "12 editor /home/a/project/notes.txt",
                                       "12 editor /usr/bin/editor",
                                       "12 editor /home/a/My Files/lib.so",
                                   }));

    auto programs = table.executables(std::nullopt, CancellationToken());
    ASSERT_EQ(programs.size(), 3u);
    EXPECT_EQ(programs[0].executable, "gone");  // no readable link: the command name
    EXPECT_EQ(programs[1].executable, "/usr/bin/editor");
    EXPECT_EQ(programs[1].identity, FileObjectID(253, 42)) << "the file the link leads to";
    EXPECT_EQ(programs[0].identity, std::nullopt);
    EXPECT_EQ(programs[2].executable, "other");
    EXPECT_EQ(table.executables(1000, CancellationToken()).size(), 2u);
}

// One variable of a process's environment: exact names only, the first of
// repeated ones, an empty value kept; nothing for a process without one.
TEST(LinuxProcessTable, EnvironmentValueReadsOneVariable) {
    FakeProcFiles proc;
    using namespace std::string_literals;
    proc.process(12, 1000, "sleeper");
    proc.text("/proc/12/environ", "APPIMAGEX=/no\0HOME=/home/a\0APPIMAGE=/home/a/Applications/S.AppImage\0"
                                  "APPIMAGE=/second\0EMPTY=\0TAIL=/last"s);
    proc.process(13, 1000, "closed");
    proc.fail("/proc/13/environ", EACCES);
    proc.process(14, 1000, "odd");
    proc.fail("/proc/14/environ", EIO);
    LinuxProcessTable table(proc, "/proc");
    struct Case {
        int32_t pid;
        const char* name;
        std::optional<std::string> value;
    } cases[] = {
        {12, "APPIMAGE", "/home/a/Applications/S.AppImage"},
        {12, "EMPTY", ""},
        {12, "TAIL", "/last"},
        {12, "APPIMAG", std::nullopt},
        {12, "PATH", std::nullopt},
        {13, "APPIMAGE", std::nullopt},
        {14, "APPIMAGE", std::nullopt},
        {99, "APPIMAGE", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(table.environmentValue(c.pid, c.name), c.value) << c.pid << " " << c.name;
    }
}

// Each use carries what it is by identity: the file its link leads to or the
// device and inode columns of its memory map ("major:minor" in hex, made
// into st_dev's form), and what its path and the folders above it lead to as
// its process sees them: directly for a process with this process's mount
// namespace and root, through /proc/PID/root for any other.
namespace {

using IDs = std::set<FileObjectID>;

// Each use of user 1000 in `proc` as "PID path" with its identities.
std::vector<std::pair<std::string, IDs>> usesOf(const FakeProcFiles& proc) {
    std::vector<std::pair<std::string, IDs>> seen;
    LinuxProcessTable(proc, "/proc")
        .forEachUse(
            1000,
            [&](const ProcessFileUse& use) {
                seen.emplace_back(std::to_string(use.pid) + " " + use.path,
                                  IDs(use.identities.begin(), use.identities.end()));
                return true;
            },
            CancellationToken());
    return seen;
}

}  // namespace

TEST(LinuxProcessTable, UsesCarryTheirIdentitiesAsTheirProcessSeesThem) {
    FakeProcFiles proc;
    proc.identity("/proc/self/ns/mnt", 4, 4026531841);
    proc.identity("/proc/self/root", 8, 2);
    proc.identity("/", 8, 2);
    proc.identity("/srv", 8, 30);
    proc.identity("/srv/orig", 8, 40);
    proc.identity("/srv/orig/app.db", 8, 50);
    proc.identity("/data", 8, 60);  // this view's /data: not the container's

    proc.process(12, 1000, "near");
    proc.identity("/proc/12/ns/mnt", 4, 4026531841);
    proc.identity("/proc/12/root", 8, 2);
    proc.folder("/proc/12/fd", {"3"});
    proc.link("/proc/12/fd/3", "/srv/orig/app.db");
    proc.identity("/proc/12/fd/3", 8, 50);
    proc.text("/proc/12/maps", "7f01-7f02 r--p 00000000 fd:01 77   /srv/orig/lib.so\n");

    proc.process(13, 1000, "boxed");
    proc.identity("/proc/13/ns/mnt", 4, 4026532999);
    proc.identity("/proc/13/root", 8, 900);
    proc.link("/proc/13/cwd", "/data/x");
    proc.identity("/proc/13/cwd", 9, 6);
    proc.identity("/proc/13/root/", 8, 900);
    proc.identity("/proc/13/root/data", 9, 5);
    proc.identity("/proc/13/root/data/x", 9, 6);

    proc.process(14, 1000, "unknown");  // its namespace cannot be read
    proc.link("/proc/14/cwd", "/srv/orig");
    proc.identity("/proc/14/root/srv/orig", 8, 40);

    const auto seen = usesOf(proc);
    const std::vector<std::pair<std::string, IDs>> expected = {
        {"12 /srv/orig/app.db", {{8, 50}, {8, 40}, {8, 30}, {8, 2}}},
        {"12 /srv/orig/lib.so", {{makedev(0xfd, 0x01), 77}, {8, 40}, {8, 30}, {8, 2}}},
        {"13 /data/x", {{9, 6}, {9, 5}, {8, 900}}},
        {"14 /srv/orig", {{8, 40}}},
    };
    EXPECT_EQ(seen, expected);
}

TEST(LinuxProcessTable, PermissionDeniedProcessesArePassedOverOtherFailuresAreNot) {
    FakeProcFiles proc;
    proc.process(5, 1000, "ssh-agent");
    proc.fail("/proc/5/cwd", EACCES);
    proc.fail("/proc/5/root", EACCES);
    proc.fail("/proc/5/exe", EACCES);
    proc.fail("/proc/5/fd", EACCES);
    proc.fail("/proc/5/maps", EACCES);
    proc.process(6, 1000, "shell");
    proc.link("/proc/6/cwd", "/work");
    LinuxProcessTable table(proc, "/proc");
    EXPECT_EQ(usesOf(table, 1000), std::vector<std::string>{"6 shell /work"});

    proc.fail("/proc/6/fd", EIO);
    try {
        usesOf(table, 1000);
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.domain(), "ProcessTable");
    }

    FakeProcFiles unreadable;
    unreadable.fail("/proc", EACCES);
    EXPECT_THROW(usesOf(LinuxProcessTable(unreadable, "/proc"), 1000), EngineError);
}

TEST(LinuxProcessTable, LimitsAndCancellation) {
    FakeProcFiles proc;
    proc.process(9, 1000, "big");
    proc.link("/proc/9/cwd", "/" + std::string(100, 'x'));
    LinuxProcessTable small(proc, "/proc", ProcessTableLimits{15.0, 50});
    EXPECT_THROW(usesOf(small, 1000), EngineError);
    LinuxProcessTable late(proc, "/proc", ProcessTableLimits{-1.0, 1 << 20});
    EXPECT_THROW(usesOf(late, 1000), EngineError);

    CancellationToken cancelled;
    cancelled.cancel();
    LinuxProcessTable table(proc, "/proc");
    EXPECT_THROW(table.forEachUse(
                     1000, [](const ProcessFileUse&) { return true; }, cancelled),
                 CancelledError);
}

// A walk of many processes is read on several threads; what it shows the
// visitor, and where and how it ends, are what one thread would give: every
// use in table order, a failure after the uses before it, the path-text
// limit over the whole walk, a visitor's stop.
TEST(LinuxProcessTable, AWalkReadOnThreadsShowsWhatOneThreadWould) {
    auto machine = [](FakeProcFiles& proc) {
        for (int pid = 100; pid < 400; ++pid) {
            const std::string base = "/proc/" + std::to_string(pid);
            const bool other = pid % 7 == 0;  // another user's: never read
            proc.process(pid, other ? 2000 : 1000, "p" + std::to_string(pid));
            proc.link(base + "/cwd", "/home/a/w" + std::to_string(pid % 13));
            proc.link(base + "/exe", "/usr/bin/tool" + std::to_string(pid % 5));
            proc.folder(base + "/fd", {"0", "3"});
            proc.link(base + "/fd/0", "/dev/null");
            proc.link(base + "/fd/3", "/home/a/w" + std::to_string(pid % 13) + "/f" + std::to_string(pid));
            proc.text(base + "/maps", "55d0-55d1 r--p 00000000 fd:01 " + std::to_string(pid) + "   /usr/lib/l" +
                                          std::to_string(pid % 3) + ".so\n");
        }
    };
    struct Case {
        const char* what;
        std::function<void(FakeProcFiles&)> change;
        size_t maximumBytes;
        size_t stopAfter;  // uses the visitor takes before it stops; 0: all
        size_t lines;      // the uses shown, and the ending
        std::string ending;
    };
    const std::string kUnreadable = "failed: The process table could not be read completely: Input/output error";
    const std::vector<Case> cases = {
        {"every process readable", nullptr, 1 << 20, 0, 1286, "complete"},
        {"a process's descriptors failing midway", [](FakeProcFiles& p) { p.fail("/proc/250/fd", EIO); }, 1 << 20,
         0, 648, kUnreadable},
        {"the first process failing", [](FakeProcFiles& p) { p.fail("/proc/100/maps", EIO); }, 1 << 20, 0, 5,
         kUnreadable},
        {"the path-text limit reached midway", nullptr, 9000, 0, 721,
         "failed: The process table could not be read completely: more path text than the check reads"},
        {"the visitor stopping midway", nullptr, 1 << 20, 301, 302, "complete"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProcFiles proc;
        machine(proc);
        if (c.change) {
            c.change(proc);
        }
        auto walk = [&](size_t parallelFrom) {
            ProcessTableLimits limits;
            limits.maximumBytes = c.maximumBytes;
            limits.parallelFrom = parallelFrom;
            const LinuxProcessTable table(proc, "/proc", limits);
            std::vector<std::string> lines;
            try {
                table.forEachUse(
                    1000,
                    [&](const ProcessFileUse& use) {
                        lines.push_back(std::to_string(use.pid) + " " + use.command + " " + use.path);
                        return c.stopAfter == 0 || lines.size() < c.stopAfter;
                    },
                    CancellationToken());
                lines.push_back("complete");
            } catch (const EngineError& error) {
                lines.push_back("failed: " + error.message());
            }
            return lines;
        };
        const std::vector<std::string> oneThread = walk(std::numeric_limits<size_t>::max());
        EXPECT_EQ(oneThread.size(), c.lines);
        EXPECT_EQ(oneThread.back(), c.ending);
        EXPECT_EQ(walk(2), oneThread);
    }
}

TEST(LinuxProcessTable, SeesAChildHoldingAFileOpen) {
    TempDir dir;
    dir.write("held/data.bin", "content");
    const std::string held = dir.path("held/data.bin");
    std::optional<test::FileHolder> holder(std::in_place, held);
    const pid_t child = holder->pid();

    bool seen = false;
    LinuxProcessTable::shared().forEachUse(
        ::getuid(),
        [&](const ProcessFileUse& use) {
            seen = seen || (use.pid == child && use.path == held);
            return true;
        },
        CancellationToken());
    holder.reset();
    EXPECT_TRUE(seen);

    auto programs = LinuxProcessTable::shared().executables(::getuid(), CancellationToken());
    bool selfListed = false;
    for (const auto& program : programs) {
        selfListed = selfListed || (program.pid == ::getpid() && program.executable.front() == '/');
    }
    EXPECT_TRUE(selfListed);
}

// The " (deleted)" mark is taken off only where the file really is gone: a
// file whose own name ends with it is reported as named. Mapped names are
// read back from the table's escapes ("\012" for a line feed), unless the
// name really holds those four characters.
TEST(LinuxProcessTable, DeletedMarksAndEscapedNamesAreReadExactly) {
    TempDir dir;
    dir.write("x (deleted)", "literal");
    dir.write("gone", "removed later");
    dir.write("line\nfeed.so", std::string(8192, 'a'));
    dir.write("back\\012slash.so", std::string(8192, 'b'));
    dir.write("mapped (deleted)", std::string(8192, 'c'));
    std::vector<int> fds;
    std::vector<std::pair<void*, size_t>> maps;
    for (const char* name : {"x (deleted)", "gone"}) {
        fds.push_back(::open(dir.path(name).c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
    }
    for (const char* name : {"line\nfeed.so", "back\\012slash.so", "mapped (deleted)"}) {
        int fd = ::open(dir.path(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        void* at = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0);
        ASSERT_NE(at, MAP_FAILED);
        ::close(fd);
        maps.emplace_back(at, 8192);
    }
    ASSERT_EQ(::unlink(dir.path("gone").c_str()), 0);

    std::set<std::string> seen;
    LinuxProcessTable::shared().forEachUse(
        ::getuid(),
        [&](const ProcessFileUse& use) {
            if (use.pid == ::getpid() && use.path.rfind(dir.root(), 0) == 0) {
                seen.insert(use.path.substr(dir.root().size() + 1));
            }
            return true;
        },
        CancellationToken());
    for (int fd : fds) {
        ::close(fd);
    }
    for (auto [at, size] : maps) {
        ::munmap(at, size);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"back\\012slash.so", "gone", "line\nfeed.so",
                                           "mapped (deleted)", "x (deleted)"}));
}

// A link whose path is too long for the kernel to write out: a folder is
// known by its own identity and every folder's above it, with no path (and
// one removed meanwhile is passed over); any other file that deep leaves the
// table incomplete.
TEST(LinuxProcessTable, APathTooLongToReadIsFollowedUpByIdentityOrIsIncomplete) {
    FakeProcFiles proc;
    proc.process(12, 1000, "walker");
    proc.folder("/proc/12/fd", {"3", "5"});
    proc.fail("/proc/12/fd/3", ENAMETOOLONG);
    proc.chain("/proc/12/fd/3", {{8, 900}, {8, 800}, {8, 2}});
    proc.fail("/proc/12/fd/5", ENAMETOOLONG);  // removed meanwhile: holds nothing
    proc.chain("/proc/12/fd/5", {});
    const auto seen = usesOf(proc);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, IDs>>{{"12 ", {{8, 900}, {8, 800}, {8, 2}}}}));

    proc.folder("/proc/12/fd", {"3", "4", "5"});
    proc.fail("/proc/12/fd/4", ENAMETOOLONG);  // a file: no chain upwards
    try {
        LinuxProcessTable(proc, "/proc").forEachUse(1000, [](const ProcessFileUse&) { return true; },
                                                    CancellationToken());
        ADD_FAILURE() << "a file too deep to read left the table complete";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.message(), "The process table could not be read completely: a file deeper than its path "
                                   "can be read");
    }
}

// The kernel's own threads share root's uid but hold no file: their tables
// are never read, so root's walk costs what its own processes cost.
TEST(LinuxProcessTable, KernelThreadsArePassedOver) {
    FakeProcFiles proc;
    proc.process(2, 0, "kthreadd");
    proc.text("/proc/2/status", "Name:\tkthreadd\nUmask:\t0000\nState:\tS (sleeping)\nUid:\t0\t0\t0\t0\nKthread:\t1\n");
    proc.link("/proc/2/cwd", "/");
    proc.fail("/proc/2/fd", EIO);  // would make the evidence incomplete if read
    proc.process(40, 0, "daemon");
    proc.text("/proc/40/status", "Name:\tdaemon\nUid:\t0\t0\t0\t0\nKthread:\t0\n");
    proc.link("/proc/40/cwd", "/srv");
    proc.process(41, 0, "older");  // a kernel that does not say: read as before
    proc.link("/proc/41/cwd", "/var");
    LinuxProcessTable table(proc, "/proc");
    EXPECT_EQ(usesOf(table, 0), (std::vector<std::string>{"40 daemon /srv", "41 older /var"}));
}
