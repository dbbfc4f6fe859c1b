// SPDX-License-Identifier: MIT
// The settings window, the acknowledgments page and the tray menu.
#include <gtest/gtest.h>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "model/AppUpdates.h"
#include "model/acknowledgments/LicenseNoticeModel.h"
#include "pages/acknowledgments/AcknowledgmentsView.h"
#include "pages/common/StorageButton.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/settings/StorageSettingsView.h"
#include "shell/StorageMenu.h"
#include "shell/VantryLaunchAtLogin.h"
#include "shell/ZizarerApp.h"
#include "shell/ZizarerAppDelegate.h"

namespace zizarer::test {
namespace {

class SettingsWindow : public ModelTest {};

// Visibility is asked relative to the root, so the labels count as shown even when the window
// itself was never opened. Labels that the page has hidden are left out.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root)) {
            texts << label->text();
        }
    }
    return texts;
}

TEST_F(SettingsWindow, OpensOnExcludedFoldersWithFourTabs) {
    AppUpdates updates;
    StorageSettingsView settings(model(), updates);
    EXPECT_EQ(settings.size(), QSize(620, 520));
    QTabWidget* tabs = settings.tabs();
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Excluded Folders"));
    EXPECT_EQ(tabs->tabText(2), QStringLiteral("Acknowledgments"));
    EXPECT_EQ(tabs->tabText(3), QStringLiteral("Recurring Scans"));
    EXPECT_EQ(tabs->currentIndex(), StorageSettingsView::excludedFolders);
    // A page only counts as visible inside a shown window, so the window is opened before the tabs
    // are walked through. The short settle lets each switch take effect.
    settings.show();
    for (int tab = 0; tab < 4; ++tab) {
        tabs->setCurrentIndex(tab);
        uitest::settle(20);
        EXPECT_TRUE(tabs->currentWidget()->isVisible()) << tab;
    }
}

// A feature's tab follows the built-in ones, made for the window's session,
// while its registration lasts.
TEST_F(SettingsWindow, AFeatureTabFollowsTheBuiltInTabsWhileItIsRegistered) {
    AppUpdates updates;
    // Declared outside the inner scope because the tab's factory writes to it by reference.
    FeatureHost* madeFor = nullptr;
    {
        // The registration object keeps the tab on offer for as long as it lives. It is declared
        // before the window, so the window is destroyed first and the registration after it. A
        // window made after the scope ends has four tabs again.
        WorkspacePages::Registration tab =
            WorkspacePages::shared().addSettingsTab({QStringLiteral("star"), QStringLiteral("Sample"),
                                                     [&](FeatureHost& host, QWidget* parent) -> QWidget* {
                                                         madeFor = &host;
                                                         // The label is created with the parent it is given,
                                                         // so Qt deletes it together with the window.
                                                         return new QLabel(QStringLiteral("sample"), parent);
                                                     }});
        StorageSettingsView settings(model(), updates);
        QTabWidget* tabs = settings.tabs();
        ASSERT_EQ(tabs->count(), 5);
        EXPECT_EQ(tabs->tabText(3), QStringLiteral("Recurring Scans"));
        EXPECT_EQ(tabs->tabText(4), QStringLiteral("Sample"));
        // The model is itself the host handed to the factory, which ties the tab to this window's
        // session.
        EXPECT_EQ(madeFor, static_cast<FeatureHost*>(&model()));
        // The additional tab does not change which page the window opens on.
        EXPECT_EQ(tabs->currentIndex(), StorageSettingsView::excludedFolders);
    }
    StorageSettingsView settings(model(), updates);
    EXPECT_EQ(settings.tabs()->count(), 4);
}

TEST_F(SettingsWindow, ExcludedFoldersFollowTheModel) {
    AppUpdates updates;
    auto& m = model();
    StorageSettingsView settings(m, updates);
    QWidget* page = settings.tabs()->widget(StorageSettingsView::excludedFolders);
    EXPECT_EQ(settings.countText(), QStringLiteral("0 excluded"));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("No folders excluded")));

    // A folder is listed by its last path component, so the long temporary path shows as
    // "Projects". The root has no such component and keeps its slash. The window was built before
    // this call, so the new count also shows that it follows the model's changes.
    m.addExcludedFolders({"/", temp.make("home/Projects")});
    EXPECT_EQ(settings.countText(), QStringLiteral("2 excluded"));
    EXPECT_FALSE(shownTexts(page).contains(QStringLiteral("No folders excluded")));
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("/"))) << "the root is named \"/\"";
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("Projects")));
    StorageButton* remove = nullptr;
    // Each row's button carries its folder in the accessible name, which is how the one for the
    // root is told apart from the one for Projects.
    for (auto* button : page->findChildren<StorageButton*>()) {
        if (button->accessibleName() == QStringLiteral("Remove exclusion for /")) {
            remove = button;
        }
    }
    ASSERT_TRUE(remove);
    remove->click();
    // The click has to reach the model and come back to the view, so both counts are checked.
    EXPECT_EQ(m.excludedFolders().size(), 1u);
    EXPECT_EQ(settings.countText(), QStringLiteral("1 excluded"));

    // Busy: the controls wait and the footer says why, even when stale.
    m.setExclusionResultsStale(true, testSeam());
    EXPECT_EQ(settings.footerLines().size(), 2);
    EXPECT_EQ(settings.footerLines().front(),
              QStringLiteral("Exclusions changed. Rescan to update existing results."));
    // The stale flag is still set when the busy flag joins it. The busy message takes the first
    // line in place of the stale one, and the footer keeps its two lines instead of growing to
    // three.
    m.setBusy(true, testSeam());
    EXPECT_FALSE(settings.addFolderButton()->isEnabled());
    EXPECT_FALSE(settings.scanPowerPicker()->isEnabled());
    EXPECT_EQ(
        settings.footerLines().front(),
        QStringLiteral("Wait for the current operation to finish before changing exclusions."));
    EXPECT_EQ(settings.footerLines().size(), 2);
    // The page has other buttons too, so the check is limited to those whose accessible name marks
    // them as removing an exclusion.
    for (auto* button : page->findChildren<StorageButton*>()) {
        if (button->accessibleName().startsWith(QStringLiteral("Remove exclusion"))) {
            EXPECT_FALSE(button->isEnabled());
        }
    }
    m.setBusy(false, testSeam());
    EXPECT_TRUE(settings.addFolderButton()->isEnabled());
}

TEST_F(SettingsWindow, GeneralControlsWriteTheSettings) {
    AppUpdates updates;
    StorageSettingsView settings(model(), updates);
    EXPECT_EQ(settings.appearancePicker()->currentData().toString(), QStringLiteral("dark"));
    EXPECT_EQ(settings.scanPowerPicker()->currentData().toInt(), 0);
    settings.scanPowerPicker()->setCurrentIndex(2);
    // Changing the index from code does not emit activated, which Qt keeps for a choice made by
    // the user, so the signal is sent by hand. The entry at index 2 carries the value 4, and that
    // value is stored, not the index.
    emit settings.scanPowerPicker()->activated(2);
    EXPECT_EQ(defaults->integerValue("scanWorkerCount"), 4);
    settings.appearancePicker()->setCurrentIndex(2);
    emit settings.appearancePicker()->activated(2);
    EXPECT_EQ(defaults->stringValue("appearanceMode"), "light");
    // Each box is found by its visible text and checked against the key it writes. All three start
    // off, so one click must store true.
    for (const auto& [text, key] :
         {std::pair{"Start minimized in the tray", "startMinimized"},
          {"Color-blind map palette", "colorBlindMap"},
          {"Binary storage units (KiB, MiB, GiB)", "binaryStorageUnits"}}) {
        QCheckBox* box = settings.toggle(QString::fromUtf8(text));
        ASSERT_TRUE(box) << text;
        EXPECT_FALSE(box->isChecked());
        box->click();
        EXPECT_EQ(defaults->boolValue(key), true) << key;
    }
    // Saving scans is on when the setting is absent; the fixture turned it off.
    QCheckBox* save = settings.toggle(QStringLiteral("Save completed scans to local history"));
    EXPECT_FALSE(save->isChecked());
    // Without a configured release nothing can update: the check waits, the
    // switch shows off and cannot be turned on (the stored choice is kept),
    // and the line says why.
    EXPECT_FALSE(settings.checkForUpdatesButton()->isEnabled());
    QCheckBox* automatic = settings.toggle(QStringLiteral("Automatically check for updates"));
    ASSERT_TRUE(automatic);
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_FALSE(automatic->isEnabled());
    // Qt ignores a click on a disabled box. The updater still reports automatic checks as on, so
    // the unchecked box shows what can happen now and not what was chosen.
    automatic->click();
    EXPECT_FALSE(automatic->isChecked());
    EXPECT_TRUE(updates.automaticallyChecks());
    bool explained = false;
    // The window is never shown here, so isVisible would be false for every label. isHidden tells
    // instead whether the page itself hid the line.
    for (auto* label : settings.findChildren<QLabel*>()) {
        explained |= label->text() == QStringLiteral("Updates require a configured signed release.") &&
                     !label->isHidden();
    }
    EXPECT_TRUE(explained);
    defaults->set("appearanceMode", "dark");
}

class Acknowledgments : public ModelTest {
protected:
    // The copy the notice `name` opens as ("Welloby-LICENSE.txt").
    static std::string copyOf(const char* name) { return LicenseNoticeModel::defaultFolder() + "/" + name; }
};

TEST_F(Acknowledgments, EveryCarriedNoticeHasItsButtonUnderItsCredit) {
    AcknowledgmentsView page(model().feature<LicenseNoticeModel>());
    // The buttons are compared by accessible name and without regard to their order, so
    // rearranging the credits does not affect this test.
    QStringList names;
    for (auto* button : page.findChildren<StorageButton*>()) {
        names << button->accessibleName();
    }
    for (const char* expected :
         {"Open Qt license", "Open OpenSSL license", "Open libcurl license", "Open JSON license",
          "Open simdjson license", "Open ICU license", "Open oneTBB license", "Open RE2 license",
          "Open zlib license", "Open pugixml license", "Open Larkspool license notices",
          "Open Welloby license"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected;
    }
    EXPECT_FALSE(names.contains(QStringLiteral("Open Seekfold license notices")))
        << "not carried by this build";
    for (auto* button : page.findChildren<StorageButton*>()) {
        if (button->accessibleName() == QStringLiteral("Open Welloby license")) {
            // The visible text is lower case while the accessible name keeps its capitals, so a
            // change to one must not be carried over to the other by accident.
            EXPECT_EQ(button->text(), QStringLiteral("open welloby license"));
            button->click();
        }
    }
    // The notice opens some time after the click, so the platform's record is awaited. It must
    // then hold exactly one path.
    ASSERT_TRUE(waitUntil([&] { return !platform.opened.empty(); }));
    EXPECT_EQ(platform.opened, std::vector<std::string>{copyOf("Welloby-LICENSE.txt")});
    // A path starting with ":/" exists only inside this program, so another application needs a
    // real file to open. The comparison makes sure that file has the same bytes as the embedded
    // text.
    QFile resource(QStringLiteral(":/licenses/Welloby-LICENSE.txt"));
    QFile copy(QString::fromStdString(copyOf("Welloby-LICENSE.txt")));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), resource.readAll());
    // A missing resource has size 0, so this also notices a license text that was left out of the
    // build.
    EXPECT_TRUE(QFile(QStringLiteral(":/licenses/Qt-LICENSE.txt")).size() > 1000);
}

TEST_F(Acknowledgments, ANoticeThatCannotBeOpenedSaysSoUnderItsButton) {
    // Makes the scripted platform refuse to open files until the flag is set again further down.
    platform.launcherWorks = false;
    AcknowledgmentsView page(model().feature<LicenseNoticeModel>());
    page.resize(620, 520);
    page.show();
    auto* button = page.findChild<StorageButton*>(QStringLiteral("notice-Welloby-LICENSE"));
    auto* failure = page.findChild<QLabel*>(QStringLiteral("notice-failure-Welloby-LICENSE"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(failure, nullptr);
    // Collects every failure line on the page by its name prefix, not just the expected one, so a
    // message shown under the wrong notice would be noticed as well.
    const auto shownFailures = [&] {
        QStringList shown;
        for (auto* label : page.findChildren<QLabel*>()) {
            if (label->objectName().startsWith(QStringLiteral("notice-failure-")) && label->isVisibleTo(&page)) {
                shown << label->objectName();
            }
        }
        return shown;
    };
    EXPECT_TRUE(shownFailures().isEmpty());

    button->click();
    // The opening state lives in the model's feature, the same object the page was built on, so
    // its loading flag tells when the attempt is over.
    ASSERT_TRUE(waitUntil([&] { return !model().feature<LicenseNoticeModel>().opening().loading; }));
    EXPECT_EQ(shownFailures(), QStringList{QStringLiteral("notice-failure-Welloby-LICENSE")})
        << "under the button the owner clicked";
    // The message names the copied file, so the owner can still find it and open it by hand.
    EXPECT_EQ(failure->text().toStdString(),
              "No application could open the license notice " + copyOf("Welloby-LICENSE.txt") + ".");

    platform.launcherWorks = true;
    // The same button is used for the second attempt, so the line from the first one must
    // disappear.
    button->click();
    ASSERT_TRUE(waitUntil([&] { return !model().feature<LicenseNoticeModel>().opening().loading; }));
    EXPECT_TRUE(shownFailures().isEmpty()) << "an opening that worked clears the line";
}

class TrayMenu : public ModelTest {};

TEST_F(TrayMenu, TheStatusAndCancelFollowTheScan) {
    AppUpdates updates;
    // The autostart service is pointed at a temporary folder, so switching launch at login on does
    // not touch the user's real configuration.
    QTemporaryDir config;
    VantryLaunchAtLogin login(
        VantryLaunchAtLogin::Service::xdgAutostart(config.path().toStdString(), "zizarer"));
    int quits = 0;
    auto& m = model();
    // Only the last of the four callbacks, the quit, is counted; the other three do nothing in
    // this test.
    StorageMenu menu(m, updates, login, {[] {}, [] {}, [] {}, [&] { ++quits; }});
    QAction* status = menu.actions().front();
    EXPECT_EQ(status->text(), QStringLiteral("No scan yet"));
    EXPECT_FALSE(menu.entry(QStringLiteral("Cancel Scan"))->isVisible());
    EXPECT_FALSE(menu.entry(QStringLiteral("Check for Updates…"))->isEnabled()) << "never started";

    TreeBuilder tree("/data");
    tree.file(0, "a", 10);
    scanner->result = tree.build();
    // The scan is held open so that the menu can be examined while it is running.
    scanner->block();
    m.start("/data", std::nullopt, false, true, false);
    uitest::settle(20);
    EXPECT_EQ(status->text(), QStringLiteral("Scan in progress"));
    EXPECT_TRUE(menu.entry(QStringLiteral("Cancel Scan"))->isVisible());
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    settle();
    uitest::settle(20);
    // Once the scan has ended, the status line repeats the model's own summary, so the expected
    // text is taken from there and not spelled out.
    EXPECT_EQ(status->text(), QString::fromStdString(m.lastScanSummary()));
    EXPECT_FALSE(menu.entry(QStringLiteral("Cancel Scan"))->isVisible());

    menu.entry(QStringLiteral("Launch at Login"))->trigger();
    // The entry must change the login service and its own check mark together.
    EXPECT_TRUE(login.isEnabled());
    EXPECT_TRUE(menu.entry(QStringLiteral("Launch at Login"))->isChecked());
    menu.entry(QStringLiteral("Notify When Scan Finishes"))
        ->trigger();  // no notification service here
    // The request to switch on is refused, so the check mark does not stay set, and a hint about
    // the system settings becomes visible instead.
    EXPECT_FALSE(menu.entry(QStringLiteral("Notify When Scan Finishes"))->isChecked());
    EXPECT_TRUE(menu.entry(QStringLiteral("Allow notifications in system settings."))->isVisible());
    menu.entry(QStringLiteral("Quit Zizarer"))->trigger();
    EXPECT_EQ(quits, 1);
}

TEST(RunningApplication, SettingsOpensOnEveryTabAndQuitAsksDuringWork) {
    ZizarerApp app;
    app.showMainWindow();
    uitest::settle(100);
    QAction* settingsCommand = app.window().command(QStringLiteral("Settings…"));
    ASSERT_TRUE(settingsCommand);
    settingsCommand->trigger();
    StorageSettingsView* settings = nullptr;
    // The command returns no window, so the settings are looked up among the top-level widgets by
    // type. The visibility check passes over one that exists but is not open.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<StorageSettingsView*>(window); found && found->isVisible()) {
            settings = found;
        }
    }
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->tabs()->currentIndex(), StorageSettingsView::excludedFolders);
    for (int tab = 0; tab < settings->tabs()->count(); ++tab) {
        settings->tabs()->setCurrentIndex(tab);
        uitest::settle(20);
        EXPECT_TRUE(settings->tabs()->currentWidget()->isVisible()) << tab;
    }
    // With the window already open, both the command and showSettings lead back to the same
    // object.
    settingsCommand->trigger();
    EXPECT_EQ(app.showSettings(), settings) << "one settings window";
    settings->tabs()->setCurrentIndex(StorageSettingsView::general);
    settings->close();
    uitest::settle(20);
    // The pointer is taken anew after the close, so nothing here depends on whether the old window
    // object was kept. What has to survive is the chosen tab, which now differs from the page the
    // first window opened on.
    auto* reopened = qobject_cast<StorageSettingsView*>(app.showSettings());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->tabs()->currentIndex(), StorageSettingsView::general) << "reopens on the tab last chosen";
    settings = reopened;

    // "Quit zizarer" while a storage operation runs: the review asks, and
    // "Keep Running" keeps the application.
    app.model().setBusy(true, testSeam());
    QString asked;
    // The quit command blocks in the alert's own event loop until a button is pressed, so the
    // answer has to be scheduled before the command is triggered. The timer fires inside that
    // loop, reads the alert and clicks Keep Running, and only then does the trigger below return.
    QTimer::singleShot(300, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // Title and explanation are joined with a bar so that one comparison covers both. If
            // no alert was up, the string stays empty and the comparison fails.
            asked = box->text() + QLatin1Char('|') + box->informativeText();
            for (QAbstractButton* button : box->buttons()) {
                if (button->text() == QStringLiteral("Keep Running")) {
                    button->click();
                }
            }
        }
    });
    app.window().command(QStringLiteral("Quit zizarer"))->trigger();
    EXPECT_EQ(
        asked,
        QStringLiteral(
            "Quit Zizarer?|A storage operation is still running. Quitting now may interrupt it."));
    EXPECT_FALSE(app.delegate().hasQuit());
    app.model().setBusy(false, testSeam());
    settings->close();
    uitest::settle(20);
}

}  // namespace
}  // namespace zizarer::test
