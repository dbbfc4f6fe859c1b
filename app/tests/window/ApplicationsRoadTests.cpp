// SPDX-License-Identifier: MIT
// The Applications road through the real window in the test's own X server:
// an AppImage (a copy of /bin/sleep with the AppImage marks) and its menu
// entry under the test's home, the Applications workspace opened from the
// sidebar, the row selected, the removal reviewed in its sheet and the
// AppImage moved to the Trash with its entry; then the home scanned and its
// App Data reviewed, one item inspected.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QUuid>
#include <QTreeWidget>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/appData/AppDataReviewSection.h"
#include "pages/appData/AppLeftoverReviewView.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/common/StorageButton.h"
#include "pages/projects/ProjectReviewSection.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// Waits up to 30 seconds unless told otherwise. Most callers wrap it in ASSERT_TRUE, so a
// condition that never comes true ends the test before a later line uses a pointer that the
// condition was to fill.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

// The folders, the variables and both files are set up before the model exists. The test never
// asks the applications page to reload, so its first load has to find them.
TEST(ApplicationsRoadUnderXvfb, AnAppImageAndItsEntryGoToTheTrash) {
    // Stops on another Qt platform plugin, such as offscreen, where the clicks below would not
    // belong to a window on an X server.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // Only this test's folders: no system entries, Flatpak or dpkg lists.
    QDir().mkpath(home + "/none");
    // All four names lead to one empty folder, which lets the test expect exactly one app below.
    // The values hold for the whole process, so they are set before the model and its services are
    // built.
    for (const char* name : {"XDG_DATA_DIRS", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR", "DPKG_ADMINDIR"}) {
        qputenv(name, QFile::encodeName(home + "/none"));
    }
    QFile sleep(QStringLiteral("/bin/sleep"));
    ASSERT_TRUE(sleep.open(QIODevice::ReadOnly));
    QByteArray program = sleep.readAll();
    // Offsets 8 to 10 lie inside the 16-byte ELF identification, behind the magic, class, byte
    // order, version and OS ABI. 'A', 'I' and 2 there mark a type 2 AppImage. The bytes are
    // overwritten, not inserted, so every later offset in the program stays right.
    program[8] = 'A';
    program[9] = 'I';
    program[10] = 2;
    QDir().mkpath(home + "/Applications");
    const QString image = home + "/Applications/Sleeper.AppImage";
    QFile out(image);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(program);
    out.close();
    // A newly created file has no execute bit, so the owner's is added here, after the close has
    // flushed the content.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(dataHome + "/applications");
    const QString entry = dataHome + "/applications/sleeper.desktop";
    QFile desktop(entry);
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    // Exec holds the absolute path of the image, and that path is what links the entry to the
    // AppImage. The test relies on the link twice: the two files count as one app, and removing
    // the app takes both. %U is the desktop entry code for a list of URLs and no part of the path.
    desktop.write("[Desktop Entry]\nType=Application\nName=Sleeper\nCategories=Utility;\nExec=" + image.toUtf8() +
                  " %U\n");
    desktop.close();
    // Data a Flatpak app left behind, for the App Data review.
    QDir().mkpath(home + "/.var/app/org.example.Gone/config");
    QFile leftover(home + "/.var/app/org.example.Gone/config/settings.ini");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("[General]\nopened=1\n");
    leftover.close();

    // The order of these three matters at the end of the test too: destruction runs in reverse, so
    // the window goes before the model it shows, and the model before its platform.
    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));

    auto* row = window.findChild<QAbstractButton*>(QStringLiteral("workspace-Applications"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton);
    ApplicationsView* page = nullptr;
    auto& apps = model.feature<InstalledApplicationsModel>();
    // The page is looked up again on each poll because it may not exist right after the click.
    // hasLoaded() rules out the moment before the first load begins, when loading() alone would
    // already look finished.
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<ApplicationsView*>();
        return page && page->isVisible() && apps.hasLoaded() && !apps.loading();
    }));
    EXPECT_EQ(model.workspace(), Workspace::applications);
    ASSERT_EQ(apps.apps().size(), 1u);
    EXPECT_EQ(apps.status(), "1 app found in standard application folders");

    // MatchRecursive also searches below the top-level items, so the row is found even when it
    // sits under a parent item. MatchStartsWith allows for more text after the name.
    auto found = page->list()->findItems(QStringLiteral("Sleeper"), Qt::MatchStartsWith | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    // The row's own remove control, as the owner clicks it.
    const QModelIndex controls = page->list()->indexFromItem(found.front(), ApplicationRowDelegate::kActionsColumn);
    // The control's frame is used below as a position in the viewport, so the row has to be
    // scrolled into view before the frame is read. A row outside the view could not be clicked.
    page->list()->scrollTo(controls);
    ASSERT_TRUE(waitFor([&] { return page->rows()->control(controls, ApplicationRowAction::remove).enabled; }));
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                      page->rows()->control(controls, ApplicationRowAction::remove).frame.center());
    ApplicationRemovalSheet* sheet = page->sheet();
    ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }));
    // With Cancel as the default button, pressing Enter in the sheet removes nothing.
    EXPECT_TRUE(sheet->cancelButton()->isDefault());
    QTest::mouseClick(sheet->moveButton(), Qt::LeftButton);
    // The files are checked only after the notice has arrived, because the move may still be
    // running when the click returns.
    ASSERT_TRUE(waitFor([&] { return apps.removalNotice().has_value(); }));
    EXPECT_EQ(*apps.removalNotice(), "Sleeper moved to Trash. Documents and support data were kept.");
    EXPECT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    EXPECT_FALSE(QFile::exists(image));
    EXPECT_FALSE(QFile::exists(entry));
    // The Trash keeps one info file per item, named after the item with .trashinfo added. Finding
    // both shows that the files were moved there and not deleted.
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/info/Sleeper.AppImage.trashinfo"));
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/info/sleeper.desktop.trashinfo"));

    // The App Data review of the scanned home.
    model.start(home.toStdString(), std::nullopt, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));
    auto* appData = window.findChild<QAbstractButton*>(QStringLiteral("workspace-App Data"));
    ASSERT_NE(appData, nullptr);
    // A click on a disabled button does nothing, so the test waits for the row to be enabled as
    // well as visible.
    ASSERT_TRUE(waitFor([&] { return appData->isVisible() && appData->isEnabled(); }));
    QTest::mouseClick(appData, Qt::LeftButton);
    AppDataReviewSection* review = nullptr;
    ASSERT_TRUE(waitFor([&] {
        review = window.findChild<AppDataReviewSection*>();
        return review && review->isVisible();
    }));
    QTest::mouseClick(review->refreshButton(), Qt::LeftButton);
    AppLeftoverReviewView* card = review->card();
    // An ended load is not enough: loading is also false before a review starts. The value and at
    // least one row in the list show that the result has reached the card.
    ASSERT_TRUE(waitFor([&] {
        const auto& state = model.feature<AppDataReviewModel>().review();
        return !state.loading && state.value && card->list()->count() > 0;
    }));
    QListWidgetItem* gone = nullptr;
    // The row is found by the end of its path, since the home folder differs between runs and the
    // list may hold other leftovers. Inside this loop `row` is an index and hides the sidebar
    // button of that name.
    for (int row = 0; row < card->list()->count(); ++row) {
        if (card->list()->item(row)->toolTip().endsWith(QStringLiteral("/.var/app/org.example.Gone"))) {
            gone = card->list()->item(row);
        }
    }
    ASSERT_NE(gone, nullptr);
    card->list()->scrollToItem(gone);
    // Item views receive mouse events through their viewport, and visualItemRect() answers in the
    // viewport's coordinates.
    QTest::mouseClick(card->list()->viewport(), Qt::LeftButton, {}, card->list()->visualItemRect(gone).center());
    ASSERT_TRUE(waitFor([&] { return card->inspectedPath().has_value(); }));
    EXPECT_TRUE(card->inspectedPath()->ends_with("/.var/app/org.example.Gone"));
    EXPECT_TRUE(gone->isSelected()) << "the inspected row is the highlighted one";
    model.waitForWorkers();
}

// The sheet's failure sentence shows whole in the live window: the yellow
// message arrives while the sheet is open, and every wrapped text of the
// sheet has the height its width needs.
TEST(ApplicationsRoadUnderXvfb, TheRemovalSheetShowsItsFailureSentenceWhole) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.setWorkspace(Workspace::applications);
    ApplicationsView* page = nullptr;
    auto& apps = model.feature<InstalledApplicationsModel>();
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<ApplicationsView*>();
        return page && page->isVisible() && apps.hasLoaded() && !apps.loading();
    }));
    diskcore::InstalledApplication krita;
    krita.name = "Krita";
    // No such file is created. The sheet is fed through the model, so the test needs neither a
    // real AppImage nor a removal that really fails.
    krita.id = QDir::homePath().toStdString() + "/Applications/krita-5.2.2-x86_64.AppImage";
    auto plan = std::make_shared<ApplicationRemovalPlan>();
    plan->path = krita.id;
    plan->allocatedBytes = 312'000'000;
    const QUuid id = QUuid::createUuid();
    apps.showRemovalReview({id, krita, plan});
    ApplicationRemovalSheet* sheet = page->sheet();
    ASSERT_TRUE(waitFor([&] { return sheet && sheet->isVisible(); }));
    const QString failure = QStringLiteral(
        "Could not move Krita to Trash. It may have changed, be unreadable, or require permission. Nothing else was "
        "removed. Refresh and review it again, or use the file manager.");
    // The id, app and plan are those of the first call and only the failure is new, so the
    // sentence reaches a sheet that is already laid out without it.
    apps.showRemovalReview({id, krita, plan}, failure.toStdString());
    QLabel* message = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            // Keeps the label found so far unless this one matches. The whole text must be equal,
            // so a shortened or split sentence would leave the pointer null and the wait would run
            // out.
            message = label->text() == failure && label->isVisible() ? label : message;
        }
        return message != nullptr;
    }));
    // The new text changes the layout, so the heights are measured only after pending events have
    // had time to run.
    uitest::settle(100);
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        if (label->isVisible() && label->wordWrap()) {
            // heightForWidth() is the height the wrapped text needs at the label's present width.
            // A smaller label would cut off its last lines.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        }
    }
    // With a line spacing of 17 pixels, for example, the label must be at least 51 high. This
    // catches a message squeezed into one or two lines.
    EXPECT_GE(message->height(), 3 * message->fontMetrics().lineSpacing()) << "the sentence takes three lines";
    EXPECT_LE(message->geometry().bottom(), sheet->rect().bottom()) << "inside the sheet";
    // No button was pressed in the sheet, so the review is ended through the model before the
    // window goes.
    apps.cancelRemoval();
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
