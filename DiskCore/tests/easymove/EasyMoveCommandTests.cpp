// SPDX-License-Identifier: MIT
// The easy_move program: a move killed mid-copy, then restored.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

#include "diskcore/easymove/EasyMoveJournal.h"
#include "easymove/EasyMoveFixture.h"
#include "support/PrivateMounts.h"

extern char** environ;

using namespace diskcore;
using namespace diskcore::test;

namespace {

pid_t start(const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(EasyMoveCommand, AMoveKilledWhileItCopiesIsRestoredByTheNextRun) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        std::map<std::string, std::string> files;
        for (int i = 0; i < 400; ++i) {
            const std::string rel = "f" + std::to_string(i / 20) + "/" + std::to_string(i) + ".txt";
            dir.write("src/tree/" + rel, std::string(4000 + i, static_cast<char>('a' + i % 26)));
            files[rel] = std::string(4000 + i, static_cast<char>('a' + i % 26));
        }
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        const std::string journal = dir.path("journal");
        const pid_t mover = start({ZIZARER_EASY_MOVE, "move", dir.path("src/tree"), dir.path("dst"), "--journal",
                                   journal},
                                  dir.path("move.out"));
        // Kill it once its journal says it copies (or whenever it has ended).
        std::string id;
        for (int i = 0; i < 100000 && id.empty(); ++i) {
            std::error_code ignored;
            if (std::filesystem::exists(journal, ignored)) {
                for (const auto& entry : std::filesystem::directory_iterator(journal, ignored)) {
                    const std::string name = entry.path().filename();
                    if (name.size() == 41 && name.find(".json") == 36 &&
                        fileText(entry.path()).find("\"copying\"") != std::string::npos) {
                        id = name.substr(0, 36);
                    }
                }
            }
            int status = 0;
            if (::waitpid(mover, &status, WNOHANG) == mover) return "the move ended before it was killed";
            ::usleep(100);
        }
        ::kill(mover, SIGKILL);
        const int killed = finish(mover);
        const int restored = finish(start({ZIZARER_EASY_MOVE, "restore", id, "--journal", journal}, dir.path("r.out")));
        const std::string record = fileText(dir.path("r.out"));
        return std::to_string(killed) + "|" + std::to_string(restored) + "|" +
               (record.find("\"phase\":\"restored\"") != std::string::npos ? "restored" : record) + "|" +
               treeDifference(dir.path("src/tree"), files);
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (*seen == "the move ended before it was killed") GTEST_SKIP() << *seen;
    EXPECT_EQ(*seen, "137|0|restored|");
}

TEST(EasyMoveCommand, UsageAndFailuresHaveTheirExitCodes) {
    TempDir dir;
    const std::string journal = dir.path("journal");
    struct Case {
        std::vector<std::string> arguments;
        int code;
    } cases[] = {
        {{ZIZARER_EASY_MOVE}, 2},
        {{ZIZARER_EASY_MOVE, "move", "/only-one"}, 2},
        {{ZIZARER_EASY_MOVE, "history", "--no-link"}, 2},
        {{ZIZARER_EASY_MOVE, "history", "--journal", journal, "--journal", journal}, 2},
        {{ZIZARER_EASY_MOVE, "history", "--journal", journal}, 0},
        {{ZIZARER_EASY_MOVE, "restore", "not-an-id", "--journal", journal}, 1},
        {{ZIZARER_EASY_MOVE, "move", "/", dir.path("x"), "--journal", journal}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finish(start(c.arguments, dir.path("out"))), c.code) << c.arguments.size();
    }
}
