// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/dashboard/TrashInventoryModel.h"
#include "support/TempDir.h"

using namespace zizarer;
using diskcore::TrashInventoryReport;

namespace {

// Items go in through add(), in the order given, so the report does its own bookkeeping. The
// skipped count is set afterwards as a plain number, with no items behind it.
TrashInventoryReport reportOf(std::vector<std::pair<std::string, int64_t>> items, int64_t skipped = 0) {
    TrashInventoryReport report;
    for (auto& [name, bytes] : items) {
        diskcore::TrashItem item;
        item.allocatedBytes = bytes;
        report.add(item, name);
    }
    report.skipped = skipped;
    return report;
}

// A measurement that waits until the test releases it, then answers or throws.
class SlowMeasure {
public:
    // The function returned holds this, so a SlowMeasure has to outlive the model that calls it;
    // the test declares it first for that reason. The measurement waits on another thread than the
    // test's, hence the mutex around every counter.
    TrashInventoryModel::Measure measure() {
        return [this](const std::vector<std::string>& excluded, const diskcore::CancellationToken& token) {
            std::unique_lock lock(m_mutex);
            // Calls are numbered from 1 as they begin. Call n may answer once m_released has
            // reached n, so release(1) lets the first go and holds the second.
            const int call = ++m_calls;
            m_seen.push_back(excluded);
            // The wait is cut into 5 ms pieces because cancelling the token does not notify
            // m_changed. With a plain wait, a cancelled call would sleep until the next release.
            while (!(m_released >= call || token.isCancelled())) {
                m_changed.wait_for(lock, std::chrono::milliseconds(5));
            }
            // Cancellation is looked at before the failure and the answer, so a call that is both
            // released and cancelled still ends as cancelled.
            if (token.isCancelled()) {
                throw diskcore::CancelledError();
            }
            if (m_failure) {
                throw diskcore::EngineError("TrashInventory", 1, *m_failure);
            }
            // The answer carries its call number: the second call gives "call2" with 200 bytes,
            // which tells the test whose outcome landed.
            return reportOf({{"call" + std::to_string(call), 100 * call}});
        };
    }
    // The argument is the total number of calls let through so far, not a number to add. Leaving
    // out the failure clears the one set before, so later calls succeed again.
    void release(int calls, std::optional<std::string> failure = std::nullopt) {
        std::lock_guard lock(m_mutex);
        m_released = calls;
        m_failure = std::move(failure);
        m_changed.notify_all();
    }
    int calls() {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    int m_released = 0;
    std::optional<std::string> m_failure;
    std::vector<std::vector<std::string>> m_seen;
};

// Turns the event loop while it waits, which the outcome needs to reach the model. Returns false
// if the model is still loading after 20 seconds.
bool settles(TrashInventoryModel& model) {
    return QTest::qWaitFor([&] { return !model.loading(); }, 20000);
}

}  // namespace

TEST(TrashInventoryModel, EveryStateHasItsSizeLabel) {
    struct Case {
        const char* name;
        std::function<TrashInventoryReport()> outcome;
        std::string label;
        std::optional<std::string> error;
    };
    const std::string sentence = "Home Trash is excluded by your folder settings.";
    // 4096 + 8192 = 12288 bytes for the measured row. Two skipped items add "partial" to the size
    // but are no error. The failing function spells out its return type because it has no return
    // statement to deduce one from.
    const Case cases[] = {
        {"empty", [] { return reportOf({}); }, diskcore::DiskFormat::bytes(0), std::nullopt},
        {"measured", [] { return reportOf({{"a", 4096}, {"b", 8192}}); },
         diskcore::DiskFormat::bytes(12288), std::nullopt},
        {"partial", [] { return reportOf({{"a", 4096}}, 2); },
         diskcore::DiskFormat::bytes(4096) + " · partial", std::nullopt},
        {"failed", [&]() -> TrashInventoryReport { throw diskcore::EngineError("TrashInventory", 1, sentence); },
         "Size unavailable", sentence},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrashInventoryModel model([&](const auto&, const auto&) { return c.outcome(); });
        EXPECT_EQ(model.sizeLabel(), "Not measured");
        model.refresh({});
        // Read before the event loop has turned, so refresh() itself must have set the loading
        // state.
        EXPECT_EQ(model.sizeLabel(), "Measuring…");
        ASSERT_TRUE(settles(model));
        EXPECT_EQ(model.sizeLabel(), c.label);
        EXPECT_EQ(model.error(), c.error);
        // Report and error exclude each other: after a failure there is no report, after a success
        // no error.
        EXPECT_EQ(model.report() != nullptr, !c.error.has_value());
    }
}

TEST(TrashInventoryModel, ItemsAreLargestFirstAndTheTotalSaturates) {
    // The other four sizes add up to 200, so the sum would pass the 64-bit limit by 190. The total
    // has to stop at the limit and not wrap to a negative number. Of the two items of 50 bytes,
    // the one added first comes first.
    const int64_t huge = std::numeric_limits<int64_t>::max() - 10;
    TrashInventoryModel model([&](const auto&, const auto&) {
        return reportOf({{"small", 10}, {"tie-1", 50}, {"big", 90}, {"tie-2", 50}, {"huge", huge}});
    });
    model.refresh({});
    ASSERT_TRUE(settles(model));
    std::vector<std::string> names;
    for (const auto& item : model.items()) {
        names.emplace_back(item.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"huge", "big", "tie-1", "tie-2", "small"}));
    EXPECT_EQ(model.allocatedBytes(), std::numeric_limits<int64_t>::max());
}

// Only the newest request publishes: a replaced or cancelled measurement
// that still arrives is dropped, and loading follows the newest request.
TEST(TrashInventoryModel, ANewerRequestOrACancelDropsTheOlderOutcome) {
    SlowMeasure slow;
    TrashInventoryModel model(slow.measure());
    QSignalSpy reports(&model, &TrashInventoryModel::reportChanged);
    model.refresh({"/first"});
    // Waits until the first measurement is under way, so that the next refresh replaces a running
    // one and not one still queued.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.calls() == 1; }, 20000));
    model.refresh({"/second"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.calls() == 2; }, 20000));
    // The first call is now free to answer. Whether it ends with a result or as cancelled, 50 ms
    // of event loop give it time to arrive, and it must not end the loading that belongs to the
    // second.
    slow.release(1);
    QTest::qWait(50);
    EXPECT_TRUE(model.loading()) << "the first outcome ended nothing";
    slow.release(2);
    ASSERT_TRUE(settles(model));
    ASSERT_TRUE(model.report());
    ASSERT_EQ(model.items().size(), 1u);
    EXPECT_EQ(model.items()[0].name, "call2");

    // A cancel ends measuring at once; the late result does not land.
    model.refresh({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.calls() == 3; }, 20000));
    model.cancel();
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.sizeLabel(), "Not measured");
    // Lets the cancelled call go in case it had not seen the cancel yet. The missing report also
    // shows that "call2" from the earlier request is no longer kept.
    slow.release(3);
    QTest::qWait(50);
    EXPECT_FALSE(model.report());
    EXPECT_EQ(model.sizeLabel(), "Not measured");

    // A failure, then a refresh: the error clears as the new one starts.
    model.refresh({});
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.calls() == 4; }, 20000));
    slow.release(4, "Home Trash could not be read: Input/output error");
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.sizeLabel(), "Size unavailable");
    model.refresh({});
    // Checked before the fifth call is released, so it is the start of the refresh that clears the
    // error and not its result.
    EXPECT_FALSE(model.error());
    slow.release(5);
    ASSERT_TRUE(settles(model));
}

// The real mover fills the Trash of this test's XDG_DATA_HOME; the model
// finds each item with where it came from.
TEST(TrashInventoryModel, MeasuresWhatTheMoverPutInTheTrash) {
    diskcore::test::TempDir dir;
    dir.writeSized("notes/draft.txt", 20000);
    diskcore::FreedesktopTrash::standard().moveToTrash(dir.path("notes/draft.txt"));
    TrashInventoryModel model;
    model.refresh({});
    ASSERT_TRUE(settles(model));
    ASSERT_TRUE(model.report()) << model.error().value_or("");
    // The Trash may hold other items, so the test looks for its own by original path and expects
    // no particular count.
    bool found = false;
    for (const auto& item : model.items()) {
        if (item.originalPath == dir.path("notes/draft.txt")) {
            found = true;
            EXPECT_EQ(item.originalName(), "draft.txt");
            EXPECT_TRUE(item.deletionDate.has_value());
            // Allocation goes by blocks and can exceed the file's length, so this is a lower
            // bound.
            EXPECT_GE(item.allocatedBytes, 20000);
            EXPECT_TRUE(model.report()->locations.at(item.location).location.isHome);
        }
    }
    EXPECT_TRUE(found);
    // The excluded folder is the one that holds the Trash, not the Trash itself. That is enough to
    // exclude it, and the outcome is an error rather than an empty report.
    model.refresh({qEnvironmentVariable("XDG_DATA_HOME").toStdString()});
    ASSERT_TRUE(settles(model));
    EXPECT_EQ(model.error(), "Home Trash is excluded by your folder settings.");
}
