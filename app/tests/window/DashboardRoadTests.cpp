// SPDX-License-Identifier: MIT
// The Dashboard's road through the real window in the test's own X server:
// the page shows this machine's report and the item the test put in its
// own Trash, samples I/O while it can be seen, and stops when the window is
// minimised or the page is left.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTest>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/ExplorerServices.h"
#include "model/dashboard/DashboardModel.h"
#include "pages/dashboard/DashboardSamplingProbe.h"
#include "pages/dashboard/DashboardTrashPanel.h"
#include "pages/dashboard/DashboardView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

TEST(DashboardRoadUnderXvfb, ShowsTheReportAndTrashAndSamplesOnlyWhileSeen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    uitest::writeFile(home + "/draft-for-the-trash.txt", 12 * 1024);
    diskcore::FreedesktopTrash::standard().moveToTrash((home + "/draft-for-the-trash.txt").toStdString());

    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window, {QStringLiteral("zizarer"), QStringLiteral("--dashboard")}));
    model.setWorkspace(Workspace::dashboard);

    DashboardView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<DashboardView*>();
        return page && page->isVisible() && model.feature<DashboardModel>().report() && !model.feature<DashboardModel>().loading();
    }));
    EXPECT_FALSE(model.feature<DashboardModel>().report()->volumes.empty());
    ASSERT_TRUE(waitFor([&] { return page->trashInventory().report() != nullptr; }))
        << page->trashInventory().error().value_or("");
    bool listed = false;
    for (const auto& item : page->trashInventory().items()) {
        listed |= item.originalName() == "draft-for-the-trash.txt";
    }
    EXPECT_TRUE(listed);
    // The panel sums every local Trash (this machine's other volumes too).
    EXPECT_TRUE(waitFor([&] {
        const QStringList texts = page->trashPanel()->stateTexts();
        return !texts.isEmpty() && texts.first().contains(QStringLiteral(" Trash item"));
    }));

    // Seen: the loop runs and its second reading measures.
    ASSERT_TRUE(waitFor([&] { return page->probe()->isSampling(); }));
    ASSERT_TRUE(waitFor([&] { return model.feature<DashboardModel>().ioRates().interval.has_value(); }, 15000));

    // Minimised: the loop stops and the rates go back to waiting.
    window.showMinimized();
    ASSERT_TRUE(waitFor([&] { return !page->probe()->isSampling(); }));
    EXPECT_FALSE(model.feature<DashboardModel>().ioRates().interval.has_value());
    window.showNormal();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return page->probe()->isSampling(); }));

    // Another page: the loop stops again.
    model.setWorkspace(Workspace::explore);
    ASSERT_TRUE(waitFor([&] {
        auto* current = window.findChild<DashboardView*>();
        return !current || !current->probe()->isSampling();
    }));
    EXPECT_FALSE(model.feature<DashboardModel>().ioRates().interval.has_value());
}

}  // namespace
}  // namespace zizarer
