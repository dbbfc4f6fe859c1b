// SPDX-License-Identifier: MIT
// The package cleaner's road through the real window in the test's own X
// server: the real npm's cache (filled from a locally packed tarball) is
// reviewed on the Vorodozev Orivuver page, acknowledged, and cleaned.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageButton.h"
#include "pages/developer/DeveloperView.h"
#include "pages/developer/PackageCacheCleanersView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// The condition is polled with a one-minute limit unless the caller gives another, since the waits
// here cover a folder scan and a real npm run.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    return uitest::waitFor(condition, milliseconds);
}

// True only when npm ended by itself within two minutes with exit code 0. The exit status is
// checked before the code because the code means nothing after a crash. If npm can't be found, the
// start fails and waitForFinished returns false.
bool npm(const QStringList& arguments, const QString& directory) {
    QProcess process;
    process.setWorkingDirectory(directory);
    process.start(QStandardPaths::findExecutable(QStringLiteral("npm")), arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Hidden buttons are skipped even when their accessible name matches, and the result is null until
// a visible one exists, so the function can be polled.
StorageButton* buttonNamed(QWidget* root, const QString& name) {
    for (auto* button : root->findChildren<StorageButton*>()) {
        if (button->accessibleName() == name && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

TEST(DeveloperRoadUnderXvfb, ReviewAcknowledgeAndCleanTheNpmCache) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty()) {
        GTEST_SKIP() << "npm is not installed (scripts/setup-deps installs it)";
    }
    const QString home = QDir::homePath();
    const QString package = home + QStringLiteral("/pkg");
    QDir().mkpath(package);
    QFile manifest(package + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name":"zz-road","version":"1.0.0"})");
    manifest.close();
    // Packing writes zz-road-1.0.0.tgz, named from the manifest's name and version, into the
    // package folder. The next call runs in that same folder, so its relative path finds the
    // tarball. The package has no dependencies to fetch.
    ASSERT_TRUE(npm({QStringLiteral("pack"), QStringLiteral("--silent")}, package));
    ASSERT_TRUE(npm({QStringLiteral("cache"), QStringLiteral("add"), QStringLiteral("./zz-road-1.0.0.tgz")}, package));
    const QString cacache = home + QStringLiteral("/.npm/_cacache");
    // Without this check, a cache kept elsewhere would let the later test that the folder is gone
    // pass without any cleaning.
    ASSERT_TRUE(QFileInfo::exists(cacache));

    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    // Set before the services are moved into the model, as the local object is not to be used
    // afterwards.
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start(package.toStdString(), Workspace::developer, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));

    DeveloperView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<DeveloperView*>();
        return page && page->isVisible();
    }));
    StorageButton* review = nullptr;
    // The button is looked up on each poll and kept through the reference capture, so after the
    // wait it points to the match from the last poll.
    ASSERT_TRUE(waitFor([&] {
        review = buttonNamed(&page->cleaners(), QStringLiteral("Review npm"));
        return review && review->isEnabled();
    })) << [&] {
        // gtest evaluates the streamed text only when the assertion fails, so this lists the
        // tools' state as it stands after the timeout.
        std::string rows = "busy " + std::to_string(model.busy()) + " snapshot " + std::to_string(model.snapshotBusy());
        for (const auto& row : model.feature<PackageCachesModel>().locations().value) {
            rows += "\n" + std::string(row.tool.rawValue()) + " " + row.executable.value_or("-") + " " +
                    row.cache.value_or(row.note);
        }
        return rows;
    }();
    // The rows are built again as the model changes: press the one found now.
    review->click();
    PackageCleanerSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = window.findChild<PackageCleanerSheet*>();
        return sheet && sheet->isVisible();
    }));
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Run npm cache clean --force?"));
    EXPECT_FALSE(sheet->runButton()->isEnabled());
    // The click lands 8 pixels from the left edge at half height, for instance at (8, 10) in a
    // widget 20 pixels high. The default centre of a wide check box can fall beyond its label,
    // where a click does nothing.
    QTest::mouseClick(sheet->acknowledgement(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(8, sheet->acknowledgement()->height() / 2));
    ASSERT_TRUE(sheet->runButton()->isEnabled());
    QTest::mouseClick(sheet->runButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        // The optional is tested before it is read, and rfind with position 0 compares only the
        // start of the notice. Any other notice runs into the timeout and is printed.
        return model.feature<PackageCachesModel>().cacheCommandNotice() && model.feature<PackageCachesModel>().cacheCommandNotice()->rfind("npm cache clean --force finished.", 0) == 0 &&
               !model.busy();
    })) << model.feature<PackageCachesModel>().cacheCommandNotice().value_or("");
    // Checks the disk itself, so the notice's wording alone can't pass the test.
    EXPECT_FALSE(QFileInfo::exists(cacache));
    // The search by object name also finds hidden widgets, so being visible is waited for
    // separately.
    auto* notice = page->cleaners().findChild<QPlainTextEdit*>(QStringLiteral("cleaner-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(waitFor([&] { return notice->isVisible(); }, 5000));
    EXPECT_TRUE(notice->toPlainText().startsWith(QStringLiteral("npm cache clean --force finished.")));
    // The path to refresh is the .npm folder, not the _cacache folder inside it that has just
    // gone, and it must be the only entry.
    EXPECT_EQ(model.cleanupRefreshPaths(), std::vector<std::string>{(home + QStringLiteral("/.npm")).toStdString()});
    // Lets background work end before the window, the model and the platform are destroyed, in
    // that order.
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
