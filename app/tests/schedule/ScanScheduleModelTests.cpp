// SPDX-License-Identifier: MIT
// The scheduler's steps on a fake clock, host and idle reading, with the
// folder identity checked on real folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ModelTestSupport.h"
#include "ScheduleTestSupport.h"
#include "diskcore/foundation/DefaultsStore.h"

namespace zizarer {
namespace {

using test::FakeHost;
using test::FakeIdle;
using test::HostState;

// Drives ScanScheduleModel through time that only the test moves: a test changes the host state,
// the idle reading or a real folder, advances the clock with tick, then checks the status, the
// record and the paths in begun. The host state and idle reading sit behind shared pointers, so
// they can still change after a model was built on them. Defaults outlive a single model, so a
// second make() acts like a restart and reads what the earlier model stored. A running scan ends
// when scanning is cleared, which the model notices at its next tick.
class Scheduler : public ::testing::Test {
protected:
    Scheduler() {
        // The path is made canonical because begun is later compared with folder as plain text,
        // and a link in the temporary path would make the two differ.
        folder = std::filesystem::canonical(temp.make("watched")).string();
        state->candidate = ScanScheduleHost::Candidate{folder, false};
    }
    std::unique_ptr<ScanScheduleModel> make() {
        return std::make_unique<ScanScheduleModel>(std::make_unique<FakeHost>(state), defaults,
                                                   [this] { return diskcore::Date{now}; }, idle);
    }
    // A model with the watched folder approved and 5-minute scans on.
    std::unique_ptr<ScanScheduleModel> enabled() {
        auto model = make();
        // Approval has to come before setEnabled, which refuses to switch on without a folder.
        // Over defaults that hold an earlier record, this approves the folder again with its
        // present identity.
        model->approveCurrentFolder();
        model->setInterval(ScanScheduleInterval::fiveMinutes);
        model->setEnabled(true);
        return model;
    }
    void tick(ScanScheduleModel& model, double advance) {
        // The clock moves before the call, so the model's own clock and the time handed to tick
        // agree.
        now += advance;
        model.tick(diskcore::Date{now});
    }
    // The host finishes the scan it was asked for, started at `started`.
    void finishScan(double started, int64_t nodes = 1234) {
        state->scanning = false;
        state->scan = ScanScheduleHost::Scan{folder, diskcore::Date{started}, nodes, 2};
    }

    test::TempFolder temp;
    // Must stay below temp: members are initialised in declaration order, and this path is built
    // from temp.path().
    diskcore::DefaultsStore defaults{temp.path() + "/defaults.json"};
    std::shared_ptr<HostState> state = std::make_shared<HostState>();
    std::shared_ptr<FakeIdle> idle = std::make_shared<FakeIdle>();
    double now = 1000;
    std::string folder;
};

TEST_F(Scheduler, SwitchingOnWaitsOneIntervalAndRunsAScan) {
    auto model = make();
    model->setEnabled(true);
    EXPECT_EQ(model->status(), "Use the current folder before enabling recurring scans.");
    EXPECT_FALSE(model->enabled());
    model = enabled();
    EXPECT_EQ(model->nextRun()->secondsSinceReferenceDate, now + 300);
    // Due at 1300 with the clock still at 1000, so switching on does not start a scan by itself.
    tick(*model, 0);
    EXPECT_TRUE(state->begun.empty());
    tick(*model, 300);
    ASSERT_EQ(state->begun.size(), 1u);
    EXPECT_EQ(state->begun[0], folder) << "the scan starts on the checked path";
    EXPECT_EQ(model->status(), "Scheduled full scan in progress.");
    EXPECT_FALSE(model->nextRun());
    // The start is stored while the scan runs, which lets the next launch recognise a scan that
    // was cut short.
    EXPECT_TRUE(model->record().pendingStartedAt);
    tick(*model, 30);
    EXPECT_TRUE(model->isInFlight()) << "still scanning";
    finishScan(now - 10);
    tick(*model, 30);
    EXPECT_EQ(model->lastResult(), "Completed · 1,234 entries · 2 skipped");
    EXPECT_EQ(model->status(), "Waiting for the next scheduled scan.");
    // The interval counts from the tick that notices the end, not from the start: begun at 1300,
    // noticed at 1360, next run at 1660 rather than 1600.
    EXPECT_EQ(model->nextRun()->secondsSinceReferenceDate, now + 300);
    EXPECT_EQ(model->lastRun()->secondsSinceReferenceDate, now);
    // The record is stored after every change.
    EXPECT_EQ(ScanScheduleRecord::load(defaults), model->record());
}

// Reasons to wait leave the schedule on and the run due, unlike a replaced folder, which switches
// it off. Each reason is arranged after enabled(), so approval and switching on happen with a free
// host.
TEST_F(Scheduler, WaitReasonsTable) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string status;
        bool starts;
    };
    const Case cases[] = {
        {"cleanup review", [&] { state->blockReason = "Your cleanup selections are waiting for review."; },
         "Waiting · Your cleanup selections are waiting for review.", false},
        {"other folder", [&] { state->scan = ScanScheduleHost::Scan{"/elsewhere", diskcore::Date{1}, 1, 0}; },
         "Waiting · The current scan folder changed. Use the current folder below, or scan the scheduled folder again.",
         false},
        {"refused start", [&] { state->beginAnswer = false; }, "Waiting · A storage operation or review is in progress.",
         false},
        {"no current scan", [] {}, "Scheduled full scan in progress.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        *state = HostState{};
        // The reset above assigns through the pointer, so fixture and fakes keep sharing one
        // state, but it also drops the candidate that enabled() needs for approval.
        state->candidate = ScanScheduleHost::Candidate{folder, false};
        auto model = enabled();
        c.arrange();
        tick(*model, 301);
        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(state->scanning, c.starts);
        EXPECT_TRUE(model->enabled()) << "waiting never switches off";
    }
    // The scan starts at the first step after the reason goes.
    *state = HostState{};
    state->candidate = ScanScheduleHost::Candidate{folder, false};
    auto model = enabled();
    state->blockReason = "Scan history is busy.";
    tick(*model, 301);
    state->blockReason.reset();
    // The run fell due at 300 seconds and was blocked at 301. It starts 30 seconds later, without
    // waiting for another full interval.
    tick(*model, 30);
    EXPECT_EQ(model->status(), "Scheduled full scan in progress.");
}

// The stored minutes are limited to 1 through 120 and default to 10: none gives 600 seconds, 0
// gives 60, 500 gives 7200, and 15 stays 900.
TEST_F(Scheduler, IdleGateThresholds) {
    struct Case {
        std::optional<int64_t> stored;
        double threshold;
    };
    for (Case c : {Case{std::nullopt, 600}, Case{0, 60}, Case{500, 7200}, Case{15, 900}}) {
        SCOPED_TRACE(c.threshold);
        auto model = enabled();
        ScanScheduleRecord record = model->record();
        record.requireIdle = true;
        record.idleMinutes = c.stored;
        // The value goes straight into the defaults, and the model is then rebuilt because it
        // takes its record from there at creation.
        record.save(defaults);
        model = make();
        idle->seconds = c.threshold - 1;
        tick(*model, 1);
        EXPECT_EQ(model->status(), "Waiting for this computer to be idle.") << "even when not due";
        tick(*model, 400);
        EXPECT_EQ(model->status(), "Waiting for this computer to be idle.");
        // The limit is inclusive: one second less keeps waiting, exactly the threshold starts the
        // overdue scan.
        idle->seconds = c.threshold;
        tick(*model, 1);
        EXPECT_EQ(model->status(), "Scheduled full scan in progress.");
        // The host state is not reset between rounds, so a scan left running would carry over into
        // the next one.
        state->scanning = false;
    }
    // An unknown reading counts as not idle.
    auto model = enabled();
    model->setRequireIdle(true);
    idle->seconds.reset();
    tick(*model, 400);
    EXPECT_EQ(model->status(), "Waiting for this computer to be idle.");
}

// The approved folder is recognised by its identity as well as its path, so a different object at
// the same path must pause the schedule instead of being scanned.
TEST_F(Scheduler, ReplacedFolderPausesTheSchedule) {
    struct Case {
        const char* name;
        std::function<void()> replace;
    };
    const std::string moved = temp.path() + "/moved";
    // Renaming keeps the old directory alive, so the new one cannot be given the same inode
    // number. In the link case, following the link would reach the approved directory itself, yet
    // it still counts as replaced.
    const Case cases[] = {
        {"new folder at the path",
         [&] {
             std::filesystem::rename(folder, moved);
             std::filesystem::create_directory(folder);
         }},
        {"link to the old folder",
         [&] {
             std::filesystem::rename(folder, moved);
             std::filesystem::create_directory_symlink(moved, folder);
         }},
        {"gone", [&] { std::filesystem::remove_all(folder); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For a link, remove_all deletes the link and not its target, hence the separate removal
        // of moved. enabled() runs after the directory is created again and so approves the new
        // identity.
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(moved);
        std::filesystem::create_directory(folder);
        *state = HostState{};
        state->candidate = ScanScheduleHost::Candidate{folder, false};
        auto model = enabled();
        c.replace();
        tick(*model, 301);
        EXPECT_FALSE(model->enabled());
        EXPECT_FALSE(model->isLoopRunning());
        EXPECT_TRUE(state->begun.empty());
        // Converted to std::string so that the text is compared, not the pointers. Only the
        // missing folder has its own reason; the link counts as a replacement.
        const std::string reason = std::string(c.name) == "gone"
                                       ? "The approved folder is unavailable or is no longer a regular directory."
                                       : "The scheduled folder moved or was replaced. Use the current folder again.";
        EXPECT_EQ(model->status(), "Recurring scans paused. " + reason);
        EXPECT_EQ(model->lastResult(), reason);
        std::filesystem::remove(folder);
    }
}

// While a scan runs, its folder can be neither forgotten nor changed, but the interval and the
// switch can. The switch does not cut the run short: the next tick still records its end and only
// then stops the loop.
TEST_F(Scheduler, InFlightRules) {
    auto model = enabled();
    tick(*model, 301);
    ASSERT_TRUE(model->isInFlight());
    // Changing the interval does not set the next run; the end does.
    model->setInterval(ScanScheduleInterval::fifteenMinutes);
    EXPECT_FALSE(model->nextRun());
    model->forgetFolder();
    EXPECT_EQ(model->status(), "Wait for the scheduled scan to finish before forgetting its folder.");
    model->approveCurrentFolder();
    EXPECT_EQ(model->status(), "Wait for the scheduled scan to finish before changing its folder.");
    EXPECT_TRUE(model->approvedPath());
    // Switched off while in flight: the end is still recorded.
    model->setEnabled(false);
    // A result that started more than a second before the request is not
    // this scan.
    finishScan(now - 400);
    tick(*model, 30);
    EXPECT_FALSE(model->isInFlight());
    EXPECT_EQ(model->lastResult(), "The scheduled scan was cancelled or could not complete.");
    EXPECT_EQ(model->status(), "Recurring scans are off.");
    EXPECT_FALSE(model->nextRun());
    EXPECT_FALSE(model->isLoopRunning());
    // The next interval comes from the new setting.
    model->setEnabled(true);
    // The clock stands at 1331 here, so the fifteen-minute setting gives 2231.
    EXPECT_EQ(model->nextRun()->secondsSinceReferenceDate, now + 900);
}

// Creating a model repairs a record that cannot be continued as stored: enabled without a folder,
// a scan still marked as pending, or a next run already in the past.
TEST_F(Scheduler, CreationCorrectsTheStoredRecord) {
    ScanScheduleRecord stored;
    stored.enabled = true;  // without a folder
    stored.save(defaults);
    EXPECT_FALSE(make()->enabled());

    auto model = enabled();
    tick(*model, 301);
    model.reset();  // quit while a scheduled scan runs
    now += 50;
    model = make();
    EXPECT_EQ(model->lastResult(), "The previous scheduled scan was interrupted when the app closed.");
    // An interrupted scan is not repeated at once: relaunched at 1351, the model waits a full
    // interval until 1651.
    EXPECT_EQ(model->nextRun()->secondsSinceReferenceDate, now + 300);
    EXPECT_FALSE(model->record().pendingStartedAt);

    // A past next run: nothing before 30 seconds have passed.
    ScanScheduleRecord past = model->record();
    // With the clock at 1351 this stores 351, and the new model moves it to 1381. The ticks below
    // land on 1380 and 1381, either side of that moment.
    past.nextRun = diskcore::Date{now - 1000};
    past.save(defaults);
    model = make();
    EXPECT_EQ(model->status(), "Recurring full scans resume while Zizarer is running.");
    EXPECT_EQ(model->nextRun()->secondsSinceReferenceDate, now + 30);
    *state = HostState{};
    tick(*model, 29);
    EXPECT_TRUE(state->begun.empty());
    tick(*model, 1);
    EXPECT_EQ(state->begun.size(), 1u);
}

TEST_F(Scheduler, ApprovalAndSaveFailures) {
    auto model = make();
    state->candidate.reset();
    model->approveCurrentFolder();
    EXPECT_EQ(model->status(), "Scan a folder, then choose it here for recurring scans.");
    state->candidate = ScanScheduleHost::Candidate{temp.path() + "/missing", false};
    model->approveCurrentFolder();
    EXPECT_EQ(model->status(), "Could not approve this folder: The approved folder is unavailable or is no longer a "
                               "regular directory.");
    EXPECT_FALSE(model->approvedPath());
    // Far beyond the path and name lengths Linux accepts, so the folder cannot be opened and
    // approval has to fail cleanly.
    state->candidate = ScanScheduleHost::Candidate{"/" + std::string(40000, 'x'), false};
    model->approveCurrentFolder();
    EXPECT_FALSE(model->approvedPath());
    // A defaults document that cannot be written.
    temp.write("blocker", "");
    // The parent of this path is a regular file, so writing fails whatever the user's permissions,
    // even for root.
    diskcore::DefaultsStore broken(temp.path() + "/blocker/defaults.json");
    ScanScheduleModel unsaved(std::make_unique<FakeHost>(state), broken, [this] { return diskcore::Date{now}; }, idle);
    unsaved.setInterval(ScanScheduleInterval::fiveMinutes);
    EXPECT_EQ(unsaved.status(), "The schedule could not be saved. Changes apply only while this app remains open.");
    EXPECT_EQ(unsaved.interval(), ScanScheduleInterval::fiveMinutes);
    // Forgetting keeps the last result and the interval.
    state->candidate = ScanScheduleHost::Candidate{folder, true};
    model->approveCurrentFolder();
    // The candidate's second value must reach the stored folder unchanged.
    EXPECT_EQ(model->record().folder->allowProtectedFolder, true);
    model->forgetFolder();
    EXPECT_EQ(model->status(), "Scheduled folder forgotten. Recurring scans are off.");
    EXPECT_FALSE(model->approvedPath());
}

}  // namespace
}  // namespace zizarer
