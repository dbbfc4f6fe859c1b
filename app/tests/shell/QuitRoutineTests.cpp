// SPDX-License-Identifier: MIT
// The one quit routine: the review of running work, the health adapter's
// ordered calls and the race of its close against the limit.
#include <gtest/gtest.h>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "shell/NativeWelloby.h"
#include "shell/VantryQuitReview.h"
#include "shell/ZizarerAppDelegate.h"
#include "welloby/WellobyClient.h"

namespace zizarer::test {
namespace {

// The folder call returns the parent that the file call takes, so a.txt lands in /data/docs and
// not directly under the root.
diskcore::SharedScan smallTree() {
    TreeBuilder tree("/data");
    tree.file(tree.folder(0, "docs"), "a.txt", 4096);
    return tree.build();
}

using uitest::waitFor;

// Built from the client's own prefix constant plus 64 lower-case letters. The test of rejected
// keys below varies one part of this form at a time.
std::string validKey() {
    return std::string(welloby::WellobyClient::kKeyPrefix) + std::string(64, 'c');
}

// Records its calls; each call takes `delayMs`.
struct RecordingClient : NativeHealthClient {
    // Held through a shared pointer because the adapter owns and destroys its client, while the
    // test still reads the calls afterwards. The mutex is needed because the client's calls run
    // while the test's own thread goes on.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> calls;
        // Returns a copy and clears nothing, so repeated reads see a growing list. The slow close
        // test relies on that when it first finds one entry and later two.
        std::vector<std::string> take() {
            std::lock_guard lock(mutex);
            return calls;
        }
    };
    RecordingClient(std::shared_ptr<Log> log, int setActiveMs, int closeMs)
        : m_log(std::move(log)), m_setActiveMs(setActiveMs), m_closeMs(closeMs) {}
    void setActive(bool active) override {
        // The delay comes before the entry, so a logged call is one that has finished. A close
        // still sleeping is missing from the log.
        std::this_thread::sleep_for(std::chrono::milliseconds(m_setActiveMs));
        record(active ? "active" : "inactive");
    }
    void close() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_closeMs));
        record("close");
    }
    void record(const char* call) {
        std::lock_guard lock(m_log->mutex);
        m_log->calls.push_back(call);
    }
    std::shared_ptr<Log> m_log;
    int m_setActiveMs;
    int m_closeMs;
};

// The factory captures by value, so the log and both delays outlive this function's arguments. A
// client made by it writes to the log the caller kept.
std::unique_ptr<NativeWelloby> adapter(std::shared_ptr<RecordingClient::Log> log,
                                       int setActiveMs = 0, int closeMs = 0) {
    return std::make_unique<NativeWelloby>(validKey(), [=](const std::string&) {
        return std::make_unique<RecordingClient>(log, setActiveMs, closeMs);
    });
}

TEST(HealthAdapter, OnlyAKeyOfTheAcceptedFormCreatesAClient) {
    const std::string prefix(welloby::WellobyClient::kKeyPrefix);
    int calls = 0;
    auto factory = [&](const std::string&) -> std::unique_ptr<NativeHealthClient> {
        ++calls;
        return std::make_unique<RecordingClient>(std::make_shared<RecordingClient::Log>(), 0, 0);
    };
    // The cases are no key, one letter too few, one too many, upper case, a foreign prefix and a
    // leading space. The last has exactly the length of a valid key, 1 + prefix + 63, so a check
    // of the length alone would let it through.
    for (const std::optional<std::string>& key :
         {std::optional<std::string>{}, std::optional<std::string>{prefix + std::string(63, 'a')},
          std::optional<std::string>{prefix + std::string(65, 'a')},
          std::optional<std::string>{prefix + std::string(64, 'A')},
          std::optional<std::string>{"zzz_native_" + std::string(64, 'a')},
          std::optional<std::string>{" " + prefix + std::string(63, 'a')}}) {
        NativeWelloby health(key, factory);
        EXPECT_FALSE(health.hasClient()) << key.value_or("none");
        health.setActive(true);
        bool closed = false;
        // Without a client there is nothing to close, yet the callback still has to come: a quit
        // that waits for it would otherwise be held up until its limit.
        health.close([&] { closed = true; });
        EXPECT_TRUE(waitFor([&] { return closed; }, 2000));
    }
    EXPECT_EQ(calls, 0);
    // An exception from the factory stays inside the constructor and leaves an adapter without a
    // client.
    NativeWelloby failing(validKey(),
                          [](const std::string&) -> std::unique_ptr<NativeHealthClient> {
                              throw std::runtime_error("no transport");
                          });
    EXPECT_FALSE(failing.hasClient());
    NativeWelloby valid(validKey(), factory);
    EXPECT_TRUE(valid.hasClient());
    EXPECT_EQ(calls, 1);
}

// The calls take 30 and 60 ms, so the later requests are made while earlier ones are still
// pending. Closing adds an "inactive" of its own before "close", which gives three requested
// states plus two entries. The setActive after the first close leaves no entry, and the second
// close reports back without closing the client again.
TEST(HealthAdapter, StatesArriveInOrderAndCloseHappensOnce) {
    auto log = std::make_shared<RecordingClient::Log>();
    auto health = adapter(log, 30, 60);
    health->setActive(true);
    health->setActive(false);
    health->setActive(true);
    int firstDone = 0;
    int secondDone = 0;
    health->close([&] { ++firstDone; });
    health->setActive(true);  // ignored once closing began
    health->close([&] {
        EXPECT_EQ(firstDone, 1) << "the second close ends after the first one's work";
        ++secondDone;
    });
    ASSERT_TRUE(waitFor([&] { return secondDone == 1; }, 5000));
    EXPECT_EQ(log->take(),
              (std::vector<std::string>{"active", "inactive", "active", "inactive", "close"}));
    EXPECT_EQ(firstDone, 1);
}

// The adapter is destroyed while its close still has about 150 ms to run. The client's calls
// finish all the same, but the callback is dropped, since whatever it refers to may be gone with
// the owner. The 400 ms wait leaves room for the close to end and for a wrong report to show.
TEST(HealthAdapter, ACloseThatEndsAfterTheOwnerIsGoneReportsToNobody) {
    auto log = std::make_shared<RecordingClient::Log>();
    bool reported = false;
    {
        auto health = adapter(log, 0, 150);
        health->close([&] { reported = true; });
    }
    uitest::settle(400);
    EXPECT_EQ(log->take(), (std::vector<std::string>{"inactive", "close"}));
    EXPECT_FALSE(reported);
}

// The delegates made here hold callbacks that point back to the probe, so the probe must stay in
// place and outlive them; the tests declare it first. The answer is read at the moment of each
// review, which lets a test change it between two requests. Its default, false, means keep
// running.
struct QuitProbe {
    int quits = 0;
    std::vector<std::string> reviewed;
    bool answer = false;
    std::unique_ptr<ZizarerAppDelegate> delegate(int limitMs = 3000) {
        auto made = std::make_unique<ZizarerAppDelegate>([this] { ++quits; }, limitMs);
        made->setQuitReview([this](const std::string& work) {
            reviewed.push_back(work);
            return answer;
        });
        return made;
    }
};

// With nothing to close, the quit happens inside the first request, with no event loop turn in
// between. The second request finds the quit already done.
TEST(QuitRoutine, WithoutWorkOrHealthItQuitsAtOnceAndOnce) {
    QuitProbe probe;
    auto delegate = probe.delegate();
    delegate->setActiveWork([] { return std::nullopt; });
    delegate->requestQuit();
    delegate->requestQuit();
    EXPECT_EQ(probe.quits, 1);
    EXPECT_TRUE(probe.reviewed.empty());
}

TEST(QuitRoutine, RunningWorkAsksFirstAndKeepRunningLeavesHealthAlone) {
    QuitProbe probe;
    auto delegate = probe.delegate();
    auto log = std::make_shared<RecordingClient::Log>();
    delegate->setHealth(adapter(log));
    delegate->setActiveWork(
        [] { return std::optional<std::string>("A storage scan is still running."); });
    // Both entry points go through the review, so the refused shouldTerminate and the refused
    // requestQuit leave one entry each.
    EXPECT_EQ(delegate->shouldTerminate(), ZizarerAppDelegate::TerminateReply::cancel);
    delegate->requestQuit();
    EXPECT_EQ(probe.reviewed, (std::vector<std::string>{"A storage scan is still running.",
                                                        "A storage scan is still running."}));
    EXPECT_EQ(probe.quits, 0);
    EXPECT_FALSE(delegate->health()->isClosing());
    // The client has no delay here, so 50 ms is enough for a close started by mistake to appear in
    // the log.
    uitest::settle(50);
    EXPECT_TRUE(log->take().empty());

    probe.answer = true;  // "Quit Anyway"
    delegate->requestQuit();
    // After a yes the quit still waits for the health client, so it is awaited and not checked at
    // once.
    ASSERT_TRUE(waitFor([&] { return probe.quits == 1; }, 3000));
    EXPECT_EQ(log->take(), (std::vector<std::string>{"inactive", "close"}));
}

TEST(QuitRoutine, ASlowHealthCloseQuitsAtTheLimitExactlyOnce) {
    QuitProbe probe;
    auto delegate = probe.delegate();
    auto log = std::make_shared<RecordingClient::Log>();
    // The close takes 6000 ms against the probe's default limit of 3000 ms, so the limit has to
    // win.
    delegate->setHealth(adapter(log, 0, 6000));
    QElapsedTimer clock;
    clock.start();
    delegate->requestQuit();
    EXPECT_TRUE(delegate->isAwaitingHealthClose());
    EXPECT_EQ(delegate->shouldTerminate(), ZizarerAppDelegate::TerminateReply::later)
        << "a repeated request waits";
    delegate->requestQuit();
    ASSERT_TRUE(waitFor([&] { return probe.quits > 0; }, 6000));
    // The 100 ms below the limit allow for timer tolerance while still ruling out a quit that did
    // not wait.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(log->take(), std::vector<std::string>{"inactive"})
        << "the close was still running: the limit decided";
    // The close finishes afterwards and finds nothing to do.
    ASSERT_TRUE(waitFor([&] { return log->take().size() == 2; }, 8000));
    uitest::settle(100);
    EXPECT_EQ(probe.quits, 1);
}

TEST(QuitRoutine, AFastHealthCloseQuitsWhenItEnds) {
    QuitProbe probe;
    auto delegate = probe.delegate(800);
    auto log = std::make_shared<RecordingClient::Log>();
    delegate->setHealth(adapter(log, 0, 20));
    QElapsedTimer clock;
    clock.start();
    delegate->requestQuit();
    ASSERT_TRUE(waitFor([&] { return probe.quits > 0; }, 3000));
    // 700 ms is below the 800 ms limit, so a quit this early can only come from the end of the
    // close, which takes 20 ms.
    EXPECT_LT(clock.elapsed(), 700);
    uitest::settle(900);  // past the limit: the timer finds nothing to do
    EXPECT_EQ(probe.quits, 1);
}

TEST(QuitRoutine, TheSessionsEndQuitsWithoutAskingAndOnce) {
    QuitProbe probe;
    auto delegate = probe.delegate();
    delegate->setActiveWork([] { return std::optional<std::string>("A storage scan is still running."); });
    // Work is reported as running, yet the session's end skips the review. The repeated call and
    // the later request find the quit already done.
    delegate->endSession();
    delegate->endSession();
    delegate->requestQuit();
    EXPECT_EQ(probe.quits, 1);
    EXPECT_TRUE(probe.reviewed.empty()) << "nobody may be there to answer";

    // The health client still gets its close.
    QuitProbe healthProbe;
    auto withHealth = healthProbe.delegate();
    auto log = std::make_shared<RecordingClient::Log>();
    withHealth->setHealth(adapter(log, 0, 20));
    withHealth->endSession();
    // Skipping the question does not skip the health close: the quit is still pending here and
    // follows when the close ends.
    EXPECT_EQ(healthProbe.quits, 0);
    ASSERT_TRUE(waitFor([&] { return healthProbe.quits == 1; }, 3000));
    EXPECT_EQ(log->take(), (std::vector<std::string>{"inactive", "close"}));
}

// The review runs inside requestQuit, as a modal alert would, so the callback calls the delegate
// again before the first request has its answer. Such a nested call must neither open a second
// review nor quit twice.
TEST(QuitRoutine, RequestsDuringTheReviewWaitForItsAnswer) {
    struct Case {
        const char* name;
        bool sessionEndsMeanwhile;
        bool answer;
    };
    for (const Case& c : {Case{"another request, then Keep Running", false, false},
                          Case{"another request, then Quit Anyway", false, true},
                          Case{"the session ends, then Keep Running", true, false},
                          Case{"the session ends, then Quit Anyway", true, true}}) {
        int quits = 0;
        int reviews = 0;
        ZizarerAppDelegate delegate([&] { ++quits; });
        delegate.setActiveWork([] { return std::optional<std::string>("A storage scan is still running."); });
        delegate.setQuitReview([&](const std::string&) {
            // The window is closed (or the session ends) while the alert is up.
            ++reviews;
            if (c.sessionEndsMeanwhile) {
                delegate.endSession();
            } else {
                delegate.requestQuit();
            }
            return c.answer;
        });
        delegate.requestQuit();
        EXPECT_EQ(reviews, 1) << c.name;
        // The session's end outweighs the answer. Only another request followed by Keep Running
        // gives 0; the other three cases give 1, including the one where both the session's end
        // and the answer call for a quit.
        EXPECT_EQ(quits, c.sessionEndsMeanwhile || c.answer ? 1 : 0) << c.name;
    }
}

class QuitDuringWork : public ModelTest {};

TEST_F(QuitDuringWork, AScanOrACleanupAsksWithTheReviewAlert) {
    auto& m = model();
    scanner->result = smallTree();
    // Holds the scan open, so it is certain to be running when the quit is requested.
    scanner->block();
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(m.isScanning());
    int quits = 0;
    ZizarerAppDelegate delegate([&] { ++quits; });
    delegate.setActiveWork([&] { return m.activeWorkDescription(); });
    // Joins the real parts: the model describes its work, the delegate passes that text on, and
    // the review turns it into an alert on the scripted platform.
    delegate.setQuitReview([&](const std::string& work) {
        return VantryQuitReview::shouldQuit(platform, "Zizarer", work);
    });
    // Scripted answers are button indexes in the order of the buttons checked below: 0 is Keep
    // Running, 1 is Quit Anyway.
    platform.answers.push_back(0);  // Keep Running
    delegate.requestQuit();
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].message, "Quit Zizarer?");
    EXPECT_EQ(platform.alerts[0].informative,
              "A storage scan is still running. Quitting now may interrupt it.");
    EXPECT_EQ(platform.alerts[0].buttons,
              (std::vector<std::string>{"Keep Running", "Quit Anyway"}));
    // The scan has to be over before the busy flag is set, because the second alert must describe
    // a storage operation and no longer a scan.
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    settle();

    m.setBusy(true, testSeam());                // a reviewed cleanup runs
    platform.answers.push_back(1);  // Quit Anyway
    delegate.requestQuit();
    EXPECT_EQ(platform.alerts.size(), 2u);
    EXPECT_EQ(platform.alerts[1].informative,
              "A storage operation is still running. Quitting now may interrupt it.");
    EXPECT_EQ(quits, 1);
    m.setBusy(false, testSeam());
}

// No work counts as permission to quit, so the result is true without an alert.
TEST(QuitReviewAlert, NothingRunningAsksNothing) {
    ScriptedPlatform platform;
    EXPECT_TRUE(VantryQuitReview::shouldQuit(platform, "Zizarer", std::nullopt));
    EXPECT_TRUE(platform.alerts.empty());
}

}  // namespace
}  // namespace zizarer::test
