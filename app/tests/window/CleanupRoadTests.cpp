// SPDX-License-Identifier: MIT
// The destructive road through the real window in the test's own X server:
// two items are added from the storage workspace's item menu, the cleanup
// section's button asks for confirmation in a real dialog, and after the
// confirmation both items are in the test's own Trash ($XDG_DATA_HOME).
// After it, "Show in Trash" answers on a desktop with no file manager: the
// page says where the Trash lies and what to install.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>

#include "PrivateBus.h"
#include "RealProgram.h"
#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/ExplorerServices.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/common/TrashFolder.h"
#include "pages/explore/StorageWorkspace.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using realprogram::readFile;

// The road waits longer than a widget test: the window starts real programs.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

void addToCleanup(ExplorerModel& model, QWidget* window, int64_t id) {
    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model, model.scan()->nodes[static_cast<size_t>(id)], window));
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Add to Cleanup")) {
            ASSERT_TRUE(action->isEnabled());
            action->trigger();
            return;
        }
    }
    FAIL() << "no Add to Cleanup";
}

TEST(CleanupRoadUnderXvfb, StageReviewConfirmAndFindInTheTrash) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    ASSERT_FALSE(dataHome.isEmpty());
    uitest::writeFile(home + "/old-logs/first.log", 20 * 1024);
    uitest::writeFile(home + "/old-logs/second.log", 30 * 1024);
    uitest::writeFile(home + "/old-logs/keep.log", 10 * 1024);

    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start((home + "/old-logs").toStdString(), Workspace::explore, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));

    int64_t first = -1, second = -1;
    for (int64_t id = 0; id < static_cast<int64_t>(model.scan()->nodes.size()); ++id) {
        const auto& name = model.scan()->nodes[static_cast<size_t>(id)].name;
        first = name == "first.log" ? id : first;
        second = name == "second.log" ? id : second;
    }
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    addToCleanup(model, &window, first);
    ASSERT_TRUE(waitFor([&] { return model.staged().count(first) && !model.busy(); })) << model.progress();
    addToCleanup(model, &window, second);
    ASSERT_TRUE(waitFor([&] { return model.staged().count(second) && !model.busy(); })) << model.progress();

    // The storage workspace's cleanup section shows the review.
    auto* storage = window.findChild<StorageWorkspace*>();
    ASSERT_NE(storage, nullptr);
    QTest::mouseClick(storage->sectionButton(StorageSection::cleanup), Qt::LeftButton);
    CleanupPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<CleanupPage*>();
        return page && page->isVisible() && page->cleanupButton() && page->cleanupButton()->isEnabled();
    }));
    EXPECT_EQ(page->cleanupButton()->accessibleName(), QStringLiteral("Move to Trash…"));

    // The confirmation is a real modal dialog whose default is Cancel; the
    // owner presses "Move to Trash".
    uitest::MessageBoxAnswer answer(QStringLiteral("Move to Trash"));
    QTest::mouseClick(page->cleanupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !answer.asked.isEmpty(); }));
    EXPECT_EQ(answer.asked, QStringLiteral("Move 2 items to Trash?"));
    EXPECT_EQ(answer.defaultButton, QStringLiteral("Cancel"));
    ASSERT_TRUE(waitFor([&] { return model.staged().empty() && !model.busy(); })) << model.progress();
    EXPECT_EQ(model.progress(), "Cleanup complete · 2 moved to Trash · 0 skipped · Rescan to refresh totals");

    EXPECT_FALSE(QFile::exists(home + "/old-logs/first.log"));
    EXPECT_FALSE(QFile::exists(home + "/old-logs/second.log"));
    EXPECT_TRUE(QFile::exists(home + "/old-logs/keep.log"));
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/files/first.log"));
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/files/second.log"));
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/info/first.log.trashinfo"));
    EXPECT_TRUE(QFile::exists(dataHome + "/Trash/info/second.log.trashinfo"));
    model.waitForWorkers();
}

// A program in `folder` that appends its arguments to "<folder>/calls" and
// exits with `status`.
void writeOpener(const QString& folder, const QString& name, int status) {
    QFile script(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2/calls'\nexit %3\n")
                     .arg(name, folder)
                     .arg(status)
                     .toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The desktop of the road: a window manager's screen with no file manager on
// its bus and openers that answer as a desktop without a handler for the
// Trash or folders does (gio and xdg-open exit non-zero). Once gio takes it,
// the notice goes.
TEST(CleanupRoadUnderXvfb, TheTrashLinkAnswersWhereNoFileManagerCanOpenIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    test::PrivateBus bus;
    if (!bus.running()) {
        GTEST_SKIP() << "dbus-daemon is not installed";
    }
    QTemporaryDir openers;
    ASSERT_TRUE(openers.isValid());
    writeOpener(openers.path(), QStringLiteral("gio"), 2);
    writeOpener(openers.path(), QStringLiteral("xdg-open"), 4);
    // The openers of this desktop are the fixture's alone, whatever this
    // computer has installed.
    const std::string fixture = openers.path().toStdString();
    DesktopOpener opener(diskcore::ChildProcessRunner::shared(), [fixture](const std::string& name) {
        const std::string program = fixture + "/" + name;
        return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
    });

    const QString home = QDir::homePath();
    uitest::writeFile(home + "/trash-link/old.log", 20 * 1024);
    WidgetPlatform platform(bus.connect(QStringLiteral("no-file-manager")), opener);
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start((home + "/trash-link").toStdString(), Workspace::explore, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));
    const int64_t old = uitest::nodeID(model, "old.log");
    ASSERT_GE(old, 0);
    addToCleanup(model, &window, old);
    ASSERT_TRUE(waitFor([&] { return model.staged().count(old) && !model.busy(); })) << model.progress();
    auto* storage = window.findChild<StorageWorkspace*>();
    ASSERT_NE(storage, nullptr);
    QTest::mouseClick(storage->sectionButton(StorageSection::cleanup), Qt::LeftButton);
    CleanupPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<CleanupPage*>();
        return page && page->isVisible() && page->cleanupButton() && page->cleanupButton()->isEnabled();
    }));
    uitest::MessageBoxAnswer answer(QStringLiteral("Move to Trash"));
    QTest::mouseClick(page->cleanupButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model.staged().empty() && !model.busy() && !model.lastTrashedURLs().empty(); }))
        << model.progress();

    StorageButton* show = nullptr;
    QWidget* notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        show = nullptr;
        for (auto* button : page->findChildren<StorageButton*>()) {
            show = button->isVisible() && button->accessibleName() == QStringLiteral("Show in Trash") ? button : show;
        }
        notice = show ? show->parentWidget()->findChild<QWidget*>(QStringLiteral("trash unreachable")) : nullptr;
        return show && notice;
    }));
    EXPECT_FALSE(notice->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return notice->isVisible(); })) << "the click was answered by silence";

    // Every opener was asked for the Trash folder that holds the item.
    const QString files = QString::fromStdString(diskcore::FreedesktopTrash::homeTrashDirectory() + "/files");
    EXPECT_EQ(readFile(openers.path() + "/calls"),
              QStringLiteral("gio open %1\nxdg-open %1\n").arg(files));
    QStringList texts;
    for (QLabel* label : notice->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("No file manager on this computer could open the Trash. Its items "
                                                 "are in this folder:"),
                                  files,
                                  QStringLiteral("Install a file manager such as Nautilus or Thunar to review and "
                                                 "restore them.")}));
    QLabel* folder = notice->findChildren<QLabel*>().at(1);
    EXPECT_TRUE(folder->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_GE(folder->height(), folder->heightForWidth(folder->width())) << "the path is shown whole";
    StorageButton* copy = nullptr;
    for (auto* button : notice->findChildren<StorageButton*>()) {
        copy = button->accessibleName() == QStringLiteral("Copy Path") ? button : copy;
    }
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), files);

    // Once gio takes the folder, the notice goes and nothing else is asked.
    QFile::remove(openers.path() + "/calls");
    writeOpener(openers.path(), QStringLiteral("gio"), 0);
    QTest::mouseClick(show, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !notice->isVisible(); }));
    EXPECT_EQ(readFile(openers.path() + "/calls"), QStringLiteral("gio open %1\n").arg(files));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
