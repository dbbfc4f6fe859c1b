// SPDX-License-Identifier: MIT
// Starting, refusing, cancelling and failing scan runs; the schedule's
// operations.
#include "LogCapture.h"
#include "MacControlsTestSupport.h"
#include "ModelTestSupport.h"
#include "model/schedule/ExplorerScheduleHost.h"

namespace zizarer::test {
namespace {

class ScanRun : public ModelTest {
protected:
    // Two files, one inside docs and one at the root, which is node 0. The start date lets a test
    // tell one result from another when the contents are the same.
    diskcore::SharedScan smallTree(const std::string& root = "/data", diskcore::Date started = diskcore::Date{1000}) {
        TreeBuilder tree(root, started);
        int64_t docs = tree.folder(0, "docs");
        tree.file(docs, "a.txt", 4096);
        tree.file(0, "b.bin", 8192);
        return tree.build();
    }
};

// Holds the scanner so that the state right after start() can be checked before a result exists.
// The values set beforehand are leftovers that a foreground start has to clear: the workspace, the
// welcome page, the trash list and the message.
TEST_F(ScanRun, ForegroundScanOpensTheExplorerAtOnceAndPublishes) {
    scanner->result = smallTree();
    // Must come before start(), so that the run stays open until release() below.
    scanner->block();
    auto& m = model();
    m.setWorkspace(Workspace::dashboard);
    m.setShowWelcome(true);
    m.setLastTrashedURLs({"/gone"}, testSeam());
    m.setMessage("old");
    m.start("/data", std::nullopt, false, true, false);
    EXPECT_TRUE(m.isScanning());
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.workspace(), Workspace::explore);
    EXPECT_FALSE(m.showWelcome());
    EXPECT_TRUE(m.lastTrashedURLs().empty());
    EXPECT_FALSE(m.message());
    EXPECT_EQ(m.progress(), "Scanning data…");
    EXPECT_EQ(m.scopedURL(), "/data");
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    ASSERT_TRUE(m.scan());
    EXPECT_EQ(m.fileCount(), 2);
    EXPECT_EQ(m.progress(), "2 files · 2.41 s scan · 0 skipped");
    // rfind with position 0 matches only at the beginning, which makes this a prefix check. The
    // part after the last dot is left uncompared.
    EXPECT_EQ(m.lastScanSummary().rfind("Last scan: 2 files · ", 0), 0u);
    EXPECT_FALSE(m.busy());
    EXPECT_FALSE(m.liveProgress());
}

// Either a skipped count or a recorded error makes a scan incomplete. With errors alone there is
// no number to show, so the text is just "incomplete". The scan still publishes its two files in
// each case.
TEST_F(ScanRun, AnIncompleteScanSaysSoInItsSummary) {
    struct Case {
        const char* name;
        int64_t skipped;
        std::vector<std::string> errors;
        std::string start;
    };
    const Case cases[] = {
        {"complete", 0, {}, "Last scan: 2 files · "},
        {"entries skipped", 297, {}, "Last scan: 2 files · incomplete, 297 skipped · "},
        {"one skipped", 1, {}, "Last scan: 2 files · incomplete, 1 skipped · "},
        {"a folder it could not read", 0, {"/data/docs: Too many open files"}, "Last scan: 2 files · incomplete · "},
    };
    auto& m = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the built tree because a shared scan is read-only and the case has to set its own
        // skipped count and errors.
        auto result = std::make_shared<diskcore::ScanResult>(*smallTree());
        result->skipped = c.skipped;
        result->errors = c.errors;
        scanner->result = result;
        m.start("/data", std::nullopt, false, true, false);
        ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
        EXPECT_EQ(m.lastScanSummary().rfind(c.start, 0), 0u) << m.lastScanSummary();
        // The prefix check above does not see the end of the summary, so the whole text is
        // searched here.
        if (c.skipped == 0 && c.errors.empty()) {
            EXPECT_EQ(m.lastScanSummary().find("incomplete"), std::string::npos) << m.lastScanSummary();
        }
    }
}

// The first half tries a second start during a running scan, the second half tries each outside
// block by itself. A refusal shows as an unchanged scan version, with no run under way.
TEST_F(ScanRun, StartIsRefusedSilentlyWhileBusyOrBlocked) {
    scanner->result = smallTree();
    scanner->block();
    auto& m = model();
    m.start("/data", std::nullopt, false, true, false);
    // Read after the first start, so only a second accepted start could change it. The progress
    // text still naming "data" and not "other" shows the same.
    auto version = m.scanVersion();
    m.start("/other", std::nullopt, false, true, false);
    EXPECT_EQ(m.scanVersion(), version);
    EXPECT_EQ(m.progress(), "Scanning data…");
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));

    HeldMacControls macControls(m);
    // Each entry switches one block on or off. It is cleared before the next one is set, so a
    // refusal can only come from the block being tried. A default plan is enough to block; its
    // contents do not matter.
    for (auto block : std::vector<std::function<void(bool)>>{
             [&](bool on) { m.feature<EasyMoveModel>().setBusy(on); },
             [&](bool on) { m.feature<EasyMoveModel>().setPlan(on ? std::optional<EasyMoveModel::Plan>(EasyMoveModel::Plan{}) : std::nullopt); },
             [&](bool on) { m.setSnapshotBusy(on, testSeam()); },
             [&](bool on) { macControls.set(on); }}) {
        block(true);
        // Read after the block is set, so that a change caused by setting it would not be mistaken
        // for a start.
        auto before = m.scanVersion();
        m.start("/data", std::nullopt, false, true, false);
        EXPECT_EQ(m.scanVersion(), before);
        EXPECT_FALSE(m.isScanning());
        block(false);
    }
}

// A missing, zero or negative setting reaches the scanner as 0, and values above 64 are cut to 64:
// -5 gives 0, 8 stays 8 and 200 gives 64.
TEST_F(ScanRun, WorkerCountSettingIsClamped) {
    scanner->result = smallTree();
    struct Case {
        std::optional<nlohmann::json> stored;
        int expected;
    };
    for (const Case& c : {Case{std::nullopt, 0}, Case{0, 0}, Case{-5, 0}, Case{8, 8}, Case{200, 64}}) {
        if (c.stored) {
            defaults->set("scanWorkerCount", *c.stored);
        } else {
            // Removes the key instead of storing a null, so this case tests a setting that was
            // never written.
            defaults->remove("scanWorkerCount");
        }
        scanTo(smallTree());
        // The last recorded call belongs to the scan just finished, since earlier cases have left
        // their own calls in the list.
        EXPECT_EQ(scanner->calls.back().parallelism, c.expected);
    }
}

// The probe would answer for any path, so the empty capacity after scanning /home/me shows that
// the root decides whether the figures are used.
TEST_F(ScanRun, CapacityIsProbedOnlyForStartupRoots) {
    services.volumeCapacity = [](const std::string&) { return VolumeCapacity{1000, 400}; };
    scanTo(smallTree("/home/me"));
    EXPECT_FALSE(model().liveStorageCapacity());
    scanTo(smallTree("/"));
    ASSERT_TRUE(model().liveStorageCapacity());
    EXPECT_EQ(model().liveStorageCapacity()->total, 1000);
    EXPECT_EQ(model().volumeFree(), 400);
    // Drops the model, so the 1000 and 400 of the previous scan cannot linger and hide the missing
    // capacity below.
    m_model.reset();
    services.volumeCapacity = [](const std::string&) { return VolumeCapacity{1000, 1400}; };
    scanTo(smallTree("/"));
    EXPECT_FALSE(model().liveStorageCapacity()) << "available above total gives no capacity";
}

// Cancelling takes effect at once, while the scanner is still held. The run's result arrives later
// and must change neither the scan nor the texts.
TEST_F(ScanRun, CancelTextsAndLateResultsWriteNothing) {
    scanner->result = smallTree();
    scanner->block();
    auto& m = model();
    m.start("/data", std::nullopt, false, true, false);
    // Makes sure the run is inside the scanner. Otherwise the cancel could come before it got
    // there, and no late result would be tested.
    ASSERT_TRUE(scanner->waitEntered());
    m.cancel();
    EXPECT_FALSE(m.isScanning());
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(m.progress(), "Scan cancelled · Choose a folder to grant access");
    EXPECT_EQ(m.lastScanSummary(), "Last scan cancelled");
    EXPECT_FALSE(m.message());
    scanner->release();
    // Gives the released run time to deliver its result. Without this the checks below would pass
    // merely because nothing had arrived yet.
    settle();
    EXPECT_FALSE(m.scan());
    EXPECT_EQ(m.progress(), "Scan cancelled · Choose a folder to grant access");

    // With a published scan in place, the cancel text speaks of previous results instead of asking
    // for a folder.
    scanTo(smallTree());
    scanner->block();
    m.start("/data", std::nullopt, false, true, false);
    m.cancel();
    EXPECT_EQ(m.progress(), "Scan cancelled · Showing previous results");
    // A new scan after cancel starts at once; the old run's end stays silent.
    scanner->release();
    // The new tree has the start date 2000 and the cancelled run's has 1000, so the date tells
    // whose result was published.
    scanTo(smallTree("/data", diskcore::Date{2000}));
    EXPECT_EQ(m.scan()->started, diskcore::Date{2000});
}

// With no run under way cancel() must not write its texts, or an idle model would claim that a
// scan had been cancelled.
TEST_F(ScanRun, CancelWithoutAScanChangesNoText) {
    auto& m = model();
    m.setProgress("Idle", testSeam());
    m.cancel();
    EXPECT_EQ(m.progress(), "Idle");
    EXPECT_EQ(m.lastScanSummary(), "No scan yet");
}

TEST_F(ScanRun, FailuresAndTheEmptyResult) {
    auto& m = model();
    TreeBuilder empty("/data");
    // A result without any nodes, and no scanner error. The model treats it as a failure and
    // supplies the sentence itself.
    scanner->result = std::make_shared<const diskcore::ScanResult>();
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    const std::string sentence =
        "This folder is excluded by settings or scan privacy rules. To include a protected folder, choose it with "
        "Scan Folder.";
    EXPECT_EQ(m.progress(), "Scan failed · " + sentence);
    EXPECT_EQ(m.message(), sentence);
    EXPECT_EQ(m.lastScanSummary(), "Last scan needs attention");

    // From here the scanner reports an error of its own, and that text takes the place of the
    // sentence about exclusions.
    scanner->error = "Permission denied";
    // Clears the sentence left by the foreground failure, so that the check below can tell whether
    // the background one wrote a message.
    m.setMessage(std::nullopt);
    m.start("/data", std::nullopt, false, false, true);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    EXPECT_EQ(m.progress(), "Scan failed · Permission denied");
    EXPECT_FALSE(m.message()) << "a background failure leaves the message alone";
    // Nothing was published, so the memory peak goes back to the one kept from before the run.
    EXPECT_EQ(m.scanPeakRSS(), m.priorScanPeakRSS());
}

// The session's category tells each scan's start and how it ended: debug
// lines for the start, the cancellation and the publication, a warning with
// the reason for a failure.
TEST_F(ScanRun, TheLogTellsEachScansStartAndEnd) {
    // Turns the category's debug lines on through a filter rule, since five of the six expected
    // lines are of debug type.
    LogCapture log(QStringLiteral("zizarer.session.debug=true"));
    auto& m = model();
    scanTo(smallTree());

    scanner->result = smallTree();
    scanner->block();
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(scanner->waitEntered());
    m.cancel();
    scanner->release();
    // Lets the cancelled run end before the next one starts. No publication or failure line may
    // follow its "Scan cancelled", and a late one would show up as an extra entry.
    settle();

    scanner->error = "Permission denied";
    m.start("/data", std::nullopt, false, false, true);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));

    std::vector<std::pair<QtMsgType, QString>> lines;
    for (const auto& line : log.lines()) {
        // Other categories may log during the scans, and their lines would upset the count and the
        // positions compared below.
        if (line.category == QStringLiteral("zizarer.session")) {
            lines.emplace_back(line.type, line.text);
        }
    }
    const std::vector<std::pair<QtMsgType, QString>> expected = {
        {QtDebugMsg, QStringLiteral("Scan started: /data")},
        {QtDebugMsg, QStringLiteral("Scan published: /data · 2 files · ")},  // then the scan's time
        {QtDebugMsg, QStringLiteral("Scan started: /data")},
        {QtDebugMsg, QStringLiteral("Scan cancelled: /data")},
        {QtDebugMsg, QStringLiteral("Scan started: /data")},
        {QtWarningMsg, QStringLiteral("Scan of /data failed: Permission denied")},
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].first, expected[i].first) << i;
        EXPECT_TRUE(i == 1 ? lines[i].second.startsWith(expected[i].second) : lines[i].second == expected[i].second)
            << lines[i].second.toStdString();
    }
}

// The scanner reports progress during the run, but once the scan has ended the live figures are
// gone and the progress text is the final summary, not the last live line.
TEST_F(ScanRun, LiveProgressAfterTheEndIsDropped) {
    diskcore::ScanProgress report;
    report.entries = 12345;
    report.path = "/data/docs";
    scanner->reports = {report};
    scanTo(smallTree());
    EXPECT_FALSE(model().liveProgress());
    EXPECT_EQ(model().progress(), "2 files · 2.41 s scan · 0 skipped");
}

TEST_F(ScanRun, LiveProgressDuringTheRun) {
    diskcore::ScanProgress report;
    report.entries = 12345;
    report.path = "/data/docs";
    scanner->reports = {report};
    scanner->result = smallTree();
    auto& m = model();
    std::vector<std::string> lines;
    // Collects each text as it changes, because the final summary replaces the live line before
    // the wait below returns.
    QObject::connect(&m, &ExplorerModel::progressChanged, [&] { lines.push_back(m.progress()); });
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    // The count is grouped by thousands and the path is shown from the scan root's name on: 12345
    // in /data/docs becomes "12,345 entries · data › docs". The search allows for other lines
    // before and after it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "12,345 entries · data › docs"), lines.end());
}

// A background scan leaves the workspace, the welcome page and the trash list alone, all of which
// a foreground start resets. Focus and selection must be carried over to the matching nodes of the
// new tree.
TEST_F(ScanRun, BackgroundScanKeepsNavigationAndRestoresFocus) {
    TreeBuilder tree("/data");
    int64_t docs = tree.folder(0, "docs");
    int64_t file = tree.file(docs, "a.txt", 10);
    scanTo(tree.build());
    auto& m = model();
    m.setFocus(docs);
    m.setSelected(file);
    m.setWorkspace(Workspace::dashboard);
    m.setShowWelcome(true);
    m.setLastTrashedURLs({"/x"}, testSeam());

    TreeBuilder moved("/data", diskcore::Date{3000});
    // Added ahead of docs, so that docs need not have the same index as in the first tree. Keeping
    // the old numbers would then point at the wrong nodes.
    moved.file(0, "new.bin", 1);
    int64_t docs2 = moved.folder(0, "docs");
    int64_t file2 = moved.file(docs2, "a.txt", 10);
    scanner->result = moved.build();
    m.start("/data", std::nullopt, false, false, true);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    settle();
    EXPECT_EQ(m.workspace(), Workspace::dashboard);
    EXPECT_TRUE(m.showWelcome());
    EXPECT_EQ(m.lastTrashedURLs().paths(), (StringList{"/x"}));
    EXPECT_EQ(m.focus(), docs2);
    EXPECT_EQ(m.selected(), file2);

    TreeBuilder gone("/data", diskcore::Date{4000});
    gone.file(0, "other", 1);
    scanner->result = gone.build();
    m.start("/data", std::nullopt, false, false, true);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    // The focused folder no longer exists, so focus falls back to the root, node 0. The selection
    // has no such fallback and is cleared.
    EXPECT_EQ(m.focus(), 0);
    EXPECT_FALSE(m.selected());
}

// Several reasons can hold at once and only the highest is reported. From the open dialog on, each
// step adds a reason without removing the earlier ones, so every new text proves that its reason
// outranks those already set.
TEST_F(ScanRun, ScheduleBlockReasonsByPriority) {
    auto& m = model();
    EXPECT_FALSE(m.scanScheduleBlockReason());
    m.setStaged({1}, testSeam());
    HeldMacControls macControls(m);
    // Held while a selection is staged, so the first text shows that staging outranks System
    // Controls. Once the staging is cleared the lower reason appears.
    macControls.hold();
    EXPECT_EQ(m.scanScheduleBlockReason(), "Your cleanup selections are waiting for review.");
    m.setStaged({}, testSeam());
    EXPECT_EQ(m.scanScheduleBlockReason(), "System Controls is busy.");
    macControls.release();
    m.setWorkspace(Workspace::cleanup);
    EXPECT_FALSE(m.scanScheduleBlockReason()) << "no window visible";
    // The workspace blocks only while a window is visible, and then only for some workspaces:
    // cleanup and snapshots do, explore does not.
    platform.windowVisible = true;
    EXPECT_EQ(m.scanScheduleBlockReason(), "You are reviewing storage results.");
    m.setWorkspace(Workspace::explore);
    EXPECT_FALSE(m.scanScheduleBlockReason());
    m.setWorkspace(Workspace::snapshots);
    EXPECT_EQ(m.scanScheduleBlockReason(), "You are reviewing storage results.");
    platform.modalOpen = true;
    EXPECT_EQ(m.scanScheduleBlockReason(), "A dialog or review sheet is open.");
    AgentPolicy waiting;
    // One default review is enough, since a waiting request counts by its presence and not by its
    // contents.
    waiting.reviews.emplace_back();
    m.feature<AgentAccessModel>().adoptPolicy(waiting);
    EXPECT_EQ(m.scanScheduleBlockReason(), "An agent request is waiting for review.");
    m.feature<FileAgeModel>().setHistogram({.loading = true});
    EXPECT_EQ(m.scanScheduleBlockReason(), "A storage analysis is in progress.");
    m.feature<InstalledApplicationsModel>().showRemovalReview({});
    EXPECT_EQ(m.scanScheduleBlockReason(), "Application discovery or removal review is open.");
    m.feature<ConversationArchiveModel>().setReviewCleanup(true);
    EXPECT_EQ(m.scanScheduleBlockReason(), "A conversation export or review is open.");
    m.setSnapshotHistoryLoading(true, testSeam());
    EXPECT_EQ(m.scanScheduleBlockReason(), "Scan history is busy.");
    m.feature<EasyMoveModel>().setPresented(true);
    EXPECT_EQ(m.scanScheduleBlockReason(), "A file move or review is open.");
    // The highest reason of all: it is reported although the move, history, export and other
    // reasons below it still hold.
    m.setBusy(true, testSeam());
    EXPECT_EQ(m.scanScheduleBlockReason(), "A scan, cleanup or package command is running.");
}

// Excluding /data also covers /data/inner below it. The refusal comes before the scanner is
// called, as the empty call list shows.
TEST_F(ScanRun, ScheduledScanOfAnExcludedFolderStartsNothing) {
    auto& m = model();
    ExplorerScheduleHost schedule(&m);
    m.setExcludedFolders({"/data"}, testSeam());
    EXPECT_FALSE(schedule.beginScheduledScan("/data/inner", false));
    EXPECT_TRUE(scanner->calls.empty());
    scanner->result = smallTree("/other");
    // The second argument is the permission for protected folders, and the finished scan remembers
    // it.
    EXPECT_TRUE(schedule.beginScheduledScan("/other", true));
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    EXPECT_TRUE(m.lastScanAllowedProtectedFolder());
}

TEST_F(ScanRun, ScheduleCandidate) {
    auto& m = model();
    EXPECT_FALSE(m.scanScheduleCandidate());
    // Makes a folder through the fixture's temp helper, so the candidate does not rest on a
    // made-up path such as /data.
    auto folder = temp.make("scanned");
    scanTo(smallTree(folder));
    auto candidate = m.scanScheduleCandidate();
    ASSERT_TRUE(candidate);
    EXPECT_EQ(candidate->path, folder);
    EXPECT_FALSE(candidate->allowProtectedFolder);
    // Keeps the second run open, because a candidate is offered neither before the first scan nor
    // during a running one, even though a published scan exists.
    scanner->block();
    m.start(folder, std::nullopt, false, true, false);
    EXPECT_FALSE(m.scanScheduleCandidate());
    m.cancel();
    scanner->release();
}

// With limited disk access the folder picked in the panel decides. Choosing the home folder keeps
// the six folders on the avoidance list, while choosing a place inside one of them empties the
// whole list and marks the scan as allowed.
TEST_F(ScanRun, PrivacyFoldersAreAvoidedUnlessThePanelChoseOne) {
    services.fullDiskAccess = [](const std::string&) { return diskcore::FullDiskAccessStatus::limited; };
    auto home = services.home;
    platform.chosenFolder = home;
    // Builds the tree for whatever root was asked for, since the two panel choices scan different
    // folders and one fixed result would not fit both.
    scanner->resultFor = [](const diskcore::ScanOptions& options) {
        TreeBuilder tree(options.root);
        tree.file(0, "f", 1);
        return tree.build();
    };
    auto& m = model();
    m.chooseFolder(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    ASSERT_EQ(scanner->calls.back().promptAvoidanceFolders.size(), 6u);
    EXPECT_EQ(scanner->calls.back().promptAvoidanceFolders[0], home + "/Desktop");
    EXPECT_FALSE(m.lastScanAllowedProtectedFolder());

    platform.chosenFolder = home + "/Documents/work";
    m.chooseFolder(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    EXPECT_TRUE(scanner->calls.back().promptAvoidanceFolders.empty());
    EXPECT_TRUE(m.lastScanAllowedProtectedFolder());

    platform.chosenFolder.reset();
    // Counted before the call, because the two earlier scans are already in the list. An empty
    // choice stands for a dismissed panel.
    size_t calls = scanner->calls.size();
    m.chooseFolder(std::nullopt);
    EXPECT_EQ(scanner->calls.size(), calls) << "a dismissed panel does nothing";
}

TEST_F(ScanRun, MemoryPeakIsSampledAndRestoredWhenNothingIsPublished) {
    uint64_t reading = 5000;
    // Captures the reading by reference, so changing the variable later changes what the next
    // sample sees.
    services.residentBytes = [&reading] { return std::optional<uint64_t>(reading); };
    scanTo(smallTree());
    EXPECT_EQ(model().scanPeakRSS(), 5000u);
    reading = 9000;
    scanner->block();
    model().start("/data", std::nullopt, false, true, false);
    // Waits for a sample taken while the scan is held open, as the new reading of 9000 has to be
    // noticed before the cancel.
    ASSERT_TRUE(waitUntil([&] { return model().scanPeakRSS() == 9000u; }));
    model().cancel();
    // The cancelled run published nothing, so its 9000 is discarded and the 5000 of the last
    // published scan returns, although the current reading is still 9000.
    EXPECT_EQ(model().scanPeakRSS(), 5000u);
    scanner->release();
}

}  // namespace
}  // namespace zizarer::test
