// SPDX-License-Identifier: MIT
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>

#include "model/dashboard/DashboardModel.h"

using namespace zizarer;
namespace metrics = diskcore::StorageDashboardMetrics;

namespace {

// A timer the test fires by hand.
class ManualTimer : public SamplingTimer {
public:
    // Kept apart from the timer because the model takes ownership of the timer itself. The test
    // holds the same State through a shared_ptr and can look at it after the timer is handed over.
    struct State {
        std::function<void()> pending;
        std::chrono::milliseconds pause{0};
        int starts = 0;
    };
    explicit ManualTimer(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    void start(std::chrono::milliseconds pause, std::function<void()> fire) override {
        m_state->pending = std::move(fire);
        m_state->pause = pause;
        ++m_state->starts;
    }
    // An empty function means "not armed", which is what the tests check to see that a loop has
    // ended.
    void stop() override { m_state->pending = nullptr; }

private:
    std::shared_ptr<State> m_state;
};

// Readings whose counters grow by 1 MB of reads and 2 MB of writes per
// second of uptime.
struct FakeCounters {
    // Atomic because the test reads the count while readings may run on another thread.
    std::atomic<int> readings{0};
    DashboardModel::IOReading reading() {
        return [this] {
            // The count starts at 1. Reading 1 has uptime 102 with 2 MB read and 4 MB written,
            // reading 2 has uptime 104 with 4 MB and 8 MB. The differences over 2 seconds give
            // 1,000,000 and 2,000,000 bytes per second.
            const int n = readings.fetch_add(1) + 1;
            metrics::IOSample sample;
            sample.uptime = 100.0 + 2.0 * n;
            sample.bootTime = diskcore::Date{1000};
            sample.drivers.push_back({1 << 16, uint64_t(2'000'000) * n, uint64_t(4'000'000) * n});
            return sample;
        };
    }
};

bool fire(ManualTimer::State& timer) {
    // Waits for the loop to arm the timer, since a reading finishes at its own pace. On a timeout
    // the caller gets false and can stop the test instead of calling an empty function.
    if (!QTest::qWaitFor([&] { return bool(timer.pending); }, 20000)) {
        return false;
    }
    // The callback is taken out and pending cleared before the call, because the call may lead to
    // start() storing the next callback. Clearing afterwards could wipe that one. The explicit
    // nullptr is needed since a moved-from std::function has no specified content.
    auto call = std::move(timer.pending);
    timer.pending = nullptr;
    call();
    return true;
}

}  // namespace

TEST(DashboardModel, ARefreshWhileOneRunsIsDropped) {
    std::atomic<int> collections{0};
    std::atomic<bool> release{false};
    DashboardModel::Collectors collectors;
    collectors.report = [&] {
        ++collections;
        // Holds the collection open until the test releases it, so the second refresh() surely
        // comes while the first one is still running.
        while (!release) {
            QThread::msleep(1);
        }
        diskcore::SystemStorageReport report;
        report.collectedAt = diskcore::Date{42};
        return report;
    };
    collectors.health = [] { return std::vector<diskcore::NVMeHealthInfo>(1); };
    DashboardModel model(collectors);
    std::vector<std::string> order;
    QObject::connect(&model, &DashboardModel::reportChanged, [&] { order.push_back("report"); });
    QObject::connect(&model, &DashboardModel::healthChanged, [&] { order.push_back("health"); });
    QObject::connect(&model, &DashboardModel::loadingChanged,
                     [&] { order.push_back(model.loading() ? "loading" : "done"); });
    model.refresh();
    model.refresh();
    // Set only after both refresh() calls have returned, on the same thread, so refresh() must not
    // wait for its collector: it would block here for good.
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, 20000));
    EXPECT_EQ(collections.load(), 1);
    // A second "loading" would show that the dropped refresh had started after all. "done" comes
    // last, so a listener that waits for loading to end finds both the report and the health
    // records in place.
    EXPECT_EQ(order, (std::vector<std::string>{"loading", "report", "health", "done"}));
    ASSERT_TRUE(model.report());
    EXPECT_EQ(model.report()->collectedAt, diskcore::Date{42});
    EXPECT_EQ(model.health().size(), 1u);
}

// The loop: waiting, then measured from the second reading, one reading per
// pause; cancelling returns the rates to waiting and stops the readings.
TEST(DashboardModel, TheSamplingLoopReadsOncePerPauseUntilCancelled) {
    // The collectors are left empty because sampling does not use them, and refresh() is not
    // called here.
    DashboardModel model(DashboardModel::Collectors{});
    FakeCounters counters;
    auto timer = std::make_shared<ManualTimer::State>();
    auto ticket = model.sampleWhileVisible(counters.reading(), DashboardModel::kSampleInterval,
                                           std::make_unique<ManualTimer>(timer));
    EXPECT_EQ(model.ioRates(), metrics::IORates::waiting());
    // An armed timer tells that the first reading has been handled. One reading has nothing to be
    // compared with, so the rates still wait for a sample.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(timer->pending); }, 20000));
    EXPECT_EQ(counters.readings.load(), 1);
    EXPECT_EQ(model.ioRates().read.reason(), metrics::IOUnavailable::waitingForSample);
    EXPECT_EQ(timer->pause, std::chrono::milliseconds(2000));

    ASSERT_TRUE(fire(*timer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.ioRates().read.isMeasured(); }, 20000));
    EXPECT_DOUBLE_EQ(*model.ioRates().read.bytesPerSecond(), 1'000'000.0);
    EXPECT_DOUBLE_EQ(*model.ioRates().write.bytesPerSecond(), 2'000'000.0);
    EXPECT_EQ(counters.readings.load(), 2);

    // Cancelling only once the timer is armed again gives cancel() a pending callback to clear,
    // which the check on the timer then proves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(timer->pending); }, 20000));
    ticket->cancel();
    EXPECT_EQ(model.ioRates(), metrics::IORates::waiting());
    EXPECT_FALSE(timer->pending);
    // Leaves time for a stray reading to show up in the count before it is compared.
    QTest::qWait(20);
    EXPECT_EQ(counters.readings.load(), 2);
}

// A reading still running when its loop is cancelled or superseded lands in
// nothing; the newest loop alone writes the rates.
TEST(DashboardModel, ACancelledOrSupersededLoopLeavesTheRatesAlone) {
    DashboardModel model(DashboardModel::Collectors{});
    std::atomic<bool> release{false};
    FakeCounters counters;
    // The inner reading, which raises the count, runs only after the release. A count of 1
    // therefore means that the held reading has got through.
    auto slowReading = [&, inner = counters.reading()] {
        while (!release) {
            QThread::msleep(1);
        }
        return inner();
    };
    auto firstTimer = std::make_shared<ManualTimer::State>();
    auto first = model.sampleWhileVisible(slowReading, DashboardModel::kSampleInterval,
                                          std::make_unique<ManualTimer>(firstTimer));
    FakeCounters quick;
    auto secondTimer = std::make_shared<ManualTimer::State>();
    // Starting a second loop supersedes the first without its ticket being cancelled. The first
    // reading is still held, so the second loop must reach its rates without waiting for it.
    auto second = model.sampleWhileVisible(quick.reading(), DashboardModel::kSampleInterval,
                                           std::make_unique<ManualTimer>(secondTimer));
    ASSERT_TRUE(fire(*secondTimer));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.ioRates().read.isMeasured(); }, 20000));
    const metrics::IORates measured = model.ioRates();
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return counters.readings.load() == 1; }, 20000));
    // The count rises inside the reading, before its result gets back to the model. The extra wait
    // gives that result time to arrive and do harm if it were not dropped.
    QTest::qWait(50);
    EXPECT_EQ(model.ioRates(), measured) << "the superseded loop's reading was dropped";
    EXPECT_FALSE(firstTimer->pending) << "and it ended";
    first->cancel();
    EXPECT_EQ(model.ioRates(), measured) << "cancelling a superseded loop keeps the newer rates";
    // Giving up the ticket ends the loop just as cancel() does, and the rates go back to waiting.
    second.reset();
    EXPECT_EQ(model.ioRates(), metrics::IORates::waiting());
}

// A drive takes a health record only when it is surely its own.
TEST(DashboardModel, HealthPairsByKernelNameOrAUniqueProductName) {
    auto device = [](std::string product, std::string kernel, bool image = false) {
        diskcore::StorageDeviceInfo info;
        info.productName = std::move(product);
        info.kernelName = std::move(kernel);
        info.isDiskImage = image;
        return info;
    };
    auto record = [](std::string product, std::string kernel, uint64_t mediaErrors) {
        diskcore::NVMeHealthInfo info;
        info.deviceName = std::move(product);
        info.kernelName = std::move(kernel);
        info.mediaErrors = mediaErrors;
        return info;
    };
    struct Case {
        const char* name;
        std::vector<diskcore::StorageDeviceInfo> devices;
        std::vector<diskcore::NVMeHealthInfo> health;
        std::vector<int> expected;  // the record index per device, -1 for none
    };
    // Where both sides carry a kernel name, it decides. The product name serves only for a record
    // without one, and only if a single drive that is not a disk image bears it. In the third case
    // the lone record has index 0 but belongs to the second drive, hence {-1, 0}.
    const Case cases[] = {
        {"two drives of one model, by kernel name",
         {device("WD SN770", "nvme0n1"), device("WD SN770", "nvme1n1")},
         {record("WD SN770", "nvme0n1", 0), record("WD SN770", "nvme1n1", 5)}, {0, 1}},
        {"two drives of one model without kernel names",
         {device("WD SN770", ""), device("WD SN770", "")},
         {record("WD SN770", "", 0), record("WD SN770", "", 5)}, {-1, -1}},
        {"two of one model, only the second answered",
         {device("WD SN770", "nvme0n1"), device("WD SN770", "nvme1n1")},
         {record("WD SN770", "nvme1n1", 5)}, {-1, 0}},
        {"one drive of its model, record without kernel name",
         {device("Samsung 990", "nvme0n1"), device("ST2000", "sda")},
         {record("Samsung 990", "", 0)}, {0, -1}},
        {"a record naming another kernel device is not taken",
         {device("Samsung 990", "nvme0n1")}, {record("Samsung 990", "nvme1n1", 0)}, {-1}},
        {"a disk image of the same name does not count",
         {device("Disk", "nvme0n1"), device("Disk", "loop0", true)}, {record("Disk", "", 0)}, {0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t i = 0; i < c.devices.size(); ++i) {
            // Images are not looked up themselves, but they stay in the list passed to
            // healthFor(), as the last case needs. Their entry in expected is a placeholder that
            // keeps the indexes aligned.
            if (c.devices[i].isDiskImage) {
                continue;
            }
            const diskcore::NVMeHealthInfo* found = DashboardModel::healthFor(c.devices, i, c.health);
            // The subtraction needs a pointer into c.health itself, so healthFor() has to return
            // an element of the vector it was given, or null.
            const int index = found ? int(found - c.health.data()) : -1;
            EXPECT_EQ(index, c.expected[i]) << "device " << i;
        }
    }
}
