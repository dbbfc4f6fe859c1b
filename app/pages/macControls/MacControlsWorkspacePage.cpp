// SPDX-License-Identifier: MIT
// The Mac Controls page's registration and its screenshot states.
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

#include "model/FeatureHost.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "model/macControls/MacToolsSession.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageTheme.h"
#include "pages/macControls/MacControlsPages.h"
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

// The session's own work that System Controls must not overlap: the
// coordinator's macControlsOperation row (storage work, a staged cleanup,
// saved-scan work, a conversation export).
bool hostAllows(FeatureHost& model) { return model.work().allows(WorkRequest::macControlsOperation); }

MacControlsView* makeView(FeatureHost& model, QWidget* parent = nullptr) {
    QPointer<FeatureHost> host(&model);
    auto* view =
        new MacControlsView(model.feature<MacToolsSession>(), [host] { return host && hostAllows(*host); }, parent);
    QObject::connect(&model, &FeatureHost::busyChanged, view, &MacControlsView::hostChanged);
    QObject::connect(&model, &FeatureHost::snapshotBusyChanged, view, &MacControlsView::hostChanged);
    QObject::connect(&model, &FeatureHost::stagedChanged, view, &MacControlsView::hostChanged);
    // An export keeps its running state in its own model.
    QObject::connect(&model.feature<ConversationArchiveModel>(), &ConversationArchiveModel::changed, view,
                     &MacControlsView::hostChanged);
    return view;
}

// A page's screenshot name.
QString fileName(const Page& page) {
    switch (page.kind) {
        case Page::Kind::overview: return QStringLiteral("overview");
        case Page::Kind::intelligence: return QStringLiteral("intelligence");
        case Page::Kind::group: return QString::fromStdString(std::string(mactools::rawValue(page.group)));
        case Page::Kind::background: return QStringLiteral("background");
        case Page::Kind::storage: return QStringLiteral("storage");
        case Page::Kind::changes: return QStringLiteral("undo");
    }
    return {};
}

void waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 20000) screenshots::settle(20);
}

// On Linux the screenshot run's private folders start empty: two login
// entries of other apps (one switched off, so Undo has a change to list) and
// an app cache show the pages with rows. Only inside that run's sandbox,
// whose folders are named after their variables.
void furnishLinuxSandbox(maccontrols::AppModel& m) {
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!config.endsWith(QStringLiteral("/XDG_CONFIG_HOME")) || !cache.endsWith(QStringLiteral("/XDG_CACHE_HOME"))) {
        return;
    }
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(bytes) == bytes.size();
    };
    write(config + QStringLiteral("/autostart/org.example.Sync.desktop"),
          "[Desktop Entry]\nType=Application\nName=Nextcloud\nExec=/usr/bin/nextcloud --background\n");
    write(config + QStringLiteral("/autostart/org.example.Updater.desktop"),
          "[Desktop Entry]\nType=Application\nName=Example Updater\nExec=/opt/example/update-notifier\n");
    write(cache + QStringLiteral("/org.example.Viewer/thumbnails.db"), QByteArray(3'000'000, 'x'));
    m.loadBackground();
    waitFor([&] { return m.background().size() == 2 && !m.isBusy(); });
    for (const auto& item : m.background()) {
        if (item.label.find("Updater") != std::string::npos) m.setBackground(item, true);
    }
    waitFor([&] { return !m.isBusy() && !m.journal().entries.empty(); });
}

// The run sheet's states as each system has them: no profile or models on
// Linux, where a run undoes switched background items.
std::vector<std::pair<QString, RunState>> previewRuns(bool mac) {
    if (mac) {
        return {
            {QStringLiteral("run-working"), RunState::working(maccontrols::kChangingSettings)},
            {QStringLiteral("run-approve"), RunState::approveProfile(false)},
            {QStringLiteral("run-remove"), RunState::approveProfile(true)},
            {QStringLiteral("run-done"), RunState::finished({}, 1'500'000'000)},
            {QStringLiteral("run-problems"),
             RunState::finished({"Show all filename extensions: Could not save undo history.",
                                 "The profile wasn't approved, so the locked settings and Apple Intelligence didn't change."},
                                std::nullopt)},
        };
    }
    return {
        {QStringLiteral("run-working"), RunState::working(maccontrols::kUndoingChanges)},
        {QStringLiteral("run-done"), RunState::finished({}, std::nullopt)},
        {QStringLiteral("run-problems"),
         RunState::finished({"Could not save undo history.", "org.example.Updater is still off"}, std::nullopt)},
    };
}

// Every Section entry, the storage candidates, the review and run sheets, a
// confirmation and the busy screen, over the session of this process (the
// sample Mac of ZIZARER_MACTOOLS_ROOT, else this system).
bool saveMacControlsStates(const ScreenshotScene& scene) {
    auto& session = scene.model<MacToolsSession>();
    auto& m = session.model();
    waitFor([&] { return m.loaded() && !m.reading() && !m.loadingModels() && !m.isBusy(); });
    if (!maccontrols::isMacSystem(m)) furnishLinuxSandbox(m);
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
    bool ok = true;
    for (const auto& [label, page] : maccontrols::sectionEntries(m.facilities())) {
        m.setPage(page);
        ok &= shot(fileName(page));
    }
    m.setPage(Page::of(Page::Kind::storage));
    m.scan();
    waitFor([&] { return !m.scanning(); });
    if (!m.storage().empty()) m.setChosen(m.storage().front().id, true);
    ok &= shot(QStringLiteral("storage-scanned"));

    const bool mac = maccontrols::isMacSystem(m);
    if (mac) {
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
    }

    const auto runs = previewRuns(mac);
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
