// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <thread>

#include "WellobyTestSupport.h"
#include "diskcore/foundation/Error.h"
#include "support/ChildRun.h"

namespace welloby::testing {
namespace {

using nlohmann::json;

struct Fixture {
    std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
    ManualSleeper sleeper;
    TestClock clock;
    std::unique_ptr<WellobyClient> client = std::make_unique<WellobyClient>(
        "https://health.example.org", validKey(), transport, clock.clock(), sleeper.sleeper());

    // Waits until the drain has nothing left in flight.
    void settle() {
        for (int i = 0; i < 500 && client->diagnostics().queued > 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        client->flush();
    }
};

int errorCode(const std::function<void()>& make) {
    try {
        make();
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.domain(), kErrorDomain);
        return error.code();
    }
    return 0;
}

TEST(WellobyClientConstruction, AcceptsOnlyHttpsEndpointsAndTheKeyForm) {
    auto transport = std::make_shared<FakeTransport>();
    const int endpoint = static_cast<int>(WellobyError::invalidEndpoint);
    const int key = static_cast<int>(WellobyError::invalidPublicKey);
    struct Case {
        std::string endpoint;
        std::string key;
        int expected;
    };
    const std::vector<Case> cases = {
        {"https://health.example.org", validKey(), 0},
        {"HTTPS://health.example.org", validKey(), 0},
        {"http://health.example.org", validKey(),
         endpoint},  // plain http is refused on this system
        {"ftp://health.example.org", validKey(), endpoint},
        {"https://", validKey(), endpoint},
        {"https://me@health.example.org", validKey(), endpoint},
        {"https://me:secret@health.example.org", validKey(), endpoint},
        {"https://health.example.org/\r\nX: y", validKey(), endpoint},
        {"https://health.example.org", validKey('A'), key},
        {"https://health.example.org",
         std::string(WellobyClient::kKeyPrefix) + std::string(63, 'a'), key},
        {"https://health.example.org",
         std::string(WellobyClient::kKeyPrefix) + std::string(65, 'a'), key},
        {"https://health.example.org", "xxx_native_" + std::string(64, 'a'), key},
        {"https://health.example.org", " " + validKey(), key},
        {"ftp://health.example.org", "bad", endpoint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorCode([&] { WellobyClient client(c.endpoint, c.key, transport); }),
                  c.expected)
            << c.endpoint << " / " << c.key;
    }
    EXPECT_EQ(transport->count(), 0u);
}

TEST(WellobyClientConstruction, AppendsThePathToTheEndpointsPath) {
    for (const auto& [given, expected] : std::vector<std::pair<std::string, std::string>>{
             {"https://h.example.org", "https://h.example.org/v1/native"},
             {"https://h.example.org/", "https://h.example.org/v1/native"},
             {"https://h.example.org/base", "https://h.example.org/base/v1/native"},
             {"https://h.example.org:8443/base/", "https://h.example.org:8443/base/v1/native"},
         }) {
        EXPECT_EQ(WellobyClient::batchAddress(given).value_or("none"), expected) << given;
    }
}

TEST(WellobyClientHeartbeat, ActivationSendsAtOnceAndEveryPeriod) {
    Fixture f;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(f.transport->count(), 0u) << "construction sends nothing";

    f.client->setActive(true);
    f.transport->waitForRequests(1);
    f.client->setActive(true);  // no change
    f.settle();
    auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 1u);
    const json& heartbeat = batches[0];
    EXPECT_EQ(heartbeat.size(), 7u);
    EXPECT_EQ(heartbeat["schema_version"], 1);
    EXPECT_EQ(heartbeat["public_key"], validKey());
    EXPECT_EQ(heartbeat["active"], true);
    EXPECT_TRUE(heartbeat["events"].is_array() && heartbeat["events"].empty());
    EXPECT_TRUE(heartbeat["logs"].is_array() && heartbeat["logs"].empty());
    EXPECT_EQ(f.transport->waitForRequests(1)[0].url, "https://health.example.org/v1/native");
    EXPECT_EQ(
        f.transport->waitForRequests(1)[0].headers,
        (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));

    // The period elapses: the next heartbeat.
    ASSERT_EQ(f.sleeper.waitForSleeps(WellobyClient::kHeartbeatPeriod, 1), 1u);
    f.sleeper.release(WellobyClient::kHeartbeatPeriod);
    f.transport->waitForRequests(2);
    f.settle();
    EXPECT_EQ(f.transport->count(), 2u);

    // Deactivation sends nothing of its own.
    f.client->setActive(false);
    f.settle();
    EXPECT_EQ(f.transport->count(), 2u);
    EXPECT_EQ(f.client->diagnostics(), (WellobyDiagnostics{0, 0, 0, 0}))
        << "heartbeats count no items";
}

TEST(WellobyClientQueue, FlushTimerGathersItemsAndIsNotRestarted) {
    Fixture f;
    f.client->track("scan.started", "storage");
    f.client->track("scan.finished");
    EXPECT_EQ(f.sleeper.waitForSleeps(WellobyClient::kFlushDelay, 1), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(f.transport->count(), 0u);
    EXPECT_EQ(f.sleeper.waitForSleeps(WellobyClient::kFlushDelay, 1), 1u) << "one timer for both";
    f.sleeper.release(WellobyClient::kFlushDelay);
    f.transport->waitForRequests(1);
    f.settle();
    const auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["active"], false);
    ASSERT_EQ(batches[0]["events"].size(), 2u);
    EXPECT_EQ(batches[0]["events"][0]["name"], "scan.started");
    EXPECT_EQ(batches[0]["events"][0]["screen"], "storage");
    EXPECT_FALSE(batches[0]["events"][1].contains("screen"));
    EXPECT_EQ(f.client->diagnostics().accepted, 2);
}

TEST(WellobyClientQueue, TwentyFiveItemsSendAtOnceInBatchesOfTwentyFive) {
    Fixture f;
    for (int i = 0; i < 26; ++i) {
        f.client->track("tick");
    }
    f.transport->waitForRequests(2);
    f.settle();
    const auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["events"].size(), 25u);
    EXPECT_EQ(batches[1]["events"].size(), 1u);
    EXPECT_NE(batches[0]["batch_id"], batches[1]["batch_id"]);
}

TEST(WellobyClientQueue, TheNewestItemIsLostWhenTwoHundredWait) {
    Fixture f;
    f.transport->hold(true);
    for (int i = 0; i < 200; ++i) {
        f.client->track("tick");
    }
    EXPECT_EQ(f.client->diagnostics().queued, 200);
    f.client->track("tick");
    EXPECT_EQ(f.client->diagnostics(), (WellobyDiagnostics{0, 1, 0, 200}));
    f.transport->hold(false);
    f.client->close();
    EXPECT_EQ(f.client->diagnostics(), (WellobyDiagnostics{200, 1, 0, 0}));
}

TEST(WellobyClientQueue, NamesAndTextsThatFailTheirTestsAreDropped) {
    Fixture f;
    struct Case {
        std::function<void(WellobyClient&)> call;
        bool kept;
        const char* what;
    };
    const std::string longKey(65, 'k');
    WellobyProps tooMany;
    for (int i = 0; i < 41; ++i) {
        tooMany["p" + std::to_string(i)] = WellobyScalar::boolean(true);
    }
    const std::vector<Case> cases = {
        {[](WellobyClient& c) { c.track("Scan"); }, false, "capital letter"},
        {[](WellobyClient& c) { c.track("1scan"); }, false, "leading digit in track"},
        {[](WellobyClient& c) { c.track(""); }, false, "empty name"},
        {[](WellobyClient& c) { c.track(std::string(64, 'a')); }, true, "64 letters"},
        {[](WellobyClient& c) { c.track(std::string(65, 'a')); }, false, "65 letters"},
        {[](WellobyClient& c) { c.track("open", "main.window"); }, false, "dot in a screen"},
        {[](WellobyClient& c) { c.log("1scan", WellobyLogLevel::info); }, true,
         "leading digit in log"},
        {[](WellobyClient& c) { c.log("x", WellobyLogLevel::info, {}, "   "); }, false,
         "blank title"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info, {}, "  " + std::string(200, 't') + "  ");
         },
         true, "200 letters with spaces around"},
        {[](WellobyClient& c) { c.log("x", WellobyLogLevel::info, {}, std::string(201, 't')); },
         false, "201 letters"},
        {[&](WellobyClient& c) { c.log("x", WellobyLogLevel::info, tooMany); }, false,
         "41 properties"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info, {{"", WellobyScalar::null()}});
         },
         false, "empty key"},
        {[&](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info, {{longKey, WellobyScalar::null()}});
         },
         false, "key of 65"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info,
                   {{"k", WellobyScalar::string(std::string(501, 's'))}});
         },
         false, "string of 501"},
        {[](WellobyClient& c) {
             // 500 UTF-16 units of a two-byte letter: 1000 bytes, still within the limit.
             std::string text;
             for (int i = 0; i < 500; ++i) {
                 text += "é";
             }
             c.log("x", WellobyLogLevel::info, {{"k", WellobyScalar::string(text)}});
         },
         true, "500 units in more bytes"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info,
                   {{"k", WellobyScalar::number(std::numeric_limits<double>::infinity())}});
         },
         false, "infinite number"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::info, {{"k", WellobyScalar::number(std::nan(""))}});
         },
         false, "NaN"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::warn, {}, std::nullopt, std::nullopt,
                   "🙂🙂🙂🙂🙂🙂🙂🙂");
         },
         true, "icon of 16 units"},
        {[](WellobyClient& c) {
             c.log("x", WellobyLogLevel::warn, {}, std::nullopt, std::nullopt,
                   "🙂🙂🙂🙂🙂🙂🙂🙂a");
         },
         false, "icon of 17 units"},
    };
    for (const Case& c : cases) {
        const WellobyDiagnostics before = f.client->diagnostics();
        c.call(*f.client);
        const WellobyDiagnostics after = f.client->diagnostics();
        EXPECT_EQ(after.queued - before.queued, c.kept ? 1 : 0) << c.what;
        EXPECT_EQ(after.dropped - before.dropped, c.kept ? 0 : 1) << c.what;
    }
    f.client->close();
    const auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 1u);
    // Texts are sent untrimmed.
    bool sawPadded = false;
    for (const json& log : batches[0]["logs"]) {
        sawPadded = sawPadded ||
                    (log.contains("title") && log["title"].get<std::string>().starts_with("  t"));
        if (!log.contains("title")) {
            EXPECT_TRUE(log["props"].is_object());
        }
    }
    EXPECT_TRUE(sawPadded);
}

TEST(WellobyClientDelivery, RetriesBusyAndFailedAttemptsTwiceAndNothingElse) {
    struct Case {
        std::vector<int> statuses;
        size_t attempts;
        WellobyDiagnostics expected;
    };
    const std::vector<Case> cases = {
        {{503, 503, 200}, 3, {1, 0, 2, 0}}, {{503, 429, 503}, 3, {0, 1, 2, 0}},
        {{0, 0, 204}, 3, {1, 0, 2, 0}},  // the transport threw twice
        {{400}, 1, {0, 1, 0, 0}},           {{404}, 1, {0, 1, 0, 0}},
        {{302}, 1, {0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.transport->script(c.statuses);
        f.client->track("tick");
        f.client->close();
        EXPECT_EQ(f.transport->count(), c.attempts) << c.statuses[0];
        EXPECT_EQ(f.client->diagnostics(), c.expected) << c.statuses[0];
        if (c.attempts > 1) {
            const auto requests = f.transport->waitForRequests(c.attempts);
            EXPECT_EQ(requests.front().body, requests.back().body)
                << "every attempt sends the same batch";
        }
    }
}

TEST(WellobyClientSessions, GapsAndMidnightStartNewSessions) {
    Fixture f;
    const int64_t midnight = (f.clock.milliseconds / 86'400'000 + 1) * 86'400'000;
    f.clock.milliseconds = midnight - 10'000'000;
    auto sessionAfter = [&](int64_t advance) {
        f.clock.milliseconds += advance;
        f.client->track("tick");
        f.client->flush();
        return f.transport->batches().back()["session_id"].get<std::string>();
    };
    const std::string first = sessionAfter(0);
    EXPECT_EQ(sessionAfter(1'799'999), first);
    const std::string second = sessionAfter(1'800'000);
    EXPECT_NE(second, first);
    f.clock.milliseconds = midnight - 1000;
    const std::string third = sessionAfter(0);
    EXPECT_NE(third, second) << "the gap from the last send";
    EXPECT_NE(sessionAfter(2000), third) << "midnight UTC";
    EXPECT_EQ(first.size(), 36u);
    EXPECT_EQ(first, nlohmann::json(first).get<std::string>());
    for (char c : first) {
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }
}

TEST(WellobyClientClose, SendsWhatWaitsAtOnceAndThenOnlyDrops) {
    Fixture f;
    f.client->flush();  // nothing owed: returns at once
    EXPECT_EQ(f.transport->count(), 0u);
    f.client->setActive(true);
    f.transport->waitForRequests(1);
    f.settle();
    for (int i = 0; i < 5; ++i) {
        f.client->track("tick");
    }
    f.client->close();
    const auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 2u) << "the heartbeat and one batch; no last heartbeat";
    EXPECT_EQ(batches[1]["events"].size(), 5u);
    EXPECT_EQ(batches[1]["active"], false);
    EXPECT_EQ(f.client->diagnostics().queued, 0);
    f.client->track("tick");
    f.client->setActive(true);
    f.client->close();
    EXPECT_EQ(f.client->diagnostics(), (WellobyDiagnostics{5, 1, 0, 0}));
    EXPECT_EQ(f.transport->count(), 2u);
}

TEST(WellobyClientClose, WithoutThreadsItemsWaitAndClosingDropsThem) {
    auto answer = diskcore::test::withThreadLimit(0, [] {
        Fixture f;
        f.client->setActive(true);  // neither the heartbeat's drain nor its timer can start
        for (int i = 0; i < 30; ++i) {
            f.client->track("tick");
        }
        const int64_t waiting = f.client->diagnostics().queued;
        f.client->close();
        return std::to_string(waiting) + " waited, " + std::to_string(f.transport->count()) + " sent, " +
               std::to_string(f.client->diagnostics().queued) + " left";
    }, 30);
    if (!answer) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    EXPECT_EQ(*answer, "30 waited, 0 sent, 0 left");
}

TEST(WellobyClientClose, ReleasingTheClientStopsItsTimers) {
    Fixture f;
    f.client->setActive(true);
    f.client->track("tick");
    f.transport->waitForRequests(1);
    f.client.reset();  // must not wait for the 30 s heartbeat
    SUCCEED();
}

TEST(WellobyClientDelivery, OversizedBatchesAreHalvedUntilTheyFit) {
    Fixture f;
    f.transport->hold(true);
    for (int i = 0; i < 25; ++i) {
        f.client->log("big", WellobyLogLevel::info,
                      {{"a", WellobyScalar::string(std::string(500, 'a'))},
                       {"b", WellobyScalar::string(std::string(500, 'b'))}},
                      std::nullopt, std::string(2000, 'd'));
    }
    f.transport->hold(false);
    f.client->close();
    const auto batches = f.transport->batches();
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["logs"].size(), 12u);
    EXPECT_EQ(batches[1]["logs"].size(), 13u);
    EXPECT_NE(batches[0]["batch_id"], batches[1]["batch_id"]);
    EXPECT_EQ(f.client->diagnostics().accepted, 25);
    for (const WellobyRequest& request : f.transport->waitForRequests(2)) {
        EXPECT_LE(request.body.size(), WellobyClient::kLargestBody);
    }

    Fixture lone;
    lone.client->log("big", WellobyLogLevel::info, {}, std::nullopt, std::string(2000, 'd'));
    // One item can never exceed the limit with the field limits in place;
    // the limit itself is covered by the halving above.
    lone.client->close();
    EXPECT_EQ(lone.client->diagnostics().accepted, 1);
}

}  // namespace
}  // namespace welloby::testing
