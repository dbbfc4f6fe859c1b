// SPDX-License-Identifier: MIT
// Launch at login through the XDG autostart entry, and the update
// coordinator's gate with a fake updater.
#include <gtest/gtest.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "mactools/FolderMacPlatform.h"
#include "model/AppUpdates.h"
#include "model/macControls/MacToolsSession.h"
#include "shell/VantryLaunchAtLogin.h"
#include "shell/VantryUpdateMenu.h"

namespace zizarer::test {
namespace {

using Status = VantryLaunchAtLogin::Status;

// Covers two parts of the shell: the launch-at-login switch, checked against real entry files in a
// temporary folder, and the update coordinator, checked with an updater that merely counts calls.
// In the update tests a model is made busy or idle, the coordinator is asked whether a check or
// relaunch may go ahead, and the event loop is turned until the postponed work runs. Refusals come
// back as a value, so an empty answer means permission. The file reader below returns a null
// string when the file cannot be opened, which makes the text checks fail instead of crash.
QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(LaunchAtLogin, TheSwitchWritesAndRemovesTheAutostartEntry) {
    QTemporaryDir config;
    // The variable belongs to the whole process, so its value is kept here and put back at the end
    // for the tests that follow.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString entry = config.path() + QStringLiteral("/autostart/zizarer.desktop");
    {
        // The path has a space in it, so the entry is right only if the Exec value comes out
        // quoted. The empty first argument leaves the folder to XDG_CONFIG_HOME.
        VantryLaunchAtLogin login(
            VantryLaunchAtLogin::Service::xdgAutostart({}, "/opt/my apps/zizarer"));
        EXPECT_FALSE(login.isEnabled());
        EXPECT_FALSE(login.message());
        login.set(true);
        EXPECT_TRUE(login.isEnabled());
        EXPECT_FALSE(login.message());
        const QString text = readAll(entry);
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"/opt/my apps/zizarer\"\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
        // Hidden names are listed too, because QDir::Files alone would pass over a temporary whose
        // name starts with a dot.
        EXPECT_FALSE(QDir(config.path() + QStringLiteral("/autostart"))
                         .entryList(QDir::Files | QDir::Hidden)
                         .filter(QStringLiteral(".tmp"))
                         .size())
            << "no temporary left behind";

        // A new controller reads the entry: the setting lives there.
        VantryLaunchAtLogin again(VantryLaunchAtLogin::Service::xdgAutostart());
        EXPECT_TRUE(again.isEnabled());
        // Switched off by a different controller than the one that switched it on: removal depends
        // on the entry alone, not on anything the first object remembers.
        again.set(false);
        EXPECT_FALSE(again.isEnabled());
        EXPECT_FALSE(QFile::exists(entry));
        again.set(false);  // already absent
        EXPECT_FALSE(again.message());
    }
    // An entry the desktop switched off counts as off.
    QDir().mkpath(config.path() + QStringLiteral("/autostart"));
    // The file exists and is well formed, yet Hidden=true marks it as deleted under the desktop
    // entry rules. The status therefore has to come from the contents, not from the file being
    // there.
    QFile hidden(entry);
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.write("[Desktop Entry]\nType=Application\nExec=zizarer\nHidden=true\n");
    hidden.close();
    EXPECT_FALSE(VantryLaunchAtLogin(VantryLaunchAtLogin::Service::xdgAutostart()).isEnabled());
    qputenv("XDG_CONFIG_HOME", previous);
}

TEST(LaunchAtLogin, AFailedChangeSaysSoAndTheSwitchFollowsTheEntry) {
    QTemporaryDir config;
    // "autostart" is a file: the entry cannot be written.
    QFile blocker(config.path() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    VantryLaunchAtLogin login(
        VantryLaunchAtLogin::Service::xdgAutostart(config.path().toStdString(), "zizarer"));
    login.set(true);
    // After a failed write the switch reports what the entry says, not what was asked for.
    EXPECT_FALSE(login.isEnabled());
    EXPECT_EQ(login.message(), VantryLaunchAtLogin::kFailureText);
    login.set(false);  // removing an absent entry succeeds and clears the text
    EXPECT_FALSE(login.message());

    // A service that wants approval (not a Linux state, but the switch honours it).
    VantryLaunchAtLogin::Service approval;
    // Registering does nothing and reports no error, and the status never changes. The switch must
    // then stay off after set(true), with the approval text rather than the failure text.
    approval.status = [] { return Status::requiresApproval; };
    approval.registerItem = [] {};
    approval.unregisterItem = [] {};
    VantryLaunchAtLogin waiting(approval);
    // The text is there before any change is tried, so it follows from the status read at
    // construction.
    EXPECT_EQ(waiting.message(), VantryLaunchAtLogin::kApprovalText);
    waiting.set(true);
    EXPECT_FALSE(waiting.isEnabled());
    EXPECT_EQ(waiting.message(), VantryLaunchAtLogin::kApprovalText);
}

TEST(LaunchAtLogin, ExecValuesAreQuotedAsDesktopEntriesRequire) {
    // The dollar case passes through two layers of escaping: quoting puts one backslash before $,
    // and the entry's string rules double it, so the file holds two backslashes (four in the C++
    // literal). A percent sign is doubled because a single one starts a field code, and by itself
    // it needs no quotes. The newline in the expected text pins the end of the value, so trailing
    // extras would fail.
    for (const auto& [program, exec] : std::vector<std::pair<std::string, std::string>>{
             {"/usr/bin/zizarer", "Exec=/usr/bin/zizarer\n"},
             {"/home/a b/zizarer", "Exec=\"/home/a b/zizarer\"\n"},
             {"/tmp/$x/zizarer", "Exec=\"/tmp/\\\\$x/zizarer\"\n"},
             {"/tmp/100%/zizarer", "Exec=/tmp/100%%/zizarer\n"},
         }) {
        EXPECT_NE(VantryLaunchAtLogin::Service::desktopEntry(program).find(exec), std::string::npos)
            << program;
    }
}

// --- updates ---

struct FakeUpdater : Updater {
    // Kept outside the updater because the coordinator owns the updater through the factory's
    // unique_ptr. The test holds the counts and passes a reference, so they must outlive the
    // coordinator.
    struct Calls {
        int started = 0;
        int userChecks = 0;
        int backgroundChecks = 0;
        std::vector<bool> automaticWrites;
    };
    explicit FakeUpdater(Calls& calls) : m_calls(calls) {}
    void start() override { ++m_calls.started; }
    // The updater itself never objects, so any refusal a test sees comes from the coordinator's
    // gate.
    bool canCheckForUpdates() const override { return true; }
    bool automaticallyChecks() const override { return m_automatic; }
    void setAutomaticallyChecks(bool value) override {
        m_automatic = value;
        // Records every write, so a test can tell a value the coordinator merely read from one it
        // wrote back.
        m_calls.automaticWrites.push_back(value);
    }
    void checkForUpdates() override { ++m_calls.userChecks; }
    void checkInBackground() override { ++m_calls.backgroundChecks; }
    Calls& m_calls;
    // Starts opposite to the coordinator's own initial value, which is true, so mirroring the
    // updater is visible as a change to false.
    bool m_automatic = false;
};

QVariantMap validConfiguration() {
    // A complete configuration: a 32-byte key in base64, an https feed with a host, and both
    // switches present as real booleans set to false. The rejection cases start from this map and
    // spoil one entry at a time.
    return {{VantryAppUpdates::kPublicKey, QString::fromLatin1(QByteArray(32, '\x07').toBase64())},
            {VantryAppUpdates::kFeedURL, QStringLiteral("https://updates.example.org/appcast.xml")},
            {VantryAppUpdates::kAutomaticallyUpdate, false},
            {VantryAppUpdates::kAllowsAutomaticUpdates, false}};
}

TEST(UpdateConfiguration, OnlyACompleteSignedConfigurationSwitchesUpdatingOn) {
    EXPECT_TRUE(VantryAppUpdates::hasConfiguration(validConfiguration()));
    EXPECT_FALSE(VantryAppUpdates::hasConfiguration({}));
    auto with = [](const char* key, QVariant value) {
        QVariantMap map = validConfiguration();
        // An invalid QVariant means "remove the key"; any valid value replaces it.
        if (value.isValid()) {
            map[QString::fromLatin1(key)] = value;
        } else {
            map.remove(QString::fromLatin1(key));
        }
        return VantryAppUpdates::hasConfiguration(map);
    };
    // One byte short here and one too many below, so the decoded length must be exactly 32.
    EXPECT_FALSE(
        with(VantryAppUpdates::kPublicKey, QString::fromLatin1(QByteArray(31, 'k').toBase64())));
    EXPECT_FALSE(
        with(VantryAppUpdates::kPublicKey, QString::fromLatin1(QByteArray(33, 'k').toBase64())));
    const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
    // Whitespace inside otherwise good base64. Qt's default decoding skips such characters and
    // would still yield 32 bytes, so a length check on its own would let this through.
    EXPECT_FALSE(
        with(VantryAppUpdates::kPublicKey, key.left(20) + QStringLiteral(" ") + key.mid(20)));
    EXPECT_FALSE(
        with(VantryAppUpdates::kPublicKey, key.left(20) + QStringLiteral("\n") + key.mid(20)));
    EXPECT_FALSE(
        with(VantryAppUpdates::kFeedURL, QStringLiteral("http://updates.example.org/a.xml")));
    // The scheme is right but the host is empty, so looking at the prefix is not enough.
    EXPECT_FALSE(with(VantryAppUpdates::kFeedURL, QStringLiteral("https:///a.xml")));
    // A missing switch is not the same as one set to false: both keys have to be present.
    EXPECT_FALSE(with(VantryAppUpdates::kAutomaticallyUpdate, QVariant()));
    EXPECT_FALSE(with(VantryAppUpdates::kAllowsAutomaticUpdates, QVariant()));
    EXPECT_FALSE(with(VantryAppUpdates::kAllowsAutomaticUpdates, true));
    // QVariant would convert this string to the boolean false, so the stored type has to be
    // checked and not just the converted value.
    EXPECT_FALSE(with(VantryAppUpdates::kAutomaticallyUpdate, QStringLiteral("false")));
}

class UpdateGate : public ModelTest {};

TEST_F(UpdateGate, TheApplicationsUpdaterIsDisabledAndTheMenuSaysSo) {
    AppUpdates updates;  // no configuration on this system
    VantryUpdateMenu menu(updates);
    updates.start(model());
    EXPECT_FALSE(updates.isAvailable());
    EXPECT_FALSE(updates.mayCheckNow());
    // The actions are addressed by position, so reordering the menu breaks these tests. Action 1
    // carries the automatic-check tick; action 2 shows while an install waits for idle, and action
    // 3 is hidden during that time.
    const auto items = menu.actions();
    EXPECT_FALSE(items[0]->isEnabled());
    EXPECT_FALSE(items[1]->isEnabled());
    EXPECT_TRUE(updates.automaticallyChecks()) << "the coordinator's initial value";
    EXPECT_FALSE(items[1]->isChecked()) << "nothing checks without a release, as Settings shows";
    EXPECT_FALSE(items[2]->isVisible());
    EXPECT_TRUE(items[3]->isVisible());
    updates.setAutomaticallyChecks(false);  // held in the coordinator only
    EXPECT_FALSE(updates.automaticallyChecks());
}

TEST_F(UpdateGate, AnOwedBackgroundCheckRunsOnceWhenIdle) {
    FakeUpdater::Calls calls;
    AppUpdates updates(validConfiguration(), [&] { return std::make_unique<FakeUpdater>(calls); });
    auto& m = model();
    // A staged item is enough to make the model count as not idle, which is what refuses the
    // checks below.
    m.setStaged({1}, testSeam());
    updates.start(m);
    // Starting twice must neither build a second updater nor start the first one again.
    updates.start(m);
    EXPECT_EQ(calls.started, 1);
    EXPECT_TRUE(updates.isAvailable());
    EXPECT_FALSE(updates.automaticallyChecks()) << "mirrors the updater";
    EXPECT_FALSE(updates.mayCheckNow());

    // Returns the reason for refusing, or nothing when the check may run, so a true value here
    // means "no". A refused scheduled check is also remembered as owed.
    const auto refusal = updates.mayPerformCheck(UpdateCheckKind::scheduled);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, "Zizarer.Updates");
    EXPECT_EQ(refusal->code, 1);
    EXPECT_EQ(refusal->message, AppUpdates::kBusyMessage);
    EXPECT_TRUE(updates.mayPerformCheck(UpdateCheckKind::userInitiated))
        << "refused, not remembered";
    EXPECT_TRUE(updates.pendingCheck());

    // Emptying the staged set makes the model idle. That change alone must release the owed check,
    // since nothing asks the coordinator again.
    m.setStaged({}, testSeam());
    ASSERT_TRUE(uitest::waitFor([&] { return calls.backgroundChecks == 1; }, 2000));
    // The model is still idle and changes once more. If the debt were not cleared when the check
    // ran, this would bring a second one.
    m.setWorkspace(Workspace::dashboard);  // another change
    uitest::settle(50);
    EXPECT_EQ(calls.backgroundChecks, 1);
    EXPECT_TRUE(updates.mayCheckNow());
    EXPECT_FALSE(updates.mayPerformCheck(UpdateCheckKind::scheduled));
    updates.checkNow();
    EXPECT_EQ(calls.userChecks, 1);
    updates.setAutomaticallyChecks(true);
    // Exactly one write, the explicit one: taking over the updater's value at start did not write
    // it back.
    EXPECT_EQ(calls.automaticWrites, (std::vector<bool>{true}));
}

TEST_F(UpdateGate, APostponedInstallRunsOnceAndWinsOverAnOwedCheck) {
    FakeUpdater::Calls calls;
    AppUpdates updates(validConfiguration(), [&] { return std::make_unique<FakeUpdater>(calls); });
    VantryUpdateMenu menu(updates);
    auto& m = model();
    updates.start(m);
    m.setSnapshotBusy(true, testSeam());
    int first = 0;
    int second = 0;
    // Leaves a background check owed, so that both a check and an install are waiting when the
    // model turns idle.
    EXPECT_TRUE(updates.mayPerformCheck(UpdateCheckKind::scheduled));
    EXPECT_TRUE(updates.shouldPostponeRelaunch([&] { ++first; }));
    // A second request while one is waiting replaces its handler. When the model turns idle the
    // second runs once and the first not at all.
    EXPECT_TRUE(updates.shouldPostponeRelaunch([&] { ++second; }));
    EXPECT_TRUE(updates.waitingForIdle());
    EXPECT_TRUE(menu.actions()[2]->isVisible());
    EXPECT_FALSE(menu.actions()[3]->isVisible());
    m.setSnapshotBusy(false, testSeam());
    ASSERT_TRUE(uitest::waitFor([&] { return second == 1; }, 2000));
    uitest::settle(50);
    // Another change on an idle model, to show that the handler was given up after its one run.
    m.setWorkspace(Workspace::dashboard);
    uitest::settle(50);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(calls.backgroundChecks, 0) << "the owed check was dropped";
    EXPECT_FALSE(updates.waitingForIdle());
    // False tells the updater to go ahead by itself, so the handler passed here is not kept.
    EXPECT_FALSE(updates.shouldPostponeRelaunch([] {})) << "idle: no wait";
}

// System Controls holds an install back while the owner still has it open:
// a review, a choice not applied yet or a run's result on screen, none of
// which makes it busy. Each case puts the session in that state, and the
// postponed install runs once the owner leaves it.
TEST_F(UpdateGate, SystemControlsHoldsAnInstallWhileItsReviewChoicesOrResultAreOpen) {
    // The session the window would make, on a sample Mac: its changes reach
    // the gate as the application wires them.
    const std::string root = temp.path() + "/mac";
    mactools::FolderMacPlatform::layOutSample(root);
    ::setenv("ZIZARER_MACTOOLS_ROOT", root.c_str(), 1);
    // The variable is set just around this call, which brings the session up on the sample folder,
    // and is cleared at once so that later tests do not pick it up.
    auto& controls = model().feature<MacToolsSession>();
    ::unsetenv("ZIZARER_MACTOOLS_ROOT");
    auto& m = controls.model();
    // The tweak states come from a read that finishes later, so choosing a tweak before this wait
    // could go by states not yet known.
    ASSERT_TRUE(uitest::waitFor([&] { return m.loaded() && !m.reading(); }, 10000));
    const mactools::Tweak* off = nullptr;
    for (const auto& tweak : mactools::Tweaks::all()) {
        // Takes the first tweak that is not applied, so toggling it on is a real pending choice
        // and toggling it off takes that choice back. The address is used after the loop, so the
        // elements of all() must outlive it.
        if (!off && m.state(tweak) == mactools::TweakState::notApplied) off = &tweak;
    }
    ASSERT_TRUE(off);
    FakeUpdater::Calls calls;
    AppUpdates updates(validConfiguration(), [&] { return std::make_unique<FakeUpdater>(calls); });
    updates.start(model());
    // The starting point has to be idle, or the refusals below would prove nothing about the state
    // each case opens.
    ASSERT_TRUE(AppUpdates::isIdle(&model())) << "a session with nothing open allows the install";

    struct Case {
        const char* name;
        std::function<void()> open;
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"an open review", [&] { m.setReviewing(true); }, [&] { m.setReviewing(false); }},
        {"a pending choice", [&] { m.toggle(*off, true); }, [&] { m.toggle(*off, false); }},
        {"a finished run on screen", [&] { m.previewRun(maccontrols::RunState::finished({}, std::nullopt)); },
         [&] { m.dismissRun(); }},
    };
    // The cases share one session and one coordinator, so each leave must bring the session fully
    // back to idle before the next case opens its state.
    for (const auto& c : cases) {
        c.open();
        // Not busy, yet not idle: the hold must come from what is open on screen, not from running
        // work.
        EXPECT_FALSE(controls.isBusy()) << c.name;
        EXPECT_FALSE(AppUpdates::isIdle(&model())) << c.name;
        int installs = 0;
        EXPECT_TRUE(updates.shouldPostponeRelaunch([&] { ++installs; })) << c.name;
        // Gives a wrongly released install time to run before the count is checked.
        uitest::settle(30);
        EXPECT_EQ(installs, 0) << c.name;
        c.leave();
        EXPECT_TRUE(uitest::waitFor([&] { return installs == 1; }, 2000)) << c.name << ": runs when left";
        EXPECT_FALSE(updates.waitingForIdle()) << c.name;
    }
}

TEST_F(UpdateGate, WithoutTheModelEverythingIsRefused) {
    FakeUpdater::Calls calls;
    AppUpdates updates(validConfiguration(), [&] { return std::make_unique<FakeUpdater>(calls); });
    updates.start(model());
    // Destroys the model while the coordinator is still alive. The coordinator must notice that it
    // is gone, and having no model counts as not idle: even a check the user asked for is refused,
    // and a relaunch is postponed.
    m_model.reset();
    EXPECT_FALSE(updates.mayCheckNow());
    EXPECT_TRUE(updates.mayPerformCheck(UpdateCheckKind::userInitiated));
    EXPECT_TRUE(updates.shouldPostponeRelaunch([] {}));
}

}  // namespace
}  // namespace zizarer::test
