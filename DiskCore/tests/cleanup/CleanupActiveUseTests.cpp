// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/foundation/Error.h"
#include "support/ErrorMessage.h"
#include "support/FakeProcessSources.h"
#include "support/FileHolder.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::FakeRunner;
using diskcore::test::FakeTable;
using diskcore::test::TempDir;

namespace {

const std::string kIncomplete =
    "The current-use check could not finish completely. Nothing was approved for cleanup; keep "
    "these items and "
    "try again.";

std::string check(const std::vector<std::string>& paths, const FakeTable& table,
                  const FakeRunner& runner, const std::string& home = "/home/nobody") {
    CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp"};
    return test::errorMessage(
        [&] { CleanupActiveUse::validate(paths, home, CancellationToken(), sources); });
}

}  // namespace

TEST(CleanupActiveUse, OpenFilesFoldersAndMapsRefuseTheFirstPath) {
    FakeTable table;
    FakeRunner runner;
    table.uses = {{10, "bash", "/"},
                  {10, "bash", "/data/projects-old/file"},
                  {20, "vim", "/data/b/c.txt"},
                  {30, "node", "/data/a/lib.so"}};
    EXPECT_EQ(check({"/data/a", "/data/b"}, table, runner),
              "a is in use by node (PID 30). Quit that process before cleanup.");
    EXPECT_EQ(check({"/data/b", "/data/a"}, table, runner),
              "b is in use by vim (PID 20). Quit that process before cleanup.");
    EXPECT_EQ(check({"/data/b/c.txt"}, table, runner),
              "c.txt is in use by vim (PID 20). Quit that process before cleanup.");
    EXPECT_EQ(check({"/data/projects"}, table, runner), "");  // a sibling with a longer name
    table.uses = {{0, "", "/data/x"}};
    EXPECT_EQ(check({"/data/"}, table, runner),
              "data is in use by a running process (PID 0). Quit that process before cleanup.");
    EXPECT_TRUE(runner.requests.empty());
}

TEST(CleanupActiveUse, TheTableIsReadEvenForNoPaths) {
    FakeTable table;
    FakeRunner runner;
    EXPECT_EQ(check({}, table, runner), "");
    EXPECT_EQ(table.walks, 1);
    table.broken = true;
    EXPECT_EQ(check({}, table, runner), kIncomplete);
    CancellationToken cancelled;
    cancelled.cancel();
    CleanupActiveUse::Sources sources{table, runner, 1000, "/tmp"};
    EXPECT_THROW(CleanupActiveUse::validate({"/x"}, "/home/x", cancelled, sources), CancelledError);
}

TEST(CleanupActiveUse, OwningToolsOfToolData) {
    FakeTable table;
    FakeRunner runner;
    const std::vector<std::string> data{"/home/a/projects", "/home/a/.marrowby/store/index"};
    EXPECT_EQ(check(data, table, runner),
              "The owning tool\u2019s process state is unavailable. Keep its data and try again.");
    table.programs = {{1, "/sbin/init"}, {44, "/opt/tools/marrowby"}};
    EXPECT_EQ(check(data, table, runner),
              "Quit Marrowby\u2019s owning tool (PID 44) before cleanup, even when its data files "
              "are currently "
              "closed.");
    table.programs = {{1, "/sbin/init"}};
    EXPECT_EQ(check(data, table, runner), "");
    table.broken = true;
    table.uses.clear();
    EXPECT_EQ(check(data, table, runner), kIncomplete);
}

TEST(CleanupActiveUse, NpxEntriesAskPsForCommandLines) {
    TempDir dir;
    const std::string entry = "home/.npm/_npx/0a1b";
    dir.write(entry + "/package.json", R"({"dependencies": {"cowsay": "1"}})");
    dir.write(entry + "/node_modules/cowsay/package.json", R"({"version": "1.0.0"})");
    FakeTable table;
    FakeRunner runner;
    runner.result.output = "812 npx cowsay moo\n";
    const std::string home = dir.path("home");
    EXPECT_EQ(check({dir.path(entry + "/node_modules")}, table, runner, home),
              "Entry 0a1b may support a running npx tool (PID 812). Quit that tool before cleanup; "
              "other versions "
              "with the same CLI are kept too.");
    ASSERT_EQ(runner.requests.size(), 1u);
    EXPECT_EQ(runner.requests[0].executable, "/bin/ps");
    EXPECT_EQ(runner.requests[0].arguments,
              (std::vector<std::string>{"-ww", "-U", "1000", "-o", "pid=,command="}));
    EXPECT_EQ(runner.requests[0].timeLimit, 15.0);

    runner.result.output = "1 /sbin/init\n";
    EXPECT_EQ(check({home}, table, runner, home), "");
    runner.result.status = 1;
    EXPECT_EQ(check({home}, table, runner, home), kIncomplete);
    runner.result.status = 0;
    runner.result.timedOut = true;
    EXPECT_EQ(check({home}, table, runner, home), kIncomplete);
    runner.result.timedOut = false;
    runner.result.outputTruncated = true;
    EXPECT_EQ(check({home}, table, runner, home), kIncomplete);
    runner.requests.clear();
    EXPECT_EQ(check({dir.path("elsewhere")}, table, runner, home), "");
    EXPECT_TRUE(runner.requests.empty());  // no npx entry touched: ps never runs
}

TEST(CleanupActiveUse, RealChildHoldingAFileOpenIsReported) {
    TempDir dir;
    dir.write("staged/sub/held.log", "x");
    const std::string held = dir.path("staged/sub/held.log");
    std::optional<test::FileHolder> holder(std::in_place, held);
    const pid_t child = holder->pid();
    const std::string message = test::errorMessage([&] {
        CleanupActiveUse::validate({dir.path("staged")}, dir.path("home"), CancellationToken());
    });
    holder.reset();
    EXPECT_EQ(message.rfind("staged is in use by ", 0), 0u) << message;
    EXPECT_NE(message.find("(PID " + std::to_string(child) + ")"), std::string::npos) << message;

    EXPECT_EQ(test::errorMessage([&] {
                  CleanupActiveUse::validate({dir.path("staged")}, dir.path("home"),
                                             CancellationToken());
              }),
              "");
}

// A bind mount gives every file of a folder a second name. A process holds
// orig/app.db open and maps orig/lib.so; through alias, a bind mount of
// orig, the file, the mapped file and the folder are all in use, found by
// device and inode; a file nobody uses is not. The check runs inside the
// namespace that has the mount, so the process using the files is its own.
TEST(CleanupActiveUse, AFileUsedUnderAnotherNameIsInUse) {
    TempDir dir;
    dir.write("orig/app.db", "records");
    dir.write("orig/lib.so", std::string(8192, 'l'));
    dir.write("orig/idle.txt", "unused");
    ASSERT_EQ(::mkdir(dir.path("alias").c_str(), 0755), 0);
    const std::optional<std::string> seen = test::inPrivateMountNamespace([&] {
        test::bindMount(dir.path("orig"), dir.path("alias"));
        const int held = ::open(dir.path("orig/app.db").c_str(), O_RDONLY | O_CLOEXEC);
        const int library = ::open(dir.path("orig/lib.so").c_str(), O_RDONLY | O_CLOEXEC);
        void* mapped = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, library, 0);
        ::close(library);
        if (held < 0 || mapped == MAP_FAILED) {
            return std::string("failed: the files could not be opened");
        }
        const std::string self = "(PID " + std::to_string(::getpid()) + ")";
        std::string lines;
        for (const char* name : {"alias/app.db", "alias/lib.so", "alias", "alias/idle.txt"}) {
            std::string message = test::errorMessage([&] {
                CleanupActiveUse::validate({dir.path(name)}, dir.path("home"), CancellationToken());
            });
            if (message.find(self) != std::string::npos) {
                message = message.substr(0, message.find(" is in use by ")) +
                          " is in use by this process";
            }
            lines += std::string(name) + ": " + message + "\n";
        }
        ::munmap(mapped, 8192);
        ::close(held);
        return lines;
    });
    if (!seen) {
        GTEST_SKIP() << "this machine allows no mount namespace of our own";
    }
    EXPECT_EQ(*seen,
              "alias/app.db: app.db is in use by this process\n"
              "alias/lib.so: lib.so is in use by this process\n"
              "alias: alias is in use by this process\n"
              "alias/idle.txt: \n");
}

namespace {

// A chain of folders with 200-character names below `top`, made relative
// to each other so that the length is no limit, until the deepest one's path
// is longer than a path may be. Holds each folder open; the deepest is
// `deepest()`. The destructor removes the chain.
class PastPathMax {
public:
    explicit PastPathMax(const std::string& top) {
        m_folders.push_back(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (size_t length = top.size(); m_folders.back() >= 0 && length <= PATH_MAX;
             length += kName.size() + 1) {
            ::mkdirat(m_folders.back(), kName.c_str(), 0755);
            m_folders.push_back(::openat(m_folders.back(), kName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }
    ~PastPathMax() {
        for (size_t level = m_folders.size(); level-- > 1;) {
            ::close(m_folders[level]);
            ::unlinkat(m_folders[level - 1], kName.c_str(), AT_REMOVEDIR);
        }
        ::close(m_folders.front());
    }
    int deepest() const { return m_folders.back(); }

private:
    const std::string kName = std::string(200, 'n');
    std::vector<int> m_folders;
};

}  // namespace

// A walk deep in a tree holds folders whose paths the kernel cannot write
// out. Such a folder is still found by identity, as is every folder above
// it, and it does not make the check of anything else incomplete. (A file
// that deep cannot be followed upwards and leaves the check incomplete: a
// fake table shows that, since holding one here would refuse every other
// check on this machine while it lasts.)
TEST(CleanupActiveUse, AFolderDeeperThanAPathIsFoundByIdentity) {
    TempDir dir;
    dir.write("other/idle.txt", "unused");
    ASSERT_EQ(::mkdir(dir.path("deep").c_str(), 0755), 0);
    PastPathMax chain(dir.path("deep"));
    const int held = chain.deepest();
    ASSERT_GE(held, 0);
    auto message = [&](const char* name) {
        std::string text = test::errorMessage(
            [&] { CleanupActiveUse::validate({dir.path(name)}, dir.path("home"), CancellationToken()); });
        return text.substr(0, text.find(" (PID"));
    };
    EXPECT_EQ(message("deep").rfind("deep is in use by ", 0), 0u) << message("deep");
    EXPECT_EQ(message("other"), "");
}
