// SPDX-License-Identifier: MIT
// Folder insight through the real window in the test's own X server: the
// inspector of a scanned project asks the owner's claude (a fake one in
// ~/.local/bin) to explain it, the sheet shows the answer and closes with
// "Done", and the symlink section opens and checks the project's link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/insight/FolderExplanationSheet.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/insight/InsightInspectorSections.h"
#include "pages/inspector/InspectorView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// Defaults to 30 seconds because the conditions polled here depend on a background scan and on a
// script run as a separate program.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

TEST(InsightRoadUnderXvfb, ExplainAFolderThenReviewItsLinks) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    const QString project = home + QStringLiteral("/insight-road");
    uitest::writeFile(project + "/package.json", 20);
    uitest::writeFile(project + "/src/main.js", 200);
    // The target is relative, so it resolves against the folder holding the link: project/entry
    // leads to project/src/main.js. That keeps it within the project, which the status check at
    // the end relies on.
    ASSERT_EQ(::symlink("src/main.js", (project + "/entry").toLocal8Bit().constData()), 0);
    const QString agent = home + QStringLiteral("/.local/bin/claude");
    QDir().mkpath(home + QStringLiteral("/.local/bin"));
    {
        // The inner scope closes the file before it can be run. Closing flushes the buffered text,
        // and Linux refuses to execute a file still open for writing.
        QFile script(agent);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 'A small JavaScript project with its source and manifest.'\n");
    }
    // A newly created file has no execute permission, so without this the script could not be
    // started.
    ASSERT_EQ(::chmod(agent.toLocal8Bit().constData(), 0755), 0);

    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    // Later objects are built from earlier ones, so the declaration order matters: window is
    // destroyed first, then model, then platform.
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start(project.toStdString(), Workspace::explore, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));
    model.setSelected(0);
    model.setStorageInspectorRequest(QUuid::createUuid());

    InspectorView* inspector = nullptr;
    StorageButton* explain = nullptr;
    // Each poll searches again, since the inspector's content may not exist yet. The button may be
    // missing too, hence the null test before isVisible(). Both pointers are kept for the steps
    // below.
    ASSERT_TRUE(waitFor([&] {
        for (auto* view : window.findChildren<InspectorView*>()) {
            if (view->isVisible() && view->content()) {
                inspector = view;
                explain = view->content()->findChild<StorageButton*>(QStringLiteral("inspector-explain"));
            }
        }
        return explain && explain->isVisible();
    }));
    QTest::mouseClick(explain, Qt::LeftButton);
    FolderExplanationSheet* sheet = nullptr;
    // The sheet can show before the answer arrives, so the wait also requires a result before the
    // text is compared.
    ASSERT_TRUE(waitFor([&] {
        sheet = inspectorExplanationSheet(*inspector);
        return sheet && sheet->isVisible() && model.feature<FolderExplanationModel>().explanation() && model.feature<FolderExplanationModel>().explanation()->result;
    }));
    // echo ends its output with a newline and the expected text has none, so this also checks that
    // the newline is dropped.
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("A small JavaScript project with its source and manifest."));
    QTest::mouseClick(sheet->findChild<StorageButton*>(QStringLiteral("done")), Qt::LeftButton);
    // The sheet pointer must not be used after this wait, which ends once the inspector no longer
    // has a sheet.
    ASSERT_TRUE(waitFor([&] { return !model.feature<FolderExplanationModel>().explanation() && !inspectorExplanationSheet(*inspector); }));

    FolderSymlinksView* section = inspectorSymlinks(*inspector);
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(waitFor([&] { return section->model().ready(); }));
    auto* header = section->findChild<QAbstractButton*>(QStringLiteral("symlinks-header"));
    ASSERT_NE(header, nullptr);
    // The one link counted is "entry"; the other two project files are regular ones.
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Symlinks, 1 found"));
    header->setFocus();
    QTest::keyClick(header, Qt::Key_Space);  // the keyboard opens it
    // Expanding and receiving the details are separate conditions. The next line reads element 0,
    // so the list must not be empty.
    ASSERT_TRUE(waitFor([&] { return section->model().expanded() && !section->model().details().value.empty(); }));
    EXPECT_EQ(section->model().details().value[0].status, FolderSymlinkStatus::inside);
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
