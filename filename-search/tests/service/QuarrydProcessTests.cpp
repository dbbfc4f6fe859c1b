// SPDX-License-Identifier: MIT
// The real quarryd program over its standard input and output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "support/ServiceHarness.h"

// Handed to posix_spawn so that quarryd runs with the same environment as the test.
extern char** environ;

namespace quarry {
namespace {

using test::loadLine;
using test::sampleNodes;
using test::searchLine;

// What one run of quarryd left behind. The two streams are kept apart so a test can require that
// nothing was written to standard error.
struct Outcome {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or -signal
};

// Starts quarryd, feeds it `input` (then closes its input unless
// `closeOutputFirst`, which closes our end of its output before writing),
// and collects everything it writes.
Outcome runQuarryd(const std::string& input, bool closeOutputFirst = false) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the child from inheriting these descriptors beyond the three copies made
    // below. If it held the write end of its own input, it would not see the end of that input.
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A descriptor made by dup2 does not carry the close-on-exec flag, so 0, 1 and 2 stay open in
    // quarryd while the originals close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = 0;
    // The extra argument is passed on each run, so the expected results also show that it changes
    // nothing. The list must end with a null pointer.
    char* argv[] = {const_cast<char*>(QUARRYD_PATH), const_cast<char*>("--ignored"), nullptr};
    const int spawned = posix_spawn(&pid, QUARRYD_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    // The child has its own copies by now. If the test kept out[1] or err[1] open, the reads below
    // would not reach end of file after quarryd exits.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (closeOutputFirst) {
        // Done before the writer starts, so no request has been sent yet and the replies have no
        // reader from the first one on.
        close(out[0]);
        out[0] = -1;
    }
    // Writes from its own thread because pipes hold a limited amount. With one thread, the test
    // could block on a full input pipe while quarryd blocks on a full output pipe.
    std::thread writer([&] {
        ::signal(SIGPIPE, SIG_IGN);
        size_t at = 0;
        while (at < input.size()) {
            const ssize_t n = write(in[1], input.data() + at, input.size() - at);
            // With SIGPIPE ignored, writing to a quarryd that has gone returns an error instead of
            // killing the test, and the loop stops here.
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        // Runs in both modes, also after a failed write. It is what gives quarryd its end of
        // input.
        close(in[1]);
    });
    Outcome outcome;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // Counts the streams that have not reached their end. The loop below runs until it is zero.
    int open = out[0] >= 0 ? 2 : 1;
    if (out[0] < 0) {
        fds[0].fd = -1;
    }
    char buffer[65536];
    // The 30 seconds apply to one wait, not to the whole run, so a slow run goes on as long as
    // something keeps arriving.
    while (open > 0 && poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            // POLLHUP has to be tested too: a closed pipe with nothing left in it may report that
            // alone, and the loop would then spin without reading the end of file.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    close(fds[i].fd);
                    // poll skips entries with a negative descriptor, so the finished stream drops
                    // out and the other is still served.
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(n));
                }
            }
        }
    }
    // The thread uses `input` and `in` by reference, so it has to end before this function
    // returns.
    writer.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives 0 or more and a signal gives a negative number. Death by SIGPIPE, signal
    // 13, would read as -13.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return outcome;
}

// Sends six requests to one process. The refusals in the middle do not end it, and the search
// after them still finds the scan loaded by the first line.
TEST(QuarrydProcess, AnswersEveryLineAndExitsZeroAtEndOfInput) {
    const std::string input = loadLine("/Users/me/work", sampleNodes()) + searchLine("report") +
                              searchLine("report", 2) + "{}\n" + searchLine("") + R"({"op":"x"})";
    const Outcome run = runQuarryd(input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Wraps the captured text in the harness type to reuse its line splitting.
    test::LoopRun lines{run.out, 0};
    const auto replies = lines.lines();
    ASSERT_EQ(replies.size(), 6u) << run.out;
    EXPECT_EQ(replies[0], R"({"ok":true})");
    EXPECT_EQ(replies[1].substr(0, 24), R"({"hits":[{"id":2,"score")");
    EXPECT_NE(replies[1].find(R"({"id":4,"score":)"), std::string::npos);
    EXPECT_NE(replies[1].find(R"(],"ok":true,"took_us":)"), std::string::npos);
    EXPECT_EQ(replies[2], R"({"error":"Search scope must be a folder","ok":false})");
    EXPECT_EQ(replies[3], R"({"error":"missing field `op` at line 1 column 2","ok":false})");
    EXPECT_EQ(replies[4].substr(0, 9), R"({"hits":[)");
    EXPECT_EQ(replies[5], R"({"error":"Unknown operation","ok":false})");
    // The last request has no line feed, but its reply must end with one.
    EXPECT_EQ(run.out.back(), '\n');
}

TEST(QuarrydProcess, EmptyInputAndBeforeLoad) {
    Outcome run = runQuarryd("");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    run = runQuarryd(searchLine("x"));
    EXPECT_EQ(run.out, "{\"error\":\"Load a scan first\",\"ok\":false}\n");
}

// Sends a load far larger than a pipe holds, so quarryd has to read it in pieces.
TEST(QuarrydProcess, ALargeLoadStreamsThrough) {
    std::vector<test::WireNode> nodes{{0, std::nullopt, "big", 1, 0, 0}};
    for (uint32_t i = 1; i < 20000; ++i) {
        // Entries 1 to 99 are folders in the root; the rest are files in folder i % 100, so entry
        // 12345 lies in folder 45. Multiples of 100 get parent 0, the root. A parent's id is thus
        // lower than its child's, as a valid load requires.
        nodes.push_back({i, i < 100 ? 0u : i % 100, "entry-" + std::to_string(i) + (i < 100 ? "" : ".dat"),
                         i < 100 ? 1 : 0, i, 0});
    }
    const Outcome run = runQuarryd(loadLine("/data/big", nodes) + searchLine("entry-12345"));
    EXPECT_EQ(run.status, 0);
    test::LoopRun lines{run.out, 0};
    const auto replies = lines.lines();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], R"({"ok":true})");
    EXPECT_EQ(replies[1].substr(0, 28), R"({"hits":[{"id":12345,"score")");
}

// Leaves quarryd with 2000 replies to write and no reader. Status 0 means it ended by itself, as a
// death by SIGPIPE would give a negative status.
TEST(QuarrydProcess, AClosedOutputEndsTheServiceQuietly) {
    std::string input;
    for (int i = 0; i < 2000; ++i) {
        input += searchLine("x");
    }
    const Outcome run = runQuarryd(input, true);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace quarry
