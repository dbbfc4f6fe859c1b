// SPDX-License-Identifier: MIT
// The owner's main road through the real window in the test's own X server:
// scan the home folder from the welcome page, enter a folder with the
// keyboard, open the inspector, stage an item, and check the staging set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QTest>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/explore/FolderListModel.h"
#include "pages/explore/StorageExplorePanel.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// The road waits longer than a widget test: the window starts real programs.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

template <typename T>
T* findButton(QWidget* root, const QString& accessibleName) {
    for (T* button : root->findChildren<T*>()) {
        if (button->accessibleName() == accessibleName && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

TEST(MainRoadUnderXvfb, ScanEnterInspectAndStage) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    uitest::writeFile(home + "/projects/site/node_modules/pkg/index.js", 48 * 1024);
    uitest::writeFile(home + "/projects/site/big.iso", 256 * 1024);
    uitest::writeFile(home + "/notes.txt", 1000);

    HeadlessPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    window.view()->setLaunchArguments({QStringLiteral("zizarer")});
    model.setWorkspace(Workspace::explore);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The first-run introduction offers the home folder.
    ASSERT_TRUE(waitFor([&] { return window.view()->mainRegion() == MainRegionContent::accessIntroduction; }));
    StorageButton* scanHome = findButton<StorageButton>(&window, QStringLiteral("Scan Home Folder"));
    ASSERT_NE(scanHome, nullptr);
    QTest::mouseClick(scanHome, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy(); }));
    EXPECT_EQ(model.scan()->rootPath, home.toStdString());
    ASSERT_TRUE(waitFor([&] { return window.view()->mainRegion() == MainRegionContent::workspacePage; }));

    // The folder list, largest first; Return enters "projects".
    model.setMode(MapMode::folders);
    model.refreshFocus();
    auto* panel = window.findChild<StorageExplorePanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(waitFor([&] { return panel->folderList()->isVisible() && panel->folderList()->model()->rowCount() > 0; }));
    QListView* list = panel->folderList();
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("projects"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Home);
    ASSERT_TRUE(waitFor([&] { return model.selected().has_value(); }));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] {
        return model.scan()->nodes[static_cast<size_t>(model.focus())].name == "projects";
    }));

    // The inspector column opens from the panel's button.
    StorageButton* inspector = findButton<StorageButton>(&window, QStringLiteral("Inspector"));
    ASSERT_NE(inspector, nullptr);
    QTest::mouseClick(inspector, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return window.view()->isInspectorShown(); }));

    // Enter "site", select the disk image and stage it.
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 1; }));
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 2; }));
    const auto* rows = static_cast<FolderListModel*>(list->model());
    int isoRow = -1;
    for (int row = 0; row < 2; ++row) {
        if (rows->index(row).data().toString() == QStringLiteral("big.iso")) {
            isoRow = row;
        }
    }
    ASSERT_GE(isoRow, 0);
    list->setCurrentIndex(rows->index(isoRow));
    const int64_t iso = rows->node(isoRow)->id;
    ASSERT_TRUE(waitFor([&] { return model.selected() == iso; }));
    // The item menu's "Add to Cleanup".
    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model, *rows->node(isoRow), &window));
    QAction* add = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == QStringLiteral("Add to Cleanup")) {
            add = action;
        }
    }
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());
    add->trigger();
    ASSERT_TRUE(waitFor([&] { return model.staged().count(iso) == 1 && !model.busy(); }));
    EXPECT_EQ(model.staged().size(), 1u);
    EXPECT_TRUE(QFile::exists(home + "/projects/site/big.iso")) << "staging moves nothing";
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
