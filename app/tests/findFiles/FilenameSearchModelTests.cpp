// SPDX-License-Identifier: MIT
// The filename search model over a scripted service: debounce, generations,
// the hit check and the cap.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "LogCapture.h"
#include "ModelTestSupport.h"
#include "ScriptedSearchService.h"
#include "diskcore/foundation/Error.h"
#include "model/findFiles/FilenameSearchModel.h"

namespace zizarer {
namespace {

using test::ScriptedService;
using test::TreeBuilder;

// Drives the search model through update() and cancel(), while a scripted service supplies hits,
// failures or a held call. Both sides share one state object, whose mutex guards the reply and the
// list of queries received. Each test scripts the reply, sends a query, runs the event loop until
// the model is idle and then compares what was published with what reached the service.
class SearchModel : public ::testing::Test {
protected:
    // The root has id 0 and the 300 files follow, so the valid ids are 0 to 300 and 301 is the
    // first one outside the scan.
    SearchModel() {
        TreeBuilder tree("/home/me");
        for (int i = 0; i < 300; ++i) {
            tree.file(0, "file" + std::to_string(i), 10);
        }
        scan = tree.build();
        model = std::make_unique<FilenameSearchModel>(std::make_unique<ScriptedService>(shared));
    }
    // Replaces the list in the shared reply. Even with no ids the reply then has a list, which
    // differs from a reply whose hits are absent.
    void setHits(std::vector<int64_t> ids) {
        std::lock_guard lock(shared->mutex);
        shared->reply.hits = std::vector<FilenameSearchHit>{};
        for (int64_t id : ids) {
            shared->reply.hits->push_back({id, 1});
        }
    }
    // Runs the event loop until the model is idle again (or 3 s).
    void settle() {
        // The first short wait lets the request get going, and the last one lets trailing events
        // arrive after the model turns idle. Running out of time is not reported here, so the
        // checks that follow have to notice it.
        QElapsedTimer timer;
        timer.start();
        QTest::qWait(5);
        while (model->busy() && timer.elapsed() < 3000) {
            QTest::qWait(5);
        }
        QTest::qWait(20);
    }
    // Counts the queries that got as far as the service, which can be fewer than the calls to
    // update().
    size_t calls() {
        std::lock_guard lock(shared->mutex);
        return shared->queries.size();
    }

    // Declared before the model, so it is ready when the constructor hands it to the service.
    std::shared_ptr<ScriptedService::Shared> shared = std::make_shared<ScriptedService::Shared>();
    diskcore::SharedScan scan;
    std::unique_ptr<FilenameSearchModel> model;
    QUuid identity = QUuid::createUuid();
};

TEST_F(SearchModel, BlankQueryOrNoScanSearchesNothing) {
    for (auto [withScan, query] : {std::pair{true, QStringLiteral("   ")}, std::pair{true, QStringLiteral("\n\t")},
                                   std::pair{false, QStringLiteral("report")}}) {
        // Each update must signal exactly once and leave the model idle, even when there is
        // nothing to search. The settle below would give a delayed search time to show up in
        // calls().
        QSignalSpy spy(model.get(), &FilenameSearchModel::changed);
        model->update(withScan ? scan : nullptr, identity, query, 0);
        EXPECT_FALSE(model->busy());
        EXPECT_EQ(spy.count(), 1);
        settle();
    }
    EXPECT_EQ(calls(), 0u);
    EXPECT_FALSE(model->resultContext());
}

TEST_F(SearchModel, PublishesTheQueryAsTypedWithCheckedAndCappedHits) {
    struct Case {
        const char* name;
        std::vector<int64_t> ids;
        size_t published;
        bool truncated;
    };
    std::vector<int64_t> twoHundred, twoHundredOne, mixed;
    for (int64_t i = 0; i < 200; ++i) twoHundred.push_back(i);
    twoHundredOne = twoHundred;
    twoHundredOne.push_back(200);
    // Ids 0 to 189 are valid and the other 60 run from 1190 to 1249. Of these 250 hits 190 remain,
    // and the result is not marked as truncated: ids are checked before the cap of 200 is applied.
    for (int64_t i = 0; i < 250; ++i) mixed.push_back(i < 190 ? i : 1000 + i);
    const Case cases[] = {
        {"exactly 200", twoHundred, 200, false},
        {"201", twoHundredOne, 200, true},
        {"impossible ids", {-1, 0, 301}, 1, false},
        {"60 beyond the scan", mixed, 190, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setHits(c.ids);
        model->update(scan, identity, QStringLiteral(" file "), 0);
        // Busy from the moment of the update, so the debounce time counts as searching too.
        EXPECT_TRUE(model->busy());
        settle();
        ASSERT_TRUE(model->resultContext());
        EXPECT_EQ(model->resultContext()->query, QStringLiteral(" file "));
        EXPECT_EQ(model->hits().size(), c.published);
        EXPECT_EQ(model->truncated(), c.truncated);
        EXPECT_FALSE(model->error());
    }
    {
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(shared->queries.back(), " file ");
        // Removes the list itself rather than emptying it, for the last step of the test.
        shared->reply.hits.reset();
    }
    model->update(scan, identity, QStringLiteral("x"), 0);
    settle();
    ASSERT_TRUE(model->resultContext()) << "no hits key: an empty list";
    EXPECT_TRUE(model->hits().empty());
}

TEST_F(SearchModel, KeystrokesWithinTheDebounceReachTheServiceOnce) {
    auto first = model->update(scan, identity, QStringLiteral("rep"), 0);
    // Shorter than the debounce, so the first query is cancelled before it is sent. The tests that
    // need a query to reach the service wait 200 ms instead.
    QTest::qWait(50);
    model->cancel(first);
    model->update(scan, identity, QStringLiteral("repo"), 0);
    settle();
    std::lock_guard lock(shared->mutex);
    ASSERT_EQ(shared->queries.size(), 1u);
    EXPECT_EQ(shared->queries[0], "repo");
}

TEST_F(SearchModel, OnlyTheNewestRequestPublishes) {
    setHits({1});
    {
        std::lock_guard lock(shared->mutex);
        shared->hold = true;
    }
    model->update(scan, identity, QStringLiteral("first"), 0);
    // Long enough for the first query to pass the debounce and be held in the service, so that two
    // requests really overlap.
    QTest::qWait(200);
    setHits({2});
    model->update(scan, identity, QStringLiteral("second"), 0);
    {
        // The flag changes under the mutex and the notification follows, so a waiting service call
        // cannot miss it.
        std::lock_guard lock(shared->mutex);
        shared->hold = false;
    }
    shared->released.notify_all();
    settle();
    // Extra time for the older answer to come in late. It must not replace the result of the
    // second query.
    QTest::qWait(250);
    EXPECT_EQ(calls(), 2u) << "both reach the service";
    ASSERT_TRUE(model->resultContext());
    EXPECT_EQ(model->resultContext()->query, QStringLiteral("second"));
}

TEST_F(SearchModel, CancelledWhileCurrentEndsQuietly) {
    {
        std::lock_guard lock(shared->mutex);
        shared->hold = true;
    }
    auto request = model->update(scan, identity, QStringLiteral("report"), 0);
    QTest::qWait(200);
    model->cancel(request);
    // Cancelling ends the busy state at once, although the service is still held. It counts
    // neither as a failure nor as an empty result.
    EXPECT_FALSE(model->busy());
    settle();
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(model->resultContext());
    EXPECT_TRUE(model->hits().empty());
}

TEST_F(SearchModel, FailurePublishesItsSentence) {
    {
        std::lock_guard lock(shared->mutex);
        shared->failure = "Filename search stopped. Try again.";
    }
    model->update(scan, identity, QStringLiteral("report"), 0);
    settle();
    ASSERT_TRUE(model->error());
    EXPECT_EQ(*model->error(), QStringLiteral("Filename search stopped. Try again."));
    // A failed search leaves no result context, so the page can tell it from a search that found
    // nothing.
    EXPECT_FALSE(model->resultContext());
    EXPECT_FALSE(model->busy());
}

// The sentence the page shows is in the log too, as a warning of the
// feature's category.
TEST_F(SearchModel, AFailureIsLoggedInTheFindFilesCategory) {
    {
        std::lock_guard lock(shared->mutex);
        shared->failure = "Filename search stopped. Try again.";
    }
    // Created before the update, so that the warning is captured when it is written.
    test::LogCapture log;
    model->update(scan, identity, QStringLiteral("report"), 0);
    settle();
    ASSERT_TRUE(model->error());
    const auto warnings = log.texts(QStringLiteral("zizarer.findFiles"), QtWarningMsg);
    // Exactly one, so the same failure must not be logged again on its way to the page.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], QStringLiteral("Filename search stopped. Try again."));
}

}  // namespace
}  // namespace zizarer
