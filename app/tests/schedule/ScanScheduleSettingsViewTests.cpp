// SPDX-License-Identifier: MIT
// The Recurring Scans tab over a scheduler with a fake host.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <filesystem>

#include "ModelTestSupport.h"
#include "ScheduleTestSupport.h"
#include "pages/common/StorageButton.h"
#include "pages/schedule/ScanScheduleSettingsView.h"

namespace zizarer {
namespace {

// Drives the recurring-scans page through its real widgets and checks both what it shows and what
// the schedule behind it keeps. The fixture builds a ScanScheduleModel over a FakeHost, a FakeIdle
// and a defaults file in a temporary folder, then shows the view on it. Tests steer it through the
// host state, shared with the FakeHost, and through `now`, which the model's clock lambda reads on
// each call. The members stand in order of dependence: the view is destroyed first, then the
// schedule, then what they were built on.
class SettingsTab : public ::testing::Test {
protected:
    SettingsTab() {
        schedule = std::make_unique<ScanScheduleModel>(std::make_unique<test::FakeHost>(state), defaults,
                                                       [this] { return diskcore::Date{now}; },
                                                       std::make_shared<test::FakeIdle>());
        view = std::make_unique<ScanScheduleSettingsView>(*schedule);
        view->resize(560, 700);
        // isVisible() is true only for a widget whose window is shown, so the visibility checks
        // below depend on this call.
        view->show();
    }

    test::TempFolder temp;
    diskcore::DefaultsStore defaults{temp.path() + "/defaults.json"};
    std::shared_ptr<test::HostState> state = std::make_shared<test::HostState>();
    double now = 5000;
    std::unique_ptr<ScanScheduleModel> schedule;
    std::unique_ptr<ScanScheduleSettingsView> view;
};

TEST_F(SettingsTab, WithoutAFolder) {
    EXPECT_EQ(view->folderLabel()->text(), QStringLiteral("No folder approved yet"));
    EXPECT_FALSE(view->forgetButton()->isVisible());
    EXPECT_FALSE(view->enableSwitch()->isEnabled());
    view->approveButton()->click();
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Scan a folder, then choose it here for recurring scans."));
    // The interval and the idle switch still work and are saved.
    view->intervalPicker()->setCurrentIndex(0);
    // Qt emits activated() only when a user picks an entry, not for setCurrentIndex(), so the test
    // sends it itself.
    emit view->intervalPicker()->activated(0);
    EXPECT_EQ(schedule->interval(), ScanScheduleInterval::fiveMinutes);
    EXPECT_EQ(view->intervalPicker()->itemText(2), QStringLiteral("Every hour"));
    view->idleSwitch()->setChecked(true);
    EXPECT_TRUE(ScanScheduleRecord::load(defaults).requireIdle.value_or(false));
}

TEST_F(SettingsTab, ApprovedFolderAndIdleStepper) {
    const std::string folder = std::filesystem::canonical(temp.make("watched")).string();
    state->candidate = ScanScheduleHost::Candidate{folder, false};
    view->approveButton()->click();
    EXPECT_EQ(view->folderLabel()->text(), QString::fromStdString(folder));
    EXPECT_TRUE(view->forgetButton()->isVisible());
    view->enableSwitch()->setChecked(true);
    EXPECT_TRUE(schedule->enabled());
    EXPECT_TRUE(view->nextRunLabel()->isVisible());
    view->idleSwitch()->setChecked(true);
    EXPECT_TRUE(view->idleStepper()->isVisible());
    view->idleStepper()->setValue(25);
    view->idleSwitch()->setChecked(false);
    EXPECT_FALSE(view->idleStepper()->isVisible());
    view->idleSwitch()->setChecked(true);
    EXPECT_EQ(view->idleStepper()->value(), 25) << "the minutes are kept";
    // While a scheduled scan runs there is no next scan.
    view->idleSwitch()->setChecked(false);
    // The clock goes from 5000 to 9000, which makes the scan due, and tick() is called by hand so
    // no timer is waited for. FakeIdle has no reading here, so the idle rule is off first.
    now += 4000;
    schedule->tick(diskcore::Date{now});
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Scheduled full scan in progress."));
    EXPECT_FALSE(view->nextRunLabel()->isVisible());
}

}  // namespace
}  // namespace zizarer
