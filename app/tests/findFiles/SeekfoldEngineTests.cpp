// SPDX-License-Identifier: MIT
// The quarryd client against helper scripts that misbehave in every way the
// wire allows, and against the real quarryd.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "ModelTestSupport.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "model/findFiles/SeekfoldRequests.h"

namespace zizarer {
namespace {

using test::TempFolder;
using test::TreeBuilder;

// Runs SeekfoldEngine against shell scripts that play the helper and against the real one. The two
// sides exchange one JSON object per line: a load carrying the scan goes first, then the searches,
// and each request waits for its reply line. The tests look at what the caller gets and at what
// becomes of the process, through the helper's pid, the launch count and the backoff. The request
// encoders are also tested alone, without a process. The scan made here has the root as 0, docs as
// 1, report.pdf as 2 and notes.txt as 3.
diskcore::SharedScan smallScan() {
    TreeBuilder tree("/home/me/work");
    int64_t docs = tree.folder(0, "docs");
    tree.file(docs, "report.pdf", 4096, 1000);
    tree.file(0, "notes.txt", 4096, 10);
    return tree.build();
}

// A process that is gone: reaped, not a zombie.
bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Gives each test its own folder for scripts and logs, and one scan to search. The tests make
// their engines themselves, since options and script differ.
class HelperScripts : public ::testing::Test {
protected:
    // Writes an executable shell script and returns its path.
    std::string script(const std::string& name, const std::string& body) {
        std::string path = folder.write(name, "#!/bin/sh\n" + body);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    // Gives an empty string when no request has been recorded yet.
    std::string log() const {
        std::ifstream in(folder.path() + "/requests.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Records each request line and answers every one with `reply`.
    std::string recorder(const std::string& reply = R"({"ok":true,"hits":[{"id":2,"score":9}]})") {
        // The line is logged before the answer is printed, so once a search has returned, its
        // request can be read from log(). `reply` stands between single quotes in the script and
        // must not contain one. The same answer serves a load, for which its "ok" is enough.
        return script("recorder.sh", "while IFS= read -r line; do printf '%s\\n' \"$line\" >> '" + folder.path() +
                                         "/requests.log'; printf '%s\\n' '" + reply + "'; done\n");
    }
    // Limits in seconds, short enough for the failing cases to run quickly. The backoff test
    // counts in this unit of 0.2.
    static SeekfoldEngine::Options fast() {
        SeekfoldEngine::Options options;
        options.replyTimeout = 0.5;
        options.killGrace = 0.2;
        options.backoffUnit = 0.2;
        return options;
    }
    // Turns the engine's error into its text. A call that succeeds gives "no failure", so a
    // comparison with an expected sentence then fails visibly.
    std::string failureOf(SeekfoldEngine& engine, const std::string& identity = "A") {
        try {
            engine.search(scan, identity, "report", 0, {});
        } catch (const diskcore::EngineError& error) {
            return error.what();
        }
        return "no failure";
    }

    TempFolder folder;
    diskcore::SharedScan scan = smallScan();
};

TEST_F(HelperScripts, LoadsOncePerIdentityOnOneProcess) {
    SeekfoldEngine engine(recorder(), fast());
    auto reply = engine.search(scan, "A", "report", 0, {});
    ASSERT_TRUE(reply.ok);
    ASSERT_TRUE(reply.hits);
    EXPECT_EQ(reply.hits->at(0), (FilenameSearchHit{2, 9}));
    pid_t first = engine.helperPid();
    engine.search(scan, "A", "notes", 1, {});
    // The scan object is the same as before; the new identity alone causes the second load.
    engine.search(scan, "B", "notes", 0, {});
    EXPECT_EQ(engine.helperPid(), first);
    EXPECT_EQ(engine.launchCount(), 1);
    std::istringstream lines(log());
    std::vector<std::string> ops;
    for (std::string line; std::getline(lines, line);) {
        // Twenty characters reach just past the key after "op", enough to tell a load from a
        // search without comparing the whole tree.
        ops.push_back(line.substr(0, 20));
    }
    // Load and search for A, one more search for A, then load and search for B.
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops[0], R"({"op":"load","root":)");
    EXPECT_EQ(ops[1], R"({"op":"search","q":")");
    EXPECT_EQ(ops[2], R"({"op":"search","q":")");
    EXPECT_EQ(ops[3], R"({"op":"load","root":)");
    EXPECT_EQ(ops[4], R"({"op":"search","q":")");
}

// Each misbehaviour ends the call with its sentence and leaves no helper
// behind (stopped and reaped).
TEST_F(HelperScripts, FailuresStopAndReapTheHelper) {
    struct Case {
        const char* name;
        std::string body;
        std::string expected;
    };
    // "exec" puts sleep in the shell's place, so the pid the engine knows is the process that
    // hangs. "deaf" ignores TERM and therefore outlasts a polite stop. "endless line" sends three
    // million bytes without a line end, which must stop the reading and not grow a buffer for
    // ever.
    const Case cases[] = {
        {"silent", "exec sleep 30\n", SeekfoldEngine::kTimedOut},
        {"closing", "exit 0\n", SeekfoldEngine::kStopped},
        {"killed", "read -r line; kill -9 $$\n", SeekfoldEngine::kStopped},
        {"refusing", "read -r line; echo '{\"ok\":false,\"error\":\"Invalid scan root\"}'; exec sleep 30\n",
         "Invalid scan root"},
        {"bare refusal", "read -r line; echo '{\"ok\":false}'; exec sleep 30\n", SeekfoldEngine::kFailed},
        {"empty line", "read -r line; echo; exec sleep 30\n", "The filename search reply could not be read"},
        {"no ok", "read -r line; echo '{\"hits\":[]}'; exec sleep 30\n", "The filename search reply could not be read"},
        {"endless line", "read -r line; head -c 3000000 /dev/zero | tr '\\0' a; exec sleep 30\n",
         SeekfoldEngine::kReadFailed},
        {"deaf", "trap '' TERM; read -r line; while :; do sleep 1; done\n", SeekfoldEngine::kTimedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so no backoff or process is carried over from the one
        // before.
        SeekfoldEngine engine(script(std::string(c.name) + ".sh", c.body), fast());
        pid_t pid = -1;
        std::thread watcher;
        std::string text;
        try {
            // The pid is taken while the call runs: the helper starts inside it.
            std::atomic<bool> done{false};
            watcher = std::thread([&] {
                // Ends at the first pid seen, or with the call, because a helper that exits at
                // once may be gone before it is sampled.
                while (!done && pid < 0) {
                    pid = engine.helperPid();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            text = failureOf(engine);
            // Set before the join: a watcher that never saw a pid would otherwise keep looping.
            done = true;
            watcher.join();
        } catch (...) {
            if (watcher.joinable()) {
                watcher.join();
            }
            throw;
        }
        // Compares the beginning only, so a message may go on after the expected sentence.
        EXPECT_EQ(text.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(engine.helperPid(), -1);
        // The pid stays -1 when the watcher was too late, and there is then no process to ask
        // about. It is read after the join, when the watcher no longer writes it.
        if (pid > 0) {
            EXPECT_TRUE(isGone(pid)) << "helper " << pid << " left behind";
        }
    }
}

TEST_F(HelperScripts, SplitAndCrlfRepliesAreJoined) {
    // The load reply arrives in two pieces; the search reply ends in CR LF and
    // is followed at once by the next reply, which must wait for its request.
    std::string path = script("split.sh",
                              "read -r line; printf '{\"ok\"'; sleep 0.1; printf ':true}\\n';"
                              "read -r line; printf '{\"ok\":true,\"hits\":[{\"id\":1,\"score\":3}]}\\r\\n"
                              "{\"ok\":true,\"hits\":[{\"id\":3,\"score\":1,\"extra\":0}],\"took_us\":7}\\n';"
                              "read -r line; exec sleep 30\n");
    SeekfoldEngine engine(path, fast());
    // Uses up two replies: the split one for the load and the one ending in CR LF for the search.
    auto first = engine.search(scan, "A", "x", 0, {});
    ASSERT_TRUE(first.hits);
    EXPECT_EQ(first.hits->at(0), (FilenameSearchHit{1, 3}));
    // The answer was printed together with the previous one, so the engine has to keep what it
    // read beyond the first line. The unknown field "extra" is passed over and "took_us" is read.
    auto second = engine.search(scan, "A", "y", 0, {});
    ASSERT_TRUE(second.hits);
    EXPECT_EQ(second.hits->at(0), (FilenameSearchHit{3, 1}));
    EXPECT_EQ(second.tookMicroseconds, 7u);
}

TEST_F(HelperScripts, MissingHelperIsNeverLaunched) {
    SeekfoldEngine missing(folder.path() + "/nothing-here", fast());
    EXPECT_EQ(failureOf(missing), SeekfoldEngine::kMissing);
    // Written without script(), so nothing sets the executable bit. A file that exists but cannot
    // be run counts as missing too.
    std::string plain = folder.write("not-executable", "#!/bin/sh\n");
    SeekfoldEngine notExecutable(plain, fast());
    EXPECT_EQ(failureOf(notExecutable), SeekfoldEngine::kMissing);
    EXPECT_EQ(missing.launchCount() + notExecutable.launchCount(), 0);
}

TEST_F(HelperScripts, DyingHelperBacksOffAndAGoodSearchResets) {
    // Dies on every request until the flag file appears.
    std::string flag = folder.path() + "/healthy";
    std::string path = script("flaky.sh", "if [ ! -e '" + flag +
                                              "' ]; then exit 0; fi\n"
                                              "while IFS= read -r line; do echo '{\"ok\":true,\"hits\":[]}'; done\n");
    SeekfoldEngine engine(path, fast());
    EXPECT_EQ(failureOf(engine), SeekfoldEngine::kStopped);
    // One unit after the first death, starting from no backoff.
    EXPECT_DOUBLE_EQ(engine.backoff(), 0.2);
    double start = diskcore::monotonicSeconds();
    EXPECT_EQ(failureOf(engine), SeekfoldEngine::kStopped);
    // The second call first sits out the 0.2 s the first one earned, then launches, fails again
    // and raises the wait to 0.4 s.
    EXPECT_GE(diskcore::monotonicSeconds() - start, 0.2);
    EXPECT_DOUBLE_EQ(engine.backoff(), 0.4);
    // The wait is cancellable.
    diskcore::CancellationToken cancel;
    // The token is captured by copy; cancelling the copy reaches the engine because copies share
    // their state.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.cancel();
    });
    start = diskcore::monotonicSeconds();
    EXPECT_THROW(engine.search(scan, "A", "q", 0, cancel), diskcore::CancelledError);
    canceller.join();
    // The pending wait is 0.4 s, so returning in under 0.35 s shows that the cancel at 50 ms cut
    // it short.
    EXPECT_LT(diskcore::monotonicSeconds() - start, 0.35);
    folder.write("healthy", "");
    EXPECT_TRUE(engine.search(scan, "A", "q", 0, {}).ok);
    // One good search clears the whole backoff; it does not step down.
    EXPECT_EQ(engine.backoff(), 0);
}

TEST_F(HelperScripts, RefusalRestartsAtOnce) {
    std::string path = script("refuse.sh", "read -r line; echo '{\"ok\":false,\"error\":\"bad limit\"}'; exec sleep 30\n");
    SeekfoldEngine engine(path, fast());
    EXPECT_EQ(failureOf(engine), "bad limit");
    EXPECT_EQ(failureOf(engine), "bad limit");
    // A helper that answers, even with a refusal, is not a dying one: the second call gets a new
    // process, hence two launches, but no wait.
    EXPECT_EQ(engine.backoff(), 0);
    EXPECT_EQ(engine.launchCount(), 2);
}

TEST_F(HelperScripts, CancellationDuringTheWaitStopsTheHelper) {
    // Default options and not fast(), so that the cancel at 150 ms ends the call and not a
    // half-second reply limit.
    SeekfoldEngine engine(script("slow.sh", "exec sleep 30\n"), SeekfoldEngine::Options{});
    diskcore::CancellationToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        cancel.cancel();
    });
    double start = diskcore::monotonicSeconds();
    EXPECT_THROW(engine.search(scan, "A", "q", 0, cancel), diskcore::CancelledError);
    canceller.join();
    // The script would sleep for 30 s, so the time bound shows that the call did not wait for it.
    EXPECT_LT(diskcore::monotonicSeconds() - start, 1.5);
    EXPECT_EQ(engine.helperPid(), -1);
}

TEST(SeekfoldRequests, NodeFieldsAsSent) {
    diskcore::DiskNode node;
    struct Case {
        bool directory, symlink;
        int kind;
    };
    // A link is sent as 2 whether or not it is marked as a directory; that mark decides between 0
    // and 1 for the rest.
    for (Case c : {Case{false, false, 0}, Case{true, false, 1}, Case{true, true, 2}, Case{false, true, 2}}) {
        node.isDirectory = c.directory;
        node.isSymlink = c.symlink;
        EXPECT_EQ(seekfold::kind(node), c.kind);
    }
    // The size is sent unsigned, so a negative one becomes 0 and does not wrap to a huge number.
    node.logicalBytes = -5;
    EXPECT_EQ(seekfold::size(node), 0u);
    node.logicalBytes = 7;
    EXPECT_EQ(seekfold::size(node), 7u);
    struct Time {
        double unix;
        uint32_t sent;
    };
    // Times are cut to whole seconds and held within 32 unsigned bits: 1.9 becomes 1, -100 becomes
    // 0, and 7258118400 stops at 4294967295.
    for (Time t : {Time{-100, 0}, Time{1.9, 1}, Time{7258118400.0, 4294967295u}, Time{1700000000.5, 1700000000u}}) {
        node.modified = diskcore::Date::fromUnix(t.unix);
        EXPECT_EQ(seekfold::mtime(node), t.sent) << t.unix;
    }
}

TEST(SeekfoldRequests, LoadIsOneLineWithRawNamesAndNoRootParent) {
    TreeBuilder tree("/r\"oot");
    tree.file(0, "line\nbreak", 1);
    // The literal is in two parts because a hex escape takes all the hex digits that follow, and
    // the "b" of "byte" is one.
    tree.file(0, std::string("bad\xff" "byte"), 1);
    auto scan = tree.build();
    std::string line;
    size_t pieces = 0;
    // The 16 keeps the pieces small, so even this little tree reaches the callback in more than
    // one. The test joins them before looking at the content.
    seekfold::encodeLoad(*scan, [&](std::string_view piece) {
        line += piece;
        ++pieces;
    }, 16);
    EXPECT_GT(pieces, 1u) << "written as encoded";
    // The one line break is the last character. A raw one inside a name would end the request
    // early for a reader that goes line by line.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_NE(line.find(R"("root":"/r\"oot")"), std::string::npos);
    EXPECT_NE(line.find(R"("name":"line\nbreak")"), std::string::npos);
    // A byte that is not valid UTF-8 goes out as it is, neither replaced nor escaped.
    EXPECT_NE(line.find("bad\xff" "byte"), std::string::npos);
    EXPECT_EQ(line.find(R"({"id":0,"parent")"), std::string::npos);
    EXPECT_NE(line.find(R"({"id":1,"parent":0,)"), std::string::npos);
    // The spaces around the query are kept; the tab is escaped.
    EXPECT_EQ(seekfold::encodeSearch(" a\tb ", 42), "{\"op\":\"search\",\"q\":\" a\\tb \",\"scope\":42}\n");
}

TEST(SeekfoldQuarryd, SearchesTheRealService) {
    TreeBuilder tree("/home/me/work");
    int64_t docs = tree.folder(0, "docs");
    int64_t report = tree.file(docs, "quarterly-report.pdf", 4096, 1000);
    tree.file(0, "notes.txt", 4096, 10);
    // This name and the next put a line break and an invalid UTF-8 byte into the load, which the
    // real service has to accept before any search can succeed.
    tree.file(docs, "line\nbreak report.txt", 4096, 10);
    tree.file(docs, std::string("r\xe9port-latin1.txt"), 4096, 10);
    auto scan = tree.build();
    SeekfoldEngine engine(QUARRYD_PATH);
    auto reply = engine.search(scan, "A", "quarterly ext:pdf", 0, {});
    ASSERT_TRUE(reply.hits);
    ASSERT_FALSE(reply.hits->empty());
    EXPECT_EQ(reply.hits->front().id, report);
    EXPECT_TRUE(engine.search(scan, "A", "report", docs, {}).hits);
    // A query error is the service's own sentence, and costs a restart.
    pid_t before = engine.helperPid();
    try {
        engine.search(scan, "A", "grep:invoice", 0, {});
        ADD_FAILURE() << "no error";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(std::string(error.what()), "Use filename filters; content search is not supported");
    }
    EXPECT_TRUE(isGone(before));
    EXPECT_TRUE(engine.search(scan, "A", "notes", 0, {}).ok);
    // One launch for the first search and one after the refused query; the searches in between
    // shared a process.
    EXPECT_EQ(engine.launchCount(), 2);
    // A root that is a file is refused by the service.
    TreeBuilder fileRoot("/home/me/file.txt");
    fileRoot.node(0).isDirectory = false;
    try {
        // The new identity forces a load, and the load is what carries the root that gets refused.
        engine.search(fileRoot.build(), "C", "x", 0, {});
        ADD_FAILURE() << "no error";
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(std::string(error.what()), "Invalid scan root");
    }
}

}  // namespace
}  // namespace zizarer
