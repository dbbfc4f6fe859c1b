// SPDX-License-Identifier: MIT
// The Processes road through the real window in the test's own X server:
// the workspace opened from the sidebar samples the real machine, a row
// opens its details, another workspace stops the sampling, and the system
// widget samples on its own until it is closed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTreeView>

#include "ShownMainWindow.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/processes/ProcessDetailsView.h"
#include "pages/processes/ProcessListModel.h"
#include "pages/processes/ProcessListView.h"
#include "pages/processes/ProcessesView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "../shell/UiTestSupport.h"

namespace zizarer {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

TEST(ProcessesRoadUnderXvfb, SampleWhileShownOpenDetailsAndLeave) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    RuntimeModel& runtime = model.runtime();
    EXPECT_FALSE(runtime.isSampling());

    auto* row = window.findChild<QAbstractButton*>(QStringLiteral("workspace-Processes"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton);
    ProcessesView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<ProcessesView*>();
        return page && page->isVisible() && runtime.hasConsumer("processes") && runtime.history().frames().size() >= 2 &&
               page->list()->rows()->rowCount() > 0;
    }));
    // This test program is among the rows, with a CPU figure by the second sample.
    runtime.setSearch(std::to_string(::getpid()));
    ASSERT_TRUE(waitFor([&] { return page->list()->rows()->rowCount() == 1; }));
    page->refreshNow();

    // Its row opens the details, from the keyboard.
    QTreeView* tree = page->list()->tree();
    tree->setFocus();
    tree->setCurrentIndex(page->list()->rows()->index(0, 0));
    QTest::keyClick(tree, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return page->details()->isVisible() && page->details()->showsProcess(); }));
    EXPECT_EQ(runtime.selectedID()->pid, static_cast<int32_t>(::getpid()));
    EXPECT_FALSE(page->details()->endButton()->isEnabled()) << "the application itself cannot be ended here";

    // Another workspace: the page's consumer leaves and sampling stops.
    auto* drives = window.findChild<QAbstractButton*>(QStringLiteral("workspace-Drive Monitoring"));
    ASSERT_NE(drives, nullptr);
    QTest::mouseClick(drives, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !runtime.hasConsumer("processes"); }));
    EXPECT_FALSE(runtime.isSampling());

    // The system widget samples while it is shown, and stops when closed.
    runtime.showWidget();
    QWidget* widget = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->accessibleName() == QStringLiteral("System Widget")) {
                widget = top;
            }
        }
        return widget && runtime.isSampling();
    }));
    widget->close();
    ASSERT_TRUE(waitFor([&] { return !runtime.hasConsumer("widget"); }));
    EXPECT_FALSE(runtime.isSampling());
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
