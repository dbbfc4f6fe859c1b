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

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the child the
// test's own environment.
extern char** environ;

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Starts the program at the path `arguments[0]`, with no search of PATH, and returns at once. Its
// output and errors go to files emptied at each start, so a file used again holds only the last
// run's text. The caller has to reap the process, normally with finish().
pid_t start(const std::vector<std::string>& arguments, const std::string& output,
            const std::string& errors = "/dev/null") {
    // These pointers borrow the strings of `arguments`, which outlive the call. posix_spawn wants
    // them non-const and ended by a null pointer.
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for the process and folds both ways of ending into one number, as a shell does: an exit
// code stays as it is, and a death by SIGKILL (9) gives 128 + 9 = 137.
int finish(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The id of the one journal file in `journal` whose text holds `phase`
// (quoted), or "".
std::string recordIn(const std::string& journal, const std::string& phase) {
    // The tests poll while the program runs, so a journal folder that does not exist yet means "no
    // record so far" and not an error.
    std::error_code ignored;
    if (!std::filesystem::exists(journal, ignored)) return "";
    for (const auto& entry : std::filesystem::directory_iterator(journal, ignored)) {
        const std::string name = entry.path().filename();
        // A record's name is an id of 36 characters and ".json", 41 in all. Other files in the
        // folder, such as broken.json, are passed over.
        if (name.size() == 41 && name.find(".json") == 36 &&
            fileText(entry.path()).find("\"" + phase + "\"") != std::string::npos) {
            return name.substr(0, 36);
        }
    }
    return "";
}

// 400 small files in `dir`'s src/tree, so that a copy takes a while, and
// its dst on a tmpfs of its own (inside a private mount namespace).
std::map<std::string, std::string> manyFilesToMoveAcross(const TempDir& dir) {
    // A rename cannot cross file systems, so the tmpfs forces the move to copy, and a copy can be
    // interrupted.
    dir.mkdir("dst");
    mountTmpfs(dir.path("dst"));
    std::map<std::string, std::string> files;
    for (int i = 0; i < 400; ++i) {
        // Twenty folders of twenty files, each file of its own size: number 57 is f2/57.txt, with
        // 4057 bytes of 'f'. A file that is cut short or mixed up with another therefore shows in
        // the comparison.
        const std::string rel = "f" + std::to_string(i / 20) + "/" + std::to_string(i) + ".txt";
        files[rel] = std::string(4000 + i, static_cast<char>('a' + i % 26));
        dir.write("src/tree/" + rel, files[rel]);
    }
    return files;
}

}  // namespace

// The steps inside the namespace report through one string, with fields split by "|", and the
// assertions follow outside. A move that ends before the kill skips the test, because it then says
// nothing about recovery.
TEST(EasyMoveCommand, AMoveKilledWhileItCopiesIsRestoredByTheNextRun) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = manyFilesToMoveAcross(dir);
        DetachedOnExit detached(dir.path("dst"));
        const std::string journal = dir.path("journal");
        const pid_t mover = start({ZIZARER_EASY_MOVE, "move", dir.path("src/tree"), dir.path("dst"), "--journal",
                                   journal},
                                  dir.path("move.out"));
        // Kill it once its journal says it copies (or whenever it has ended).
        std::string id;
        // At most 100000 rounds with a pause of 100 µs, so at least ten seconds before it gives up
        // on the journal.
        for (int i = 0; i < 100000 && id.empty(); ++i) {
            id = recordIn(journal, "copying");
            int status = 0;
            // WNOHANG gives 0 while the mover runs. Once it gives the pid, the process is reaped
            // and the number may be used again, so the function must return here and not go on to
            // kill() and finish().
            if (::waitpid(mover, &status, WNOHANG) == mover) return "the move ended before it was killed";
            ::usleep(100);
        }
        ::kill(mover, SIGKILL);
        const int killed = finish(mover);
        const int restored = finish(start({ZIZARER_EASY_MOVE, "restore", id, "--journal", journal}, dir.path("r.out")));
        const std::string record = fileText(dir.path("r.out"));
        // The record's text takes the place of "restored" when the phase is another, so a failure
        // shows what the program printed. The last field is empty when the tree is whole again.
        return std::to_string(killed) + "|" + std::to_string(restored) + "|" +
               (record.find("\"phase\":\"restored\"") != std::string::npos ? "restored" : record) + "|" +
               treeDifference(dir.path("src/tree"), files);
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (*seen == "the move ended before it was killed") GTEST_SKIP() << *seen;
    EXPECT_EQ(*seen, "137|0|restored|");
}

// Here the move completes and the first restore is killed, so the second one meets a staging copy
// that was left half filled beside the original.
TEST(EasyMoveCommand, ARestoreKilledWhileItCopiesBackFinishesOnTheNextRun) {
    auto seen = inPrivateMountNamespace([]() -> std::string {
        TempDir dir;
        const auto files = manyFilesToMoveAcross(dir);
        DetachedOnExit detached(dir.path("dst"));
        const std::string journal = dir.path("journal");
        if (finish(start({ZIZARER_EASY_MOVE, "move", dir.path("src/tree"), dir.path("dst"), "--journal", journal},
                         dir.path("move.out"))) != 0) {
            return "the move failed";
        }
        const std::string id = recordIn(journal, "completed");
        // The restore builds its copy under this name next to the original, which lets the test
        // see from outside that copying has begun.
        const std::string stage = dir.path("src/.Zizarer-restore-" + id);
        const pid_t restorer = start({ZIZARER_EASY_MOVE, "restore", id, "--journal", journal}, dir.path("r1.out"));
        // Kill it once its staging copy holds something (or whenever it has ended).
        bool copying = false;
        for (int i = 0; i < 100000 && !copying; ++i) {
            std::error_code ignored;
            copying = std::filesystem::exists(stage + "/f0", ignored);
            int status = 0;
            // The restorer is polled only while no copy has been seen. Once f0 exists it stays
            // unreaped, so the pid remains its own for kill() and finish() below.
            if (!copying && ::waitpid(restorer, &status, WNOHANG) == restorer) return "the restore ended first";
            if (!copying) ::usleep(100);
        }
        ::kill(restorer, SIGKILL);
        const int killed = finish(restorer);
        const int restored =
            finish(start({ZIZARER_EASY_MOVE, "restore", id, "--journal", journal}, dir.path("r2.out"), dir.path("r2.err")));
        const std::string record = fileText(dir.path("r2.out"));
        // On success both last fields are empty, the tree's difference and the leftover stage,
        // hence the two bars that end the expected text.
        return std::to_string(killed) + "|" + std::to_string(restored) + "|" +
               (record.find("\"phase\":\"restored\"") != std::string::npos ? "restored" : fileText(dir.path("r2.err"))) +
               "|" + treeDifference(dir.path("src/tree"), files) + (std::filesystem::exists(stage) ? "|stage left" : "|");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    if (*seen == "the restore ended first") GTEST_SKIP() << *seen;
    EXPECT_EQ(*seen, "137|0|restored||");
}

// What the program prints when a restore cannot finish and when the history
// leaves a record out.
TEST(EasyMoveCommand, TheProgramSaysWhyARestoreFailsAndWhichRecordItLeavesOut) {
    // Source and destination share the test folder here, so this test needs no mount namespace and
    // is not skipped without one.
    TempDir dir;
    makeTree(dir, "src/tree", true);
    dir.mkdir("dst");
    const std::string journal = dir.path("journal");
    const std::string out = dir.path("out"), err = dir.path("err");
    ASSERT_EQ(finish(start({ZIZARER_EASY_MOVE, "move", dir.path("src/tree"), dir.path("dst"), "--journal", journal}, out,
                           err)),
              0)
        << fileText(err);
    const std::string id = recordIn(journal, "completed");
    // Takes the moved item away from the place its record names, so the restore has nothing to
    // bring back and must say where it looked.
    std::filesystem::rename(dir.path("dst/tree"), dir.path("dst/renamed"));
    EXPECT_EQ(finish(start({ZIZARER_EASY_MOVE, "restore", id, "--journal", journal}, out, err)), 1);
    EXPECT_EQ(fileText(err), "easy_move: Easy Move stopped: the moved item is no longer at " + dir.path("dst/tree") +
                                 "; put it back there to restore it. Open move history to recover or restore.\n");

    // JSON cut off inside a string. The history still succeeds and lists the good record on its
    // output, and names the broken file only among the errors.
    dir.write("journal/broken.json", "{\"broken");
    EXPECT_EQ(finish(start({ZIZARER_EASY_MOVE, "history", "--journal", journal}, out, err)), 0);
    EXPECT_NE(fileText(out).find(id), std::string::npos);
    EXPECT_EQ(fileText(err), "easy_move: Move history leaves out a record it cannot read: " +
                                 dir.path("journal/broken.json") +
                                 " (The data couldn’t be read because it isn’t in the correct format).\n");
}

// 2 stands for arguments the program cannot use, 1 for a move that its checks refuse, and 0 for
// success, which includes a history whose journal this test never filled.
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
        // A value it cannot use is refused before anything is read.
        {{ZIZARER_EASY_MOVE, "restore", "not-an-id", "--journal", journal}, 2},
        {{ZIZARER_EASY_MOVE, "move", "/", dir.path("missing"), "--journal", journal}, 2},
        // A move the checks refuse.
        {{ZIZARER_EASY_MOVE, "move", "/", dir.path("dest"), "--journal", journal}, 1},
    };
    // The rows hold only paths, so the folder can be made after them, but it must exist before the
    // loop. It is all that separates the last two rows: moving "/" to a missing folder gives 2, to
    // an existing one 1.
    std::filesystem::create_directories(dir.path("dest"));
    for (const Case& c : cases) {
        EXPECT_EQ(finish(start(c.arguments, dir.path("out"))), c.code) << c.arguments.size();
    }
}
