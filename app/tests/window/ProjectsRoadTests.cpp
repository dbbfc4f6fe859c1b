// SPDX-License-Identifier: MIT
// The Projects and git roads through the real window in the test's own X
// server, on real git under the test's own home: a project's dependencies
// get a recovery plan, are staged from the Projects page and go to the
// Trash through the reviewed cleanup; a linked worktree whose branch is
// pushed is reviewed on the developer page and moved to the Trash with Git's
// record of it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "pages/appData/AppDataReviewSection.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/StorageButton.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/git/GitWorktreeReviewSheet.h"
#include "pages/git/GitWorktreeView.h"
#include "pages/projects/ProjectInspectorPane.h"
#include "pages/projects/ProjectLedgerView.h"
#include "pages/projects/ProjectPurgeView.h"
#include "pages/projects/ProjectReviewSection.h"
#include "pages/projects/RecoveryPlanSheet.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// The road waits longer than a widget test: the window runs git and scans.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    return uitest::waitFor(condition, milliseconds);
}

// git in `folder` with a fixed identity and no system configuration (the
// test's home has none of its own).
bool git(const QString& folder, const QStringList& arguments) {
    // Runs one git command to its end and reports success as a bool, so that the tests can assert
    // on each step of building a repository.
    QProcess process;
    process.setWorkingDirectory(folder);
    // Starts from the current environment because setProcessEnvironment() replaces all of it, and
    // git still needs variables such as PATH and HOME.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The -c settings must stand before the subcommand, so {"init", "-q"} runs as git -c … init
    // -q. The identity lets commits work without any configuration, and the default branch makes
    // the first branch main, the name that the worktree test pushes.
    process.start(QStringLiteral("git"), QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Owner"),
                                                     QStringLiteral("-c"), QStringLiteral("user.email=owner@example.org"),
                                                     QStringLiteral("-c"), QStringLiteral("init.defaultBranch=main")} +
                                             arguments);
    // A timeout or a failed start ends the check at its first part. The exit status comes before
    // the exit code because the code means nothing after a crash.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Dates everything below `root`, links and `.git` too, a month back.
bool dateBack(const QString& root) {
    // Call this after the last change to the tree, since a later write would give its file a fresh
    // date again.
    QProcess touch;
    // With -h, touch dates a symbolic link itself and not its target. The closing + passes many
    // paths to one touch, and find then exits with an error if a touch fails, so the exit code
    // covers the whole tree.
    touch.start(QStringLiteral("find"), {root, QStringLiteral("-exec"), QStringLiteral("touch"), QStringLiteral("-h"),
                                         QStringLiteral("-d"), QStringLiteral("30 days ago"), QStringLiteral("{}"),
                                         QStringLiteral("+")});
    return touch.waitForFinished(30000) && touch.exitCode() == 0;
}

// The original paths recorded in the Trash's info files.
QStringList trashedPaths() {
    // Reads the info half of a freedesktop Trash, where each trashed item has a .trashinfo file
    // beside the content kept under files. A missing folder yields no entries and so an empty
    // list.
    QStringList paths;
    const QString info = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/info");
    for (QDirIterator it(info, {QStringLiteral("*.trashinfo")}, QDir::Files); it.hasNext();) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.startsWith("Path=")) {
                    // The path is percent-encoded after the five characters of the key:
                    // Path=/a%20b becomes /a b.
                    paths << QUrl::fromPercentEncoding(line.mid(5));
                }
            }
        }
    }
    return paths;
}

// The application's model with the product's services and its main window.
struct RoadWindow {
    // Static, because it runs inside the initializer of the model, before the struct is complete.
    static ExplorerServices services() {
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        return services;
    }
    // The order of these members matters. The model is built from the platform and the window from
    // the model, and destruction runs the other way, so the window goes before the model it shows.
    WidgetPlatform platform;
    ExplorerModel model{services(), platform};
    MainWindow window{model};
};

// Shows the window, scans `root` and presses `workspace`'s sidebar row.
void openWorkspace(ExplorerModel& model, MainWindow& window, const QString& root, Workspace workspace) {
    // A failed assertion in here leaves this function but not the test that called it, so callers
    // check HasFatalFailure() before they go on.
    ASSERT_TRUE(showMainWindow(window));
    model.start(root.toStdString(), Workspace::explore, false, false, false);
    // Waits for the developer report as well as the scan, so that both are there before a
    // workspace is opened.
    ASSERT_TRUE(waitFor([&] {
        return model.scan() && !model.busy() && !model.isScanning() && model.developerReport().report();
    }));
    // The sidebar rows are found by object name, the prefix followed by the workspace's raw value,
    // so a change to either breaks this lookup.
    const QString name = QStringLiteral("workspace-") + QString::fromUtf8(rawValue(workspace).data());
    auto* row = window.findChild<QAbstractButton*>(name);
    ASSERT_NE(row, nullptr) << qPrintable(name);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    // The test then waits for the page itself: the developer row opens the
    // storage workspace's developer section.
    QTest::mouseClick(row, Qt::LeftButton);
}

// Checks first that the widget can take the click, since a disabled or hidden one would otherwise
// show up later as a wait that runs out. A failure is recorded but returns only from this
// function.
void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible() && widget->isEnabled());
    // Clicks near the left edge at half height, for example (8, 12) on a widget 24 high. A check
    // box reacts on its box and label, and the centre of a wide one can lie beyond both.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(8, widget->height() / 2));
}

// Each stage opens the next: the saved plan makes the folder stageable, the tick gives the stage
// button something to stage, and the staged item gives the cleanup something to move. The order of
// the steps can therefore not be changed.
TEST(ProjectsRoadUnderXvfb, PlanTickStageAndFindTheArtifactInTheTrash) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString root = QDir::homePath() + QStringLiteral("/projects-road");
    const QString site = root + QStringLiteral("/site");
    QDir().mkpath(site);
    QFile manifest(site + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name":"site","version":"1.0.0"})");
    manifest.close();
    ASSERT_TRUE(git(site, {QStringLiteral("init"), QStringLiteral("-q")}));
    ASSERT_TRUE(git(site, {QStringLiteral("add"), QStringLiteral("package.json")}));
    ASSERT_TRUE(git(site, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")}));
    // Written after the commit, so Git does not track the dependencies while the manifest beside
    // them is committed.
    ASSERT_TRUE(uitest::writeFile(site + QStringLiteral("/node_modules/left-pad/index.js"), 64 * 1024));
    ASSERT_TRUE(dateBack(root));

    RoadWindow road;
    ExplorerModel& model = road.model;
    MainWindow& window = road.window;
    openWorkspace(model, window, root, Workspace::projects);
    // Without this the test would go on with a window whose workspace was not opened.
    if (HasFatalFailure()) {
        return;
    }
    // The same node id names the folder on every page below: for its check box, its plan button
    // and its entry among the staged items.
    const int64_t modules = uitest::nodeID(model, "node_modules");
    ASSERT_GE(modules, 0);

    ProjectReviewSection* section = nullptr;
    ASSERT_TRUE(waitFor([&] {
        section = window.findChild<ProjectReviewSection*>();
        return section && section->isVisible() && section->refreshButton()->isEnabled();
    }));
    ProjectPurgeView* page = section->page();
    ProjectReviewModel& review = model.feature<ProjectReviewModel>();
    click(section->refreshButton());
    // Asks for records as well as a ready status, because the next step selects the first row of
    // the ledger.
    ASSERT_TRUE(waitFor([&] { return review.status().isReady() && !review.records().empty(); }))
        << review.status().text;

    // The ledger's first row, chosen from the keyboard, focuses the project.
    const auto focusFirstProject = [&] {
        // Space goes to the ledger's current row, so focus and index are set first. The lambda
        // returns the outcome of its wait and leaves the assertion to the test, which calls it
        // again once the plan is saved.
        ProjectLedgerView* ledger = page->ledger();
        ledger->setFocus();
        ledger->setCurrentIndex(ledger->model()->index(0, 0));
        QTest::keyClick(ledger, Qt::Key_Space);
        return waitFor([&] { return page->selection().focusedProjectID.has_value(); }, 5000);
    };
    ASSERT_TRUE(focusFirstProject());
    ASSERT_NE(page->inspector()->checkbox(modules), nullptr);
    EXPECT_FALSE(page->inspector()->checkbox(modules)->isEnabled()) << "no plan and no evidence yet: protected";

    // The recovery plan, written and acknowledged in its sheet, is saved.
    click(page->inspector()->planButton(modules));
    RecoveryPlanSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sheet = page->recoverySheet();
        return sheet && sheet->isVisible();
    }));
    sheet->editor()->setFocus();
    QTest::keyClicks(sheet->editor(), QStringLiteral("npm install"));
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "not without the acknowledgement";
    sheet->acknowledgement()->setFocus();
    QTest::keyClick(sheet->acknowledgement(), Qt::Key_Space);
    ASSERT_TRUE(sheet->acknowledgement()->isChecked());
    click(sheet->saveButton());
    // The sheet is gone once the page no longer hands one out; the pointer from above is not used
    // after this.
    ASSERT_TRUE(waitFor([&] { return !page->recoverySheet(); }));
    // The plan has taken effect when the folder is listed as stageable, where its check box was
    // disabled before. The size is compared first so that records()[0] is read only when there is
    // a record.
    ASSERT_TRUE(waitFor([&] {
        return review.status().isReady() && review.records().size() == 1 &&
               review.records()[0].stageableArtifactIDs().count(modules);
    })) << review.status().text;

    // Ticked in the inspector and staged.
    ASSERT_TRUE(focusFirstProject());
    // Looked up again and not kept from before the plan was saved, as the records have been
    // renewed since.
    QCheckBox* tick = page->inspector()->checkbox(modules);
    ASSERT_NE(tick, nullptr);
    click(tick);
    ASSERT_TRUE(tick->isChecked());
    // The label counts the ticked artifacts, so it shows that the tick reached the page's
    // selection.
    EXPECT_EQ(page->stageButton()->text(), QStringLiteral("Stage 1 artifact"));
    click(page->stageButton());
    ASSERT_TRUE(waitFor([&] { return model.staged().count(modules) && !model.busy(); })) << model.progress();

    // The reviewed cleanup's review moves it to the Trash after confirmation.
    model.openStorage(StorageSection::cleanup);
    CleanupPage* cleanup = nullptr;
    // The page can be there before its button, hence the null check ahead of isEnabled().
    ASSERT_TRUE(waitFor([&] {
        cleanup = window.findChild<CleanupPage*>();
        return cleanup && cleanup->isVisible() && cleanup->cleanupButton() && cleanup->cleanupButton()->isEnabled();
    }));
    // The owner turns the permanent deletion of dependencies off: they go
    // to the Trash.
    QCheckBox* permanently = nullptr;
    // The box is found by its label, so new wording leaves the pointer null and stops the test at
    // the assertion below.
    for (auto* box : cleanup->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("Delete Node dependencies and package caches permanently")) {
            permanently = box;
        }
    }
    ASSERT_NE(permanently, nullptr);
    // The click toggles, so the box has to start out ticked; otherwise it would turn permanent
    // deletion on, and the folder would not reach the Trash.
    ASSERT_TRUE(permanently->isChecked());
    click(permanently);
    ASSERT_TRUE(waitFor([&] { return !model.deleteNodeCachesPermanently(); }));
    // Waits for the button anew, since changing the option may leave it missing or disabled for a
    // while.
    ASSERT_TRUE(waitFor([&] { return cleanup->cleanupButton() && cleanup->cleanupButton()->isEnabled(); }));
    // Set up before the click that brings up the message box. It names the button to press and
    // keeps the question and the default button for the checks below.
    uitest::MessageBoxAnswer answer(QStringLiteral("Move to Trash"));
    click(cleanup->cleanupButton());
    ASSERT_TRUE(waitFor([&] { return !answer.asked.isEmpty(); }));
    EXPECT_EQ(answer.asked, QStringLiteral("Move 1 item to Trash?"));
    // With Cancel as the default, pressing Enter by habit moves nothing.
    EXPECT_EQ(answer.defaultButton, QStringLiteral("Cancel"));
    ASSERT_TRUE(waitFor([&] { return model.staged().empty() && !model.busy(); })) << model.progress();
    EXPECT_FALSE(QFileInfo::exists(site + QStringLiteral("/node_modules")))
        << model.progress() << " · " << (model.message() ? *model.message() : std::string());
    // The manifest shows that the cleanup took the staged folder and not the project around it.
    EXPECT_TRUE(QFileInfo::exists(site + QStringLiteral("/package.json")));
    // Checks both halves of the Trash: the recorded original path here, the content itself below.
    // The plain name node_modules under files holds as long as no other trashed item has taken it.
    EXPECT_TRUE(trashedPaths().contains(site + QStringLiteral("/node_modules"))) << trashedPaths().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") +
                                  QStringLiteral("/Trash/files/node_modules/left-pad/index.js")));
    // Lets the workers finish before the model and window are destroyed at the end of the test.
    model.waitForWorkers();
}

// Builds three neighbours under one root: the repository, a bare upstream, and a linked worktree
// on its own branch. The checks at the end cover both things that make up the worktree, its folder
// and Git's record inside the repository.
TEST(ProjectsRoadUnderXvfb, AReviewedWorktreeGoesToTheTrashWithGitsRecord) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString root = QDir::homePath() + QStringLiteral("/worktree-road");
    const QString repo = root + QStringLiteral("/repo");
    const QString feature = root + QStringLiteral("/feature");
    QDir().mkpath(repo);
    ASSERT_TRUE(uitest::writeFile(repo + QStringLiteral("/a.txt"), 16));
    ASSERT_TRUE(git(repo, {QStringLiteral("init"), QStringLiteral("-q")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("add"), QStringLiteral("a.txt")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")}));
    // Created from the root, so that ../upstream.git, as seen from the repository, leads to it.
    ASSERT_TRUE(git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                           QStringLiteral("upstream.git")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                           QStringLiteral("../upstream.git")}));
    ASSERT_TRUE(git(repo, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")}));
    // The path is relative to the repository and gives the feature folder under the root. Git
    // keeps its record of the worktree in .git/worktrees/feature, which the end of the test looks
    // for.
    ASSERT_TRUE(git(repo, {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                           QStringLiteral("../feature"), QStringLiteral("-b"), QStringLiteral("feature")}));
    // Run inside the worktree; -u also sets the upstream of the branch, so its one commit is both
    // pushed and tracked.
    ASSERT_TRUE(git(feature, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
                              QStringLiteral("feature")}));
    ASSERT_TRUE(dateBack(root));

    RoadWindow road;
    ExplorerModel& model = road.model;
    MainWindow& window = road.window;
    openWorkspace(model, window, root, Workspace::developer);
    if (HasFatalFailure()) {
        return;
    }

    GitWorktreeView* view = nullptr;
    StorageButton* reviewButton = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The button is asked for by the worktree's path, and only once the groups have loaded.
        // Until then the pointer stays null and the wait goes on.
        view = window.findChild<GitWorktreeView*>();
        reviewButton = view && view->isVisible() && !view->section().groups().loading
                           ? view->reviewButton(feature.toStdString())
                           : nullptr;
        return reviewButton && reviewButton->isEnabled();
    }));
    // The section sits low on the developer page; the owner scrolls to it.
    reviewButton->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so no click position has to fall within the visible part
    // of the page.
    QTest::keyClick(reviewButton, Qt::Key_Space);
    GitWorktreeReviewSheet* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // A visible sheet is not enough: the review is read next and has to have finished working.
        sheet = view->sheet();
        return sheet && sheet->isVisible() && !view->review().working();
    }));
    ASSERT_TRUE(view->review().review()) << view->review().message().value_or("");
    EXPECT_TRUE(model.busy()) << "the review holds the model until Done";

    // Esc leaves the sheet open.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Nothing is expected to change, so there is no condition to wait for. The pause gives a
    // wrongly closing sheet time to disappear before the check.
    uitest::settle(200);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(sheet->removeButton()->isEnabled()) << "not before the switch";

    click(sheet->acknowledgement());
    ASSERT_TRUE(sheet->acknowledgement()->isChecked());
    EXPECT_EQ(sheet->removeButton()->text(), QStringLiteral("Move Worktree to Trash…"));
    click(sheet->removeButton());
    QMessageBox* confirmation = nullptr;
    // The sheet hands out its confirmation, so the test can read the box and press its button
    // itself, without the prepared answer used in the cleanup.
    ASSERT_TRUE(waitFor([&] {
        confirmation = sheet->confirmation();
        return confirmation && confirmation->isVisible();
    }));
    EXPECT_EQ(confirmation->text(), QStringLiteral("Move this Git worktree to the Trash?"));
    EXPECT_EQ(confirmation->defaultButton()->text(), QStringLiteral("Cancel"));
    QAbstractButton* move = nullptr;
    for (QAbstractButton* button : confirmation->buttons()) {
        // Keeps the match while the remaining buttons are passed over, whatever their order.
        move = button->text() == QStringLiteral("Move to Trash") ? button : move;
    }
    ASSERT_NE(move, nullptr);
    QTest::mouseClick(move, Qt::LeftButton);

    const QString notice =
        QStringLiteral("Worktree moved to the Trash. Its branch remains in the repository. Rescan for current totals.");
    // Waits for the work to end and the message to show, since the files and the Trash are checked
    // right after.
    ASSERT_TRUE(waitFor([&] { return !view->review().working() && sheet->messageLabel()->isVisible(); }))
        << view->review().message().value_or("");
    EXPECT_EQ(sheet->messageLabel()->text(), notice);
    EXPECT_FALSE(QFileInfo::exists(feature));
    // The record has to go together with the folder: left behind, it would still list a worktree
    // whose folder is missing.
    EXPECT_FALSE(QFileInfo::exists(repo + QStringLiteral("/.git/worktrees/feature")));
    const QStringList trashed = trashedPaths();
    EXPECT_TRUE(trashed.contains(feature)) << trashed.join('\n').toStdString();
    EXPECT_TRUE(trashed.contains(repo + QStringLiteral("/.git/worktrees/feature"))) << trashed.join('\n').toStdString();
    // rev-parse --verify exits with an error when the reference does not exist, which the helper
    // turns into false.
    EXPECT_TRUE(git(repo, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                           QStringLiteral("refs/heads/feature")}))
        << "the branch stays";
    EXPECT_TRUE(model.busy()) << "busy until Done";

    click(sheet->doneButton());
    // Done both closes the sheet and releases the model, which the review has held since it
    // opened.
    ASSERT_TRUE(waitFor([&] { return !view->sheet() && !model.busy(); }));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
