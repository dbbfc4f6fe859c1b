// SPDX-License-Identifier: MIT
// The model's two texts for the tray menu and the quit review.
#include "MacControlsTestSupport.h"
#include "ModelTestSupport.h"

namespace zizarer::test {
namespace {

// One 4096-byte file in one folder is enough here: the texts depend on which work is running, not
// on what the scan found.
diskcore::SharedScan smallTree() {
    TreeBuilder tree("/data");
    tree.file(tree.folder(0, "docs"), "a.txt", 4096);
    return tree.build();
}

class ActivityTexts : public ModelTest {};

TEST_F(ActivityTexts, NoWorkMeansNoReviewAndTheLastSummary) {
    auto& m = model();
    EXPECT_EQ(m.activeWorkDescription(), std::nullopt);
    EXPECT_EQ(m.menuStatus(), "No scan yet");
    EXPECT_TRUE(m.featureIfMade<ConversationArchiveModel>()) << "asking creates the archive model";
    EXPECT_TRUE(m.featureIfMade<EasyMoveModel>()) << "asking creates the Easy Move model";
}

TEST_F(ActivityTexts, TheFirstRunningWorkInOrderIsNamed) {
    auto& m = model();
    HeldMacControls tools(m);
    scanner->result = smallTree();
    // The scanner is blocked before the start, so the scan is still running while the texts below
    // are read.
    scanner->block();
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(m.isScanning());
    EXPECT_EQ(m.activeWorkDescription(), "A storage scan is still running.");
    EXPECT_EQ(m.menuStatus(), "Scan in progress");
    // Work piles up from here without the scan ending. The held tool replaces the scan in the
    // description, and the move then replaces the tool, so the order of precedence is move, System
    // Controls, scan.
    tools.hold();
    EXPECT_EQ(m.activeWorkDescription(), "A System Controls operation is still running.");
    m.feature<EasyMoveModel>().setBusy(true);
    EXPECT_EQ(m.activeWorkDescription(), "A reviewed move or restore is still running.");
    m.feature<EasyMoveModel>().setBusy(false);
    tools.release();
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    settle();
    EXPECT_EQ(m.menuStatus(), m.lastScanSummary());

    // The flags are set by hand, with no work behind them. The snapshot flag and the general busy
    // flag lead to the same description.
    m.setSnapshotBusy(true, testSeam());
    EXPECT_EQ(m.activeWorkDescription(), "A storage operation is still running.");
    EXPECT_EQ(m.menuStatus(), "Storage operation in progress");
    m.setSnapshotBusy(false, testSeam());
    m.setBusy(true, testSeam());
    EXPECT_EQ(m.activeWorkDescription(), "A storage operation is still running.");
    m.setBusy(false, testSeam());
    // An export has a description of its own but shares the menu's storage text.
    m.feature<ConversationArchiveModel>().setBusy(true);
    EXPECT_EQ(m.activeWorkDescription(), "A conversation export is still running.");
    EXPECT_EQ(m.menuStatus(), "Storage operation in progress");
}

}  // namespace
}  // namespace zizarer::test
