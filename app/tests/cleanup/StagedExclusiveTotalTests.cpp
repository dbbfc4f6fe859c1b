// SPDX-License-Identifier: MIT
// The staged list's exclusive total measured on the session's workers.
#include <QCoreApplication>

#include "ModelTestSupport.h"
#include "model/StagedExclusiveTotal.h"

namespace zizarer::test {
namespace {

class StagedTotal : public ModelTest {
protected:
    void SetUp() override {
        TreeBuilder tree("/root");
        a = tree.file(0, "a", 100);
        b = tree.file(0, "b", 40);
        tree.scan().fileAllocationDetails = std::vector<diskcore::FileAllocationDetail>{};  // none shared
        scanTo(tree.build());
        ASSERT_TRUE(model().allocationIndex());
    }

    int64_t a = 0, b = 0;
};

// A list measured at once while a worker measured an older one: the older
// outcome, though measured to the end, is dropped when it comes.
TEST_F(StagedTotal, AnOutdatedOutcomeNeverReplacesANewerTotal) {
    StagedExclusiveTotal total(model());
    int published = 0;
    QObject::connect(&total, &StagedExclusiveTotal::measured, [&] { ++published; });
    {
        HeldWorkers held(model().jobs());
        model().setStaged({a}, testSeam());
        total.follow(false);
        EXPECT_FALSE(total.total()) << "measured on a worker, not here";
        // The first measurement starts on the next turn and waits for a
        // worker.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(total.pending());
        held.release();
        model().waitForWorkers();  // measured; its outcome waits for the event loop
    }
    model().setStaged({a, b}, testSeam());
    total.follow(true);
    ASSERT_TRUE(total.total());
    EXPECT_EQ(total.total()->bytes, 140);
    EXPECT_EQ(published, 1);

    QCoreApplication::sendPostedEvents();
    settle();
    ASSERT_TRUE(total.total());
    EXPECT_EQ(total.total()->revision, model().stagedRevision());
    EXPECT_EQ(total.total()->bytes, 140);
    EXPECT_EQ(published, 1) << "the outdated total never showed";
    EXPECT_FALSE(total.pending());
}

}  // namespace
}  // namespace zizarer::test
