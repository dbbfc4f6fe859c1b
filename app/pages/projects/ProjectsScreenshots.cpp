// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectsScreenshots.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>

#include "diskcore/git/GitWorktreeManager.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/git/GitEvidenceModel.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "model/projects/ProjectReviewModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/git/GitWorktreeReviewSheet.h"
#include "pages/git/GitWorktreeView.h"
#include "pages/inspector/InspectorView.h"
#include "pages/projects/ProjectPurgeView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// Runs the event loop until `done` or 30 seconds.
bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 30000) {
        settle(20);
    }
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts. `done` therefore runs at least twice and should have no side effects.
    return done();
}

// git with a fixed identity and no user configuration, in `folder`.
bool git(const QString& folder, QStringList arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Skips the machine's system-wide git settings; with HOME moved to the folder, the user's own
    // ~/.gitconfig is not found either, so the fixture does not depend on them.
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), folder);
    process.setProcessEnvironment(environment);
    // git accepts -c settings only ahead of the subcommand, so they go in front of the caller's
    // arguments: "commit -q" becomes "-c user.name=Owner … commit -q".
    arguments = QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Owner"), QStringLiteral("-c"),
                            QStringLiteral("user.email=owner@example.org"), QStringLiteral("-c"),
                            QStringLiteral("init.defaultBranch=main")} +
                arguments;
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    // The first test fails when git does not start or takes over 20 seconds. The exit code means
    // something only after a normal exit, hence the order.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Creates the missing parent folders and replaces any earlier content. The stream is a temporary,
// so the file is closed when the statement ends and the next git call sees it whole.
void write(const QString& path, const std::string& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream(path.toStdString(), std::ios::binary) << content;
}

// Two projects (a Node app with node_modules and dist, a Rust crate with
// target), two repositories (one with a linked worktree whose branch is
// pushed, one with an uncommitted change) and a folder whose ".git" git
// rejects; everything dated a month back.
bool makeFixture(const QString& root) {
    const QString web = root + QStringLiteral("/Projects/web");
    write(web + QStringLiteral("/package.json"), "{\"name\":\"web\",\"scripts\":{\"build\":\"vite build\"}}\n");
    write(web + QStringLiteral("/package-lock.json"), "{}\n");
    // The filler gives the two projects clearly different footprints: 300,000 + 200,000 + 90,000 =
    // 590,000 bytes of dependencies and output here, against 150,000 in the api project's target.
    write(web + QStringLiteral("/node_modules/react/index.js"), std::string(300000, 'r'));
    write(web + QStringLiteral("/node_modules/vite/index.js"), std::string(200000, 'v'));
    write(web + QStringLiteral("/dist/assets/app.js"), std::string(90000, 'a'));
    const QString api = root + QStringLiteral("/Projects/api");
    write(api + QStringLiteral("/Cargo.toml"), "[package]\nname = \"api\"\n");
    write(api + QStringLiteral("/target/debug/api"), std::string(150000, 't'));
    // Only the manifest and the lock file are committed, so node_modules and dist stay untracked.
    // The && chain stops at the first failing git call, and the later chains start with `ok` so
    // that they are skipped too.
    bool ok = git(web, {QStringLiteral("init"), QStringLiteral("-q")}) &&
              git(web, {QStringLiteral("add"), QStringLiteral("package.json"), QStringLiteral("package-lock.json")}) &&
              git(web, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("start")});
    const QString code = root + QStringLiteral("/Code");
    write(code + QStringLiteral("/shop/README.md"), "shop\n");
    // The order matters: a commit must exist before main can be pushed, and the bare shop.git must
    // exist before it can receive the push. The linked checkout is made beside shop, so the
    // relative address ../shop.git names the same repository from both folders.
    ok = ok && git(code + QStringLiteral("/shop"), {QStringLiteral("init"), QStringLiteral("-q")}) &&
         git(code + QStringLiteral("/shop"), {QStringLiteral("add"), QStringLiteral("README.md")}) &&
         git(code + QStringLiteral("/shop"), {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                              QStringLiteral("start")}) &&
         git(code, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("shop.git")}) &&
         git(code + QStringLiteral("/shop"), {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                              QStringLiteral("../shop.git")}) &&
         git(code + QStringLiteral("/shop"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                                              QStringLiteral("main")}) &&
         git(code + QStringLiteral("/shop"), {QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                                              QStringLiteral("../shop-checkout"), QStringLiteral("-b"),
                                              QStringLiteral("checkout")}) &&
         git(code + QStringLiteral("/shop-checkout"), {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"),
                                                       QStringLiteral("origin"), QStringLiteral("checkout")});
    write(code + QStringLiteral("/blog/index.md"), "blog\n");
    ok = ok && git(code + QStringLiteral("/blog"), {QStringLiteral("init"), QStringLiteral("-q")}) &&
         git(code + QStringLiteral("/blog"), {QStringLiteral("add"), QStringLiteral("index.md")}) &&
         git(code + QStringLiteral("/blog"), {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                              QStringLiteral("start")});
    // Written after the commit, which is what makes it an uncommitted change.
    write(code + QStringLiteral("/blog/index.md"), "blog, edited\n");
    write(code + QStringLiteral("/scratch/.git"), "gitdir: /nonexistent\n");
    QProcess touch;
    // Comes last because any later write would give its file a new date. The -h option dates
    // symbolic links themselves instead of their targets, and "+" passes many paths to each touch.
    touch.start(QStringLiteral("find"), {root, QStringLiteral("-exec"), QStringLiteral("touch"), QStringLiteral("-h"),
                                         QStringLiteral("-d"), QStringLiteral("30 days ago"), QStringLiteral("{}"),
                                         QStringLiteral("+")});
    return ok && touch.waitForFinished(20000);
}

// Starts a scan and waits until it is usable. The root path is compared because the host may still
// hold the scan of another folder, and the developer report is awaited as well, so a finished scan
// without it does not count.
bool scanFor(FeatureHost& model, const std::string& root) {
    model.start(root, std::nullopt, false, false, false);
    return waitUntil([&] { return !model.isScanning() && !model.busy() && model.scan() &&
                                  model.scan()->rootPath == root && model.feature<DeveloperReportModel>().report(); });
}

// Needs the fixture's scan to be loaded already. Takes the Projects page with one project focused,
// then the same page with its recovery-plan sheet filled in.
bool saveProjectStates(const ScreenshotScene& scene, const QString& root) {
    FeatureHost& model = scene.host;
    ProjectReviewModel& review = model.feature<ProjectReviewModel>();
    review.reviewProjects();
    waitUntil([&] { return !review.status().isLoading(); });
    model.setWorkspace(Workspace::projects);
    scene.refresh();
    settle();
    // Looked up after the workspace switch and the refresh, when the window shows the Projects
    // page. An empty review also ends here, since there would be no project to focus.
    auto* page = scene.window.findChild<ProjectPurgeView*>();
    if (!page || review.records().empty()) {
        std::fprintf(stderr, "zizarer: no project review to show (%s)\n", review.status().text.c_str());
        return false;
    }
    const ProjectPurgeRecord& focused = review.records().front();
    page->focusProject(focused.project.id);
    // The selection is made only if the artefact can be staged; otherwise the picture shows the
    // focused project with nothing chosen.
    if (!focused.artifacts.empty() && focused.artifacts.front().canStage()) {
        page->setArtifactSelected(focused.artifacts.front().finding.id, true);
    }
    bool ok = save(&scene.window, scene.out.filePath(QStringLiteral("projects.png")));
    if (!focused.artifacts.empty()) {
        page->openRecoveryPlan(focused.artifacts.back().finding.id);
        if (RecoveryPlanSheet* sheet = page->recoverySheet()) {
            // The text and the tick are there for the picture: the sheet is rejected afterwards,
            // and nothing here submits the plan.
            sheet->editor()->setPlainText(QStringLiteral("npm ci\nnpm run build"));
            sheet->acknowledgement()->setChecked(true);
            ok &= saveWithSheet(&scene.window, sheet, scene.out.filePath(QStringLiteral("projects-plan.png")));
            sheet->reject();
        }
    }
    (void)root;
    return ok;
}

// Shows the worktree view in a frame of its own at the page's size instead of in the main window.
// The frame lives on the stack and owns the view, so both are gone when the function returns.
bool saveWorktreeStates(const ScreenshotScene& scene, const QString& root) {
    QWidget frame;
    frame.resize(scene.pageSize());
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* view = new GitWorktreeView(scene.host, {}, {}, &frame);
    layout->addWidget(view);
    layout->addStretch(1);
    StorageTheme::apply(&frame);
    frame.show();
    // The groups are loaded in the background; the first picture and the search by path below both
    // need them complete.
    waitUntil([&] { return !view->section().groups().loading; });
    settle();
    bool ok = save(&frame, scene.out.filePath(QStringLiteral("developer-worktrees.png")));
    // Finds the checkout by its full path, asks for its review, and photographs the sheet that
    // results. For "blog" the path is the root followed by /Code/blog. Without a sheet it prints
    // the host's reason for blocking work, if there is one, and reports failure.
    const auto shootReview = [&](const QString& checkout, const char* name, bool acknowledge) {
        const std::string path = (root + QStringLiteral("/Code/") + checkout).toStdString();
        for (const auto& [key, candidates] : view->section().groups().value) {
            for (const auto& candidate : candidates) {
                if (candidate.path == path) {
                    view->review().inspect(candidate);
                }
            }
        }
        waitUntil([&] { return !view->review().working(); });
        settle();
        GitWorktreeReviewSheet* sheet = view->sheet();
        if (!sheet) {
            std::fprintf(stderr, "zizarer: no worktree review of %s (%s)\n", path.c_str(),
                         scene.host.exclusiveWorkBlockReason().value_or("").c_str());
            return false;
        }
        if (acknowledge) {
            sheet->acknowledgement()->setChecked(true);
        }
        const bool saved = saveWithSheet(&frame, sheet, scene.out.filePath(QString::fromUtf8(name)));
        // Closed before returning, so that the next call does not meet this checkout's sheet.
        view->review().close();
        settle();
        return saved;
    };
    // blog has the uncommitted edit and is left unacknowledged; shop-checkout is committed and
    // pushed, and its box is ticked. With &= the second picture is attempted even if the first
    // failed.
    ok &= shootReview(QStringLiteral("blog"), "developer-worktree-blocked.png", false);
    ok &= shootReview(QStringLiteral("shop-checkout"), "developer-worktree-clean.png", true);
    return ok;
}

// Expects a loaded scan, as it reads the nodes without a check; the caller reaches it only after
// scanFor() succeeded. It selects the shop repository in the explorer and waits for its git
// evidence to reach the inspector.
bool saveEvidenceState(const ScreenshotScene& scene, const QString& root) {
    FeatureHost& model = scene.host;
    const auto scan = model.scan();
    const std::string shop = (root + QStringLiteral("/Code/shop")).toStdString();
    // A node's id is its position in the scan, so the folder is found by comparing the path of
    // each node in turn.
    for (size_t id = 0; id < scan->nodes.size(); ++id) {
        if (scan->path(static_cast<int64_t>(id)) == shop) {
            model.openStorage(StorageSection::explore);
            model.setSelected(static_cast<int64_t>(id));
        }
    }
    scene.refresh();
    settle();
    auto* inspector = scene.window.findChild<InspectorView*>();
    if (!inspector) {
        return false;
    }
    inspector->refreshNow();
    waitUntil([&] { return inspector->gitEvidence().evidence().has_value(); });
    settle(200);
    return save(&scene.window, scene.out.filePath(QStringLiteral("explore-git-evidence.png")));
}

}  // namespace

// Offers a single state whose function takes all the pictures, because they share one costly
// fixture and one scan of it.
std::vector<ScreenshotState> projectsScreenshots() {
    return {{1650, [](const ScreenshotScene& scene) {
        // The states scan a fixture of their own; the loaded folder is
        // scanned again afterwards.
        const diskcore::SharedScan loaded = scene.host.scan();
        // The folder is removed when the function returns. That is after the earlier folder, if
        // there was one, has been scanned again, so the host has normally left the fixture by
        // then.
        QTemporaryDir temp;
        const QString root = temp.path() + QStringLiteral("/Workspace");
        bool ok = temp.isValid() && makeFixture(root);
        if (!ok) {
            std::fprintf(stderr, "zizarer: the projects fixture could not be made\n");
        } else if (!(ok = scanFor(scene.host, root.toStdString()))) {
            std::fprintf(stderr, "zizarer: the projects fixture could not be scanned\n");
        } else {
            // Each &= still makes its call after an earlier failure, so one missing picture does
            // not cost the others.
            ok &= saveProjectStates(scene, root);
            ok &= saveWorktreeStates(scene, root);
            ok &= saveEvidenceState(scene, root);
        }
        // The selected id is a position in the fixture's scan and would point at an unrelated node
        // in the next one.
        scene.host.setSelected(std::nullopt);
        // `loaded` was taken before the fixture replaced the host's scan, so its root path is
        // still at hand. If no folder was loaded at the start there is nothing to bring back.
        if (loaded) {
            scanFor(scene.host, loaded->rootPath);
        }
        return ok;
    }}};
}

}  // namespace zizarer
