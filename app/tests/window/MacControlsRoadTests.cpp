// SPDX-License-Identifier: MIT
// The Mac Controls road through the real window in the test's own X server
// and private homes: the owner switches a login entry of their own and one
// the system starts for every user off, undoes both from the Undo page, and
// moves an app cache to the Trash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/macControls/MacControlsSheets.h"
#include "pages/macControls/MacControlsView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

namespace fs = std::filesystem;
using maccontrols::MacControlsView;

// Defaults to 30 seconds because the conditions polled here follow background reads, file changes
// and cleaning.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

// Returns the whole file, or an empty string when it cannot be opened. A poll can therefore call
// it before the file exists and simply find no match.
std::string read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Searches all descendants and returns the first visible button whose accessible name or text
// equals the name exactly. It returns null when there is none, so callers can repeat it inside a
// wait until the page has built the button.
QPushButton* buttonNamed(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QPushButton*>()) {
        if ((b->accessibleName() == name || b->text() == name) && b->isVisible()) return b;
    }
    return nullptr;
}

// Chooses a Section entry with the keyboard, as the owner would, once the
// menu lists it (it lists what the system has after the first read).
void chooseSection(MacControlsView* view, const QString& label) {
    auto* menu = view->sectionMenu();
    // findText() gives -1 until the label is listed, so the index is taken only after this wait. A
    // failed ASSERT here leaves this helper, not the test that called it.
    ASSERT_TRUE(waitFor([&] { return menu->findText(label) >= 0; })) << label.toStdString();
    const int target = menu->findText(label);
    // A disabled widget takes no keyboard input, so the key presses below would be lost.
    ASSERT_TRUE(waitFor([&] { return menu->isEnabled(); })) << "the Section menu stays disabled";
    menu->setFocus();
    // The direction is chosen anew at each step: from index 0 to target 3 it presses Down three
    // times. The count() limit ends the loop if the keys stop moving the selection, and the
    // assertion after it then reports the miss.
    for (int step = 0; step < menu->count() && menu->currentIndex() != target; ++step) {
        QTest::keyClick(menu, menu->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    }
    ASSERT_EQ(menu->currentIndex(), target);
    // Lets events queued by the selection run before the caller looks for widgets on the chosen
    // page.
    QApplication::processEvents();
}

// Answers the open confirmation, which asks `question` in its body, with the
// button titled `action`.
void answer(MacControlsView* view, const QString& question, const QString& action) {
    QMessageBox* box = nullptr;
    // The cast gives null while no confirmation is open or when it is not a message box, so the
    // poll goes on until a visible one appears.
    ASSERT_TRUE(waitFor([&] { return (box = qobject_cast<QMessageBox*>(view->confirmation())) && box->isVisible(); }));
    // EXPECT rather than ASSERT: wrong wording fails the test, but the button is still pressed and
    // the dialog does not stay open.
    EXPECT_EQ(box->text(), question);
    for (auto* button : box->buttons()) {
        if (button->text() == action) {
            QTest::mouseClick(button, Qt::LeftButton);
            // Leaves at once, because the click may close the box and its buttons should not be
            // touched afterwards.
            return;
        }
    }
    FAIL() << "no button " << action.toStdString();
}

TEST(MacControlsRoadUnderXvfb, SwitchALoginEntryOffUndoItAndCleanCaches) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const std::string config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    const std::string cache = qEnvironmentVariable("XDG_CACHE_HOME").toStdString();
    const std::string data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    // An unset variable reads as an empty string, and the paths below would then start at the file
    // system root, such as "/autostart".
    ASSERT_FALSE(config.empty() || cache.empty() || data.empty());
    const std::string entry = config + "/autostart/road-syncer.desktop";
    fs::create_directories(config + "/autostart");
    // The temporary stream is closed at the end of this statement, so the entry is on disk before
    // the model reads it.
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Road Syncer\nExec=/usr/bin/true\n";
    const std::string systemConfig = qEnvironmentVariable("XDG_CONFIG_DIRS").toStdString();
    // The value is used as one directory path, although the XDG standard allows a colon-separated
    // list here. The environment must therefore name a single directory.
    ASSERT_FALSE(systemConfig.empty());
    fs::create_directories(systemConfig + "/autostart");
    const std::string systemEntry = systemConfig + "/autostart/road-agent.desktop";
    const std::string agent = "[Desktop Entry]\nType=Application\nName=Road Agent\nExec=/usr/bin/true\n";
    std::ofstream(systemEntry) << agent;
    // Same file name as the system entry, but in the user's own folder, where it takes precedence
    // under the XDG autostart rules. The test does not create it; switching the entry off does.
    const std::string hiding = config + "/autostart/road-agent.desktop";
    fs::create_directories(cache + "/RoadViewer");
    std::ofstream(cache + "/RoadViewer/thumbs.db") << std::string(300000, 'x');

    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    services.engines.edit(AgentEndpoint::standard()).httpPort = 0;
    // The services are moved into the model, so changes to them must come before this line.
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::macControls);
    MacControlsView* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = window.findChild<MacControlsView*>()) && view->isVisible(); }));
    auto& m = model.feature<MacToolsSession>().model();
    ASSERT_TRUE(waitFor([&] { return m.loaded() && !m.background().empty(); }));

    // Off, through the confirmation: the owner's entry, then the system's
    // (which is hidden for this user by an entry of the same name).
    chooseSection(view, QStringLiteral("Background Items"));
    // Each label is paired with a check on the file its switch must change: the user's own entry
    // is edited in place, while for the system's entry a new file appears in the user's folder.
    for (const auto& [label, done] :
         {std::pair{QStringLiteral("road-syncer"),
                    std::function<bool()>([&] { return read(entry).find("Hidden=true") != std::string::npos; })},
          std::pair{QStringLiteral("road-agent"),
                    std::function<bool()>([&] { return read(hiding).find("Hidden=true") != std::string::npos; })}}) {
        // Looked up afresh in each round, as the page may rebuild its switches after a change.
        QCheckBox* sw = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (auto* box : view->findChildren<QCheckBox*>()) {
                if (box->accessibleName().contains(label) && box->isVisible() && box->isEnabled()) sw = box;
            }
            return sw != nullptr;
        }));
        ASSERT_TRUE(sw->isChecked());
        sw->setFocus();
        QTest::keyClick(sw, Qt::Key_Space);
        answer(view, QStringLiteral("Turn off this background item?"), QStringLiteral("Turn Off"));
        // The file on disk can change before the model has finished. Waiting for the model to be
        // idle as well keeps the next round from meeting a page that is still updating.
        ASSERT_TRUE(waitFor([&] { return done() && !m.isBusy() && !m.reading() && !m.loadingModels(); }))
            << label.toStdString();
    }
    EXPECT_EQ(read(systemEntry), agent) << "the system's entry is left as it was";

    // Undo from the Undo page.
    chooseSection(view, QStringLiteral("Undo"));
    QPushButton* undo = nullptr;
    ASSERT_TRUE(waitFor([&] { return (undo = buttonNamed(view, QStringLiteral("Undo Everything…"))) && undo->isEnabled(); }));
    QTest::mouseClick(undo, Qt::LeftButton);
    answer(view, QStringLiteral("Undo everything Zizarer changed?"), QStringLiteral("Undo Everything"));
    ASSERT_TRUE(waitFor([&] { return view->runSheet() && buttonNamed(view->runSheet(), QStringLiteral("Done")); }));
    // Read before "Done" is pressed, because the run is gone once the sheet is dismissed.
    EXPECT_TRUE(m.run()->problems.empty());
    QTest::mouseClick(buttonNamed(view->runSheet(), QStringLiteral("Done")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !m.run() && !m.reading(); }));
    EXPECT_EQ(read(entry).find("Hidden=true"), std::string::npos);
    EXPECT_FALSE(fs::exists(hiding)) << "Undo removed the entry that hid the system's";

    // App caches to the Trash; meanwhile the explorer refuses a scan.
    chooseSection(view, QStringLiteral("Storage cleanup"));
    QPushButton* scan = nullptr;
    ASSERT_TRUE(waitFor([&] { return (scan = buttonNamed(view, QStringLiteral("Scan"))) != nullptr; }));
    QTest::mouseClick(scan, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m.scanned() && !m.scanning(); }));
    QCheckBox* caches = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* box : view->findChildren<QCheckBox*>()) {
            if (box->accessibleName() == QStringLiteral("App caches") && box->isVisible()) caches = box;
        }
        return caches != nullptr;
    }));
    // A check box toggles only when its indicator or label is hit. QTest clicks the centre by
    // default, which in a wide, stretched box can fall beyond the label, so the click is aimed 6
    // pixels from the left edge.
    QTest::mouseClick(caches, Qt::LeftButton, Qt::NoModifier, QPoint(6, caches->height() / 2));
    ASSERT_TRUE(waitFor([&] { return !m.storageChosen().empty(); }));
    QPushButton* clean = nullptr;
    ASSERT_TRUE(waitFor([&] { return (clean = buttonNamed(view, QStringLiteral("Move to Trash…"))) && clean->isEnabled(); }));
    QTest::mouseClick(clean, Qt::LeftButton);
    answer(view, QStringLiteral("Move the selected items to the Trash?"), QStringLiteral("Move to Trash"));
    // Cleaning may finish between two polls, so a message that is already there counts as well as
    // work in progress.
    ASSERT_TRUE(waitFor([&] { return m.cleaning() || m.cleanMessage(); }));
    // The refusal can be checked only while cleaning still runs; if it has already ended, this
    // part is passed over.
    if (m.cleaning()) {
        const auto before = model.scanVersion();
        model.start(cache, std::nullopt, false, true, false);
        EXPECT_EQ(model.scanVersion(), before) << "no scan while Mac Controls cleans";
        EXPECT_EQ(model.activeWorkDescription(), "A System Controls operation is still running.");
    }
    ASSERT_TRUE(waitFor([&] { return !m.cleaning() && m.cleanMessage(); }));
    // rfind() with position 0 can match only at the start, so it yields 0 when the message begins
    // with "Moved " and npos otherwise.
    EXPECT_EQ(m.cleanMessage()->rfind("Moved ", 0), 0u) << *m.cleanMessage();
    EXPECT_FALSE(fs::exists(cache + "/RoadViewer"));
    // The freedesktop Trash keeps its items in Trash/files under the data home, so the folder must
    // turn up there and not just vanish from the cache.
    EXPECT_TRUE(fs::exists(data + "/Trash/files/RoadViewer"));
    // Background work must end before the model, the window and the locals are destroyed.
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
