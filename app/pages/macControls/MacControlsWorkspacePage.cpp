// SPDX-License-Identifier: MIT
// The Mac Controls page's registration and its screenshot states.
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QVBoxLayout>

#include "model/FeatureHost.h"
#include "model/macControls/MacToolsSession.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageTheme.h"
#include "pages/macControls/MacControlsSheets.h"
#include "pages/macControls/MacControlsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

namespace {

using maccontrols::MacControlsView;
using maccontrols::Page;
using maccontrols::RunState;

// The session's own work that Mac Controls must not overlap: the
// coordinator's macControlsOperation row.
bool hostAllows(FeatureHost& model) { return model.work().allows(WorkRequest::macControlsOperation); }

MacControlsView* makeView(FeatureHost& model, QWidget* parent = nullptr) {
    QPointer<FeatureHost> host(&model);
    auto* view =
        new MacControlsView(model.feature<MacToolsSession>(), [host] { return host && hostAllows(*host); }, parent);
    QObject::connect(&model, &FeatureHost::busyChanged, view, &MacControlsView::hostChanged);
    QObject::connect(&model, &FeatureHost::snapshotBusyChanged, view, &MacControlsView::hostChanged);
    QObject::connect(&model, &FeatureHost::stagedChanged, view, &MacControlsView::hostChanged);
    return view;
}

void waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) screenshots::settle(20);
}

// Every Section entry, the storage candidates, the review and run sheets, a
// confirmation and the busy screen, over the session of this process (the
// sample Mac of ZIZARER_MACTOOLS_ROOT, else this system).
bool saveMacControlsStates(const ScreenshotScene& scene) {
    auto& session = scene.model<MacToolsSession>();
    auto& m = session.model();
    waitFor([&] { return m.loaded() && !m.reading() && !m.loadingModels() && !m.isBusy(); });
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = makeView(scene.host, &frame);
    layout->addWidget(view);
    StorageTheme::apply(&frame);
    frame.resize(scene.pageSize().expandedTo(QSize(900, 760)));
    frame.show();
    const auto name = [&](const QString& state) { return scene.out.filePath(QStringLiteral("macControls-") + state + QStringLiteral(".png")); };
    const auto shot = [&](const QString& state) {
        view->refreshNow();
        screenshots::settle();
        return screenshots::save(&frame, name(state));
    };
    const auto sheetShot = [&](QDialog* sheet, const QString& state) {
        screenshots::settle();
        return screenshots::saveWithSheet(&frame, sheet, name(state));
    };
    const QString files[] = {"overview", "intelligence", "privacy", "annoyances", "apps", "finder",
                             "windows", "typing", "background", "storage", "undo"};
    bool ok = true;
    const auto entries = maccontrols::sectionEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        m.setPage(entries[i].second);
        ok &= shot(files[i]);
    }
    m.setPage(Page::of(Page::Kind::storage));
    m.scan();
    waitFor([&] { return !m.scanning(); });
    if (!m.storage().empty()) m.setChosen(m.storage().front().id, true);
    ok &= shot(QStringLiteral("storage-scanned"));

    // A preset chosen: the pending bar and the review sheet.
    m.setPage(Page::of(Page::Kind::overview));
    m.choose(mactools::Preset::recommended);
    m.setReviewing(true);
    view->refreshNow();
    waitFor([&] { return view->reviewSheet() && view->reviewSheet()->plan().has_value(); });
    ok &= sheetShot(view->reviewSheet(), QStringLiteral("review"));
    m.setReviewing(false);
    m.reload(true);
    waitFor([&] { return !m.reading(); });

    const std::pair<QString, RunState> runs[] = {
        {QStringLiteral("run-working"), RunState::working("Changing settings")},
        {QStringLiteral("run-approve"), RunState::approveProfile(false)},
        {QStringLiteral("run-remove"), RunState::approveProfile(true)},
        {QStringLiteral("run-done"), RunState::finished({}, 1'500'000'000)},
        {QStringLiteral("run-problems"),
         RunState::finished({"Show all filename extensions: Could not save undo history.",
                             "The profile wasn't approved, so the locked settings and Apple Intelligence didn't change."},
                            std::nullopt)},
    };
    for (const auto& [state, run] : runs) {
        m.previewRun(run);
        view->refreshNow();
        if (state == QStringLiteral("run-working")) ok &= shot(QStringLiteral("busy"));
        ok &= sheetShot(view->runSheet(), state);
    }
    m.previewRun(std::nullopt);
    view->refreshNow();
    screenshots::settle();

    // The Undo confirmation, as the owner sees it over the page.
    m.setPage(Page::of(Page::Kind::changes));
    view->refreshNow();
    for (auto* button : view->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Undo Everything…") && button->isEnabled()) button->click();
    }
    screenshots::settle();
    if (auto* box = qobject_cast<QDialog*>(view->confirmation())) {
        ok &= sheetShot(box, QStringLiteral("confirm-undo"));
        box->reject();
    }
    m.setPage(Page::of(Page::Kind::overview));
    screenshots::settle();
    return ok;
}

}  // namespace

void registerMacControlsPages(WorkspacePages& pages) {
    pages.add(Workspace::macControls,
              {[](const PageContext& context) -> QWidget* { return makeView(context.host); },
               {},
               {ScreenshotState{1100, saveMacControlsStates}}})
        .keep();
}

}  // namespace zizarer
