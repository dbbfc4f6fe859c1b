// SPDX-License-Identifier: MIT
#include "pages/insight/InsightScreenshots.h"

#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <QVBoxLayout>

#include "diskcore/scan/DiskScanner.h"
#include "model/FeatureHost.h"
#include "model/insight/FolderExplanationModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/insight/InsightInspectorSections.h"
#include "pages/inspector/InspectorView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// Produces the folder insight screenshots in two groups. The sheet shots push made-up explanation
// states through the real explanation model, so the inspector's own section opens and updates the
// sheet that is saved. The symlink shots scan a small temporary tree of real links and draw the
// symlink view in a frame of its own, waiting in bounded loops for its model to load. Each step
// returns whether its images were saved, and the function at the end lists both for the page
// registry.
bool shootSheet(const ScreenshotScene& scene) {
    FeatureHost& model = scene.host;
    auto& explanation = model.feature<FolderExplanationModel>();
    const auto scan = model.scan();
    auto* inspector = scene.window.findChild<InspectorView*>();
    // Without a scan or an inspector there is nothing to draw, and the step counts as passed
    // instead of failing the whole run.
    if (!scan || !inspector) {
        return true;
    }
    // Node 0 is the scan root. The state below takes the root's path and the prompt for the same
    // node, so the sheet and the inspector behind it describe one folder.
    model.setSelected(0);
    scene.refresh();
    FolderExplanationState state;
    state.id = QUuid::createUuid();
    state.folderPath = scan->rootPath;
    state.agentLabel = "Claude";
    state.prompt = explanation.folderPrompt(0).value_or("");
    // The changes work on one shared state and run in this order: the first leaves the result
    // unset, the second fills in an answer, and the third replaces that answer with a failure. The
    // id stays the same throughout.
    const std::pair<const char*, std::function<void()>> shots[] = {
        {"state-Folder Explanation-asking.png", [] {}},
        {"state-Folder Explanation-answered.png",
         [&] {
             state.result = FolderExplanationResult{
                 "This folder holds a small project: source files, a manifest and its build output.\n\n"
                 "1. A package manager and a build tool create and use it.\n"
                 "2. The source is original work; only the build output can be rebuilt.\n"
                 "3. Removing the build output means the next build takes longer.\n"
                 "4. Run the project's clean command rather than deleting files by hand.\n"
                 "5. Check for local changes and unpublished commits before acting.",
                 12.4};
         }},
        {"state-Folder Explanation-failed.png",
         [&] {
             const FolderExplanationError error(FolderExplanationError::Kind::nonZeroExit, 2,
                                                "error: unknown option '--strict-mcp-config'");
             state.result = FolderExplanationFailure{error.sentence(), error.kind()};
         }},
    };
    bool ok = true;
    for (const auto& [name, change] : shots) {
        change();
        // Setting the state makes the section open or update its sheet. Events are settled before
        // the sheet is looked up and saved, so the lookup is repeated in each pass.
        explanation.setExplanation(state);
        settle();
        // The result is accumulated without stopping, so one failed image does not prevent the
        // later ones.
        ok &= saveWithSheet(&scene.window, inspectorExplanationSheet(*inspector), scene.out.filePath(QString::fromLatin1(name)));
    }
    // Clearing the explanation closes the sheet, which would otherwise stay over the window for
    // the screenshots that follow.
    explanation.setExplanation(std::nullopt);
    settle();
    return ok;
}

// A folder with five links, one of each status on the first page and one
// changed after the scan on the second.
diskcore::SharedScan linkFolder(const QString& root) {
    const std::string base = root.toStdString();
    QDir().mkpath(root + QStringLiteral("/project/docs"));
    QDir().mkpath(root + QStringLiteral("/shared"));
    QFile(root + QStringLiteral("/project/docs/README")).open(QIODevice::WriteOnly);
    QFile(root + QStringLiteral("/shared/settings.toml")).open(QIODevice::WriteOnly);
    // Relative targets resolve from the project folder that holds the links: the first is a file
    // inside it, the second a file outside it, the third a path that is never created, the fourth
    // the link itself, and the fifth a folder.
    const std::pair<const char*, const char*> links[] = {
        {"docs/README", "a-readme"}, {"../shared/settings.toml", "b-settings"}, {"build/old/app", "c-old-build"},
        {"d-loop", "d-loop"},        {"docs", "e-docs"}};
    for (const auto& [target, name] : links) {
        (void)::symlink(target, (base + "/project/" + name).c_str());
    }
    diskcore::ScanOptions options;
    // Only the project folder is scanned, which is what puts the shared folder outside the scan.
    options.root = base + "/project";
    auto scan = std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, {}));
    (void)::unlink((base + "/project/e-docs").c_str());
    // The scan still records e-docs as a link while the disk now holds a real folder there. The
    // link has to be removed first: mkpath would follow it to docs, find an existing folder and
    // change nothing.
    QDir().mkpath(root + QStringLiteral("/project/e-docs"));
    return scan;
}

bool shootSection(const ScreenshotScene& scene, const diskcore::SharedScan& scan, int64_t folder, bool open,
                  const QString& name) {
    QWidget frame;
    frame.resize(420, open ? 460 : 120);
    auto* column = new QVBoxLayout(&frame);
    column->setContentsMargins(20, 20, 20, 20);
    auto* section = new FolderSymlinksView(new FolderSymlinksModel(scan, folder, scene.host.jobs()), false,
                                           [](const std::string&) {}, QDir::homePath().toStdString(), &frame);
    column->addWidget(section);
    column->addStretch(1);
    StorageTheme::apply(&frame);
    frame.show();
    // Waits until the model is ready or reports an error, giving up after 200 rounds so that a
    // stuck load cannot hang the run.
    for (int i = 0; i < 200 && !section->model().ready() && !section->model().details().error; ++i) {
        settle(10);
    }
    if (open) {
        section->model().setExpanded(true);
        // Expanding can start another load, so the page is waited for separately, again for at
        // most 200 rounds.
        for (int i = 0; i < 200 && section->model().details().loading; ++i) {
            settle(10);
        }
    }
    // Draws the state just reached, so the image does not depend on a pending update.
    section->refreshNow();
    return save(&frame, scene.out.filePath(name));
}

bool shootSections(const ScreenshotScene& scene) {
    // The temporary tree is deleted when this object goes out of scope, so it has to live until
    // the last section is drawn.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return false;
    }
    const auto scan = linkFolder(folder.path());
    int64_t file = 0;
    // Skips the root and keeps the last node that is not a directory. Passing it as the folder
    // below gives the failed state.
    for (size_t i = 1; i < scan->nodes.size(); ++i) {
        if (!scan->nodes[i].isDirectory) {
            file = static_cast<int64_t>(i);
        }
    }
    bool ok = shootSection(scene, scan, 0, false, QStringLiteral("state-symlinks-collapsed.png"));
    ok &= shootSection(scene, scan, 0, true, QStringLiteral("state-symlinks-page.png"));
    ok &= shootSection(scene, scan, file, true, QStringLiteral("state-symlinks-failed.png"));
    return ok;
}

}  // namespace

std::vector<ScreenshotState> insightScreenshots() {
    return {{750, shootSheet}, {760, shootSections}};
}

}  // namespace zizarer
