// SPDX-License-Identifier: MIT
// The model's long operations as the work coordinator sees them: the busy
// flags they publish and the work they hold back.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ModelTestSupport.h"
#include "diskcore/cleanup/LiveRemovalReport.h"

namespace zizarer::test {
namespace {

// A gate a worker waits at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [&] { return m_open; });
    }
    void open() {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

class ModelWork : public ModelTest {
protected:
    diskcore::SharedScan tree(double started) {
        TreeBuilder builder("/root", diskcore::Date{started});
        builder.file(0, "a.txt", 10);
        return builder.build();
    }
};

TEST_F(ModelWork, RemovalMeasurementHoldsTheModelBusyUntilItEnds) {
    auto& m = model();
    const std::string folder = temp.make("measured");
    m.setBusy(true, testSeam());
    EXPECT_FALSE(m.measureRemoval({folder}, 1000, {}, [](auto&) { FAIL() << "refused work reports nothing"; }));
    m.setBusy(false, testSeam());
    m.feature<EasyMoveModel>().setBusy(true);
    EXPECT_FALSE(m.measureRemoval({folder}, 1000, {}, [](auto&) { FAIL() << "refused work reports nothing"; }));
    m.feature<EasyMoveModel>().setBusy(false);

    bool ended = false;
    bool measured = false;
    ASSERT_TRUE(m.measureRemoval({folder}, 1000, {}, [&](JobOutcome<diskcore::LiveRemovalReport>& outcome) {
        ended = true;
        measured = outcome.value.has_value();
        EXPECT_FALSE(m.busy()) << "the work has ended when its outcome arrives";
    }));
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.activeWorkDescription(), "A storage operation is still running.");
    m.start("/root", std::nullopt, false, true, false);
    EXPECT_FALSE(m.isScanning()) << "a measurement holds back a scan";
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(measured);
    EXPECT_FALSE(m.busy());
}

// A retention that starts while a save runs and ends after it: the save's
// end must not be undone by the retention putting back the flag it found.
TEST_F(ModelWork, RetentionEndingAfterASaveLeavesNothingBusy) {
    defaults->set("snapshotRetentionPerRoot", 7);
    auto gateSave = std::make_shared<Gate>();
    auto gateFirstLoad = std::make_shared<Gate>();
    auto loads = std::make_shared<std::atomic<int>>(0);
    auto save = services.saveSnapshot;
    auto load = services.loadHistory;
    services.saveSnapshot = [save, gateSave](const diskcore::ScanResult& scan, const std::string& directory,
                                             diskcore::Date now, bool archive) {
        gateSave->wait();
        return save(scan, directory, now, archive);
    };
    services.loadHistory = [load, gateFirstLoad, loads](const std::string& directory) {
        if (loads->fetch_add(1) == 0) {
            gateFirstLoad->wait();
        }
        return load(directory);
    };
    scanTo(tree(1000));
    auto& m = model();
    m.saveSnapshot();
    ASSERT_TRUE(m.snapshotBusy());
    bool retained = false;
    m.applySnapshotRetention([&] { retained = true; });
    gateSave->open();
    // The save's own reload, retention and last reload have ended (the
    // held retention's load is still waiting at its gate).
    ASSERT_TRUE(waitUntil([&] { return loads->load() >= 4 && !m.snapshotHistoryLoading(); }));
    EXPECT_EQ(m.snapshotNotice(), "Snapshot saved to History");
    EXPECT_FALSE(retained);
    gateFirstLoad->open();
    ASSERT_TRUE(waitUntil([&] { return retained; }));
    settle();
    EXPECT_FALSE(m.snapshotBusy());
    EXPECT_EQ(m.activeWorkDescription(), std::nullopt);
}

}  // namespace
}  // namespace zizarer::test
