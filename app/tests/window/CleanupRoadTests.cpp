// SPDX-License-Identifier: MIT
// The destructive road through the real window in the test's own X server:
// two items are added from the storage workspace's item menu, the cleanup
// section's button asks for confirmation in a real dialog, and after the
// confirmation both items are in the test's own Trash ($XDG_DATA_HOME).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/explore/StorageWorkspace.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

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

}  // namespace
}  // namespace zizarer
