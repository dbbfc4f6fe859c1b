// SPDX-License-Identifier: MIT
#include "shell/WorkspaceScreenshots.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerModel.h"
#include "model/SettingWrite.h"
#include "model/WorkspaceRegistry.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageTheme.h"
#include "pages/picker/DiskPickerView.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/settings/StorageSettingsView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/EasyMoveScreenshots.h"
#include "shell/ExplorerView.h"
#include "shell/SidebarView.h"
#include "shell/SkippedDetailsScreenshot.h"
#include "shell/ZizarerApp.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// Lets the welcome page's capacity reading arrive before it is drawn.
void waitForWelcome(ExplorerView* view) {
    // The cast gives null when the main region shows another page, and the loop then ends at once.
    // A reading that takes longer than ten seconds is not an error: the caller draws the page as
    // it stands.
    auto* welcome = qobject_cast<ScanWelcomeView*>(view->mainRegionWidget());
    QElapsedTimer timer;
    timer.start();
    while (welcome && !welcome->capacityLoaded() && timer.elapsed() < 10000) {
        settle(20);
    }
}

// Looks at the first occurrence of `option` and takes the argument after it as it is. From `--scan
// /data`, asking for `--scan` gives `/data`; an option that is missing or stands last gives an
// empty string.
QString valueAfter(const QStringList& arguments, const QString& option) {
    const qsizetype index = arguments.indexOf(option);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

}  // namespace

// Windows that take the application's palette rather than a theme of their
// own: a message box as alerts show it (named after the appearance) and the
// appearance picker's list open over the settings window.
static bool saveApplicationStyledStates(QWidget& window, QWidget* settings, const QDir& out) {
    bool ok = true;
    const QString appearance = AppColors::current() == Appearance::dark ? QStringLiteral("dark")
                                                                        : QStringLiteral("light");
    {
        QMessageBox box(&window);
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Move 3 items to the Trash?"));
        box.setInformativeText(QStringLiteral("They stay in the Trash until you empty it."));
        box.addButton(QStringLiteral("Move to Trash"), QMessageBox::ActionRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole));
        box.setWindowModality(Qt::NonModal);
        // Shown with `show()` rather than `exec()`, which would wait for an answer and never reach
        // the grab below.
        box.show();
        settle();
        // Grabbing the window leaves out the message box, which is a top-level window of its own.
        // The picture is therefore put together by hand: the window, a dark veil over it, then the
        // box.
        QPixmap image = window.grab();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
            const QPixmap front = box.grab();
            // Centred across, at a fixed height from the top. A window 1320 wide and a box 420
            // wide put the box at x = 450, y = 120.
            const QPoint at((image.width() - front.width()) / 2, 120);
            painter.drawPixmap(at, front);
            painter.setPen(QColor(128, 128, 128, 110));
            // `drawRect` draws its right and bottom lines one pixel outside the rectangle's size,
            // so the size is cut by one to keep the outline on the box's own edge.
            painter.drawRect(QRect(at, front.size()).adjusted(0, 0, -1, -1));
        }
        ok &= image.save(out.filePath(QStringLiteral("state-message-") + appearance + QStringLiteral(".png")), "PNG");
        box.close();
    }
    auto* settingsView = qobject_cast<StorageSettingsView*>(settings);
    if (!settingsView) {
        return false;
    }
    settingsView->tabs()->setCurrentIndex(0);
    settle();
    QComboBox* combo = settingsView->appearancePicker();
    combo->showPopup();
    settle();
    // The open list lives in a separate top-level window, reached through the combo box's view. It
    // has to be grabbed on its own, since the settings window's picture does not contain it.
    QWidget* popup = combo->view()->window();
    QPixmap image = settingsView->grab();
    {
        QPainter painter(&image);
        // Both windows are related through screen coordinates, so the list lands where it hangs
        // below the picker. What reaches past the settings window's edge is cut off by the image.
        const QPoint at = settingsView->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, popup->grab());
    }
    ok &= image.save(out.filePath(QStringLiteral("state-combo-popup.png")), "PNG");
    combo->hidePopup();
    // `showSettings` creates this window with `WA_DeleteOnClose`, so neither `settingsView` nor
    // `settings` may be used after this.
    settingsView->close();
    settle();
    return ok;
}

std::vector<ScreenshotState> WorkspaceScreenshots::pageSteps() {
    std::vector<ScreenshotState> steps = WorkspacePages::shared().screenshots();
    // The stable sort keeps steps with the same `order` in the sequence in which the registry
    // listed them.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScreenshotState& a, const ScreenshotState& b) { return a.order < b.order; });
    return steps;
}

bool WorkspaceScreenshots::saveWorkspaces(const ScreenshotScene& scene) {
    bool ok = true;
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        scene.host.setShowWelcome(false);
        // Explore goes through `openStorage` so that the picture shows that storage section; the
        // other workspaces are set directly.
        if (descriptor->workspace == Workspace::explore) {
            scene.host.openStorage(StorageSection::explore);
        } else {
            scene.host.setWorkspace(descriptor->workspace);
        }
        scene.refresh();
        // `&=` does not short-circuit, so `save` runs for each workspace even after one has
        // failed, and the result still reports the failure.
        ok &= save(&scene.window, scene.out.filePath(QString::fromStdString(descriptor->raw) + QStringLiteral(".png")));
    }
    return ok;
}

int WorkspaceScreenshots::run(const QStringList& arguments) {
    const QString folder = valueAfter(arguments, QStringLiteral("--screenshot-workspaces"));
    // `mkpath` also succeeds for a folder that already exists, so a run can write into the same
    // place again.
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "zizarer: cannot write screenshots to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    const QString appearance = valueAfter(arguments, QStringLiteral("--appearance"));
    if (!appearance.isEmpty()) {
        // Set before `ZizarerApp` is built, because the `MainWindow` constructor already applies
        // the theme.
        StorageTheme::setProcessOverride(appearance.toStdString());
    }
    const QString scanFolder = valueAfter(arguments, QStringLiteral("--scan"));

    // The steps below capture `app`, its window and its model by reference. They are held in a
    // vector declared later in this function, so they are gone before the app is destroyed.
    ZizarerApp app;
    MainWindow& window = app.window();
    ExplorerView* view = window.view();
    // Only the workspace a state names is shown; the other options are the
    // screenshot run's own.
    view->setLaunchArguments({QCoreApplication::applicationFilePath()});
    StorageTheme::apply(&window);
    window.show();
    settle(200);
    const QDir out(folder);
    bool ok = true;

    ExplorerModel& model = app.model();
    // The scene is what the pages' steps get to work with. The size it reports is that of the page
    // now in the main region, or 1110 by 800 while there is none.
    const ScreenshotScene scene{window, model, out,
                                [view] {
                                    return view->mainRegionWidget() ? view->mainRegionWidget()->size()
                                                                    : QSize(1110, 800);
                                },
                                [view] { view->refreshNow(); }};

    // The shell's own steps; the pages' steps fall in between by their order.
    std::vector<ScreenshotState> steps;
    steps.push_back({100, [&](const ScreenshotScene&) {
        // First run: the introduction, then the empty state.
        bool ok = true;
        // Forgetting the setting makes the introduction appear whatever was stored before.
        // `setIntroductionSeen` below then switches the same page to its empty state.
        removeSetting(diskcore::DefaultsStore::standard(), ExplorerView::kIntroductionSeenKey);
        model.setWorkspace(Workspace::explore);
        view->refreshNow();
        waitForWelcome(view);
        ok &= save(&window, out.filePath(QStringLiteral("state-introduction.png")));
        view->setIntroductionSeen();
        view->refreshNow();
        waitForWelcome(view);
        ok &= save(&window, out.filePath(QStringLiteral("state-empty.png")));
        // Quick Cleanup before any scan.
        model.setWorkspace(Workspace::cleanup);
        view->refreshNow();
        settle();
        ok &= save(&window, out.filePath(QStringLiteral("state-cleanup-empty.png")));
        // Leaves the window on Explore for the steps that follow, which start from whatever state
        // this one leaves.
        model.setWorkspace(Workspace::explore);
        return ok;
    }});
    // Comes after the empty states at 100, which need a model without a scan, and before the steps
    // that show results.
    steps.push_back({200, [&](const ScreenshotScene&) {
        bool ok = true;
        // The scan the later states show.
        if (!scanFolder.isEmpty()) {
            model.start(QDir(scanFolder).absolutePath().toStdString(), Workspace::explore, false, false, false);
            QElapsedTimer timer;
            timer.start();
            // Waits for the scan and for whatever else keeps the model busy, at most two minutes.
            // Running out of time does not fail the step; the later pictures then show what has
            // been loaded so far.
            while ((model.isScanning() || model.busy()) && timer.elapsed() < 120000) {
                settle(50);
            }
        }
        return ok;
    }});
    steps.push_back({300, [](const ScreenshotScene& scene) { return saveWorkspaces(scene); }});
    steps.push_back({900, [&](const ScreenshotScene& scene) {
        // The about and message sheets, the skipped-items details.
        bool ok = true;
        model.setWorkspace(Workspace::dashboard);
        model.setShowAbout(true);
        view->refreshNow();
        ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-about.png")));
        // The about sheet has to be closed before the message is set, so that the next `openSheet`
        // returns the message sheet. The pointer is asked for again and checked, since there may
        // be no sheet.
        if (QDialog* sheet = view->openSheet()) {
            sheet->accept();
        }
        settle();
        model.setMessage(std::string("Could not add 3 items to cleanup.\n") + QDir::homePath().toStdString() +
                         "/.cache/thumbnails: The folder changed since the scan. Refresh and try again.\n"
                         "/tmp/build-output: It is in use by another program.");
        view->refreshNow();
        ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-message.png")));
        if (QDialog* sheet = view->openSheet()) {
            sheet->accept();
        }
        settle();
        model.setShowCleanup(true);
        view->refreshNow();
        settle();
        ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-cleanup-sheet.png")));
        // This sheet is closed through the model's flag, the way it was opened, and not by
        // accepting the dialog.
        model.setShowCleanup(false);
        settle();
        ok &= saveSkippedDetailsState(*view, model, scene.seam(), [&](QDialog* sheet) {
            return saveWithSheet(&window, sheet, out.filePath(QStringLiteral("state-skipped-details.png")));
        });
        settle();
        return ok;
    }});
    steps.push_back({1150, [&](const ScreenshotScene&) { return saveEasyMoveStates(window, *view, model, out); }});
    steps.push_back({1200, [&](const ScreenshotScene&) {
        bool ok = true;
        // The disk picker, once its list of volumes has arrived.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Emits the sidebar's own signal, so the picker opens along the same path as a user's
        // click. The search for it follows at once, so the picker has to exist when the signal
        // returns.
        emit view->sidebar()->chooseDiskRequested();
        if (auto* picker = window.findChild<DiskPickerView*>()) {
            QElapsedTimer timer;
            timer.start();
            while (!picker->isLoaded() && timer.elapsed() < 10000) {
                settle(20);
            }
            ok &= saveWithSheet(&window, picker, out.filePath(QStringLiteral("state-disk-picker.png")));
            picker->reject();
            settle();
        } else {
            ok = false;
        }
        return ok;
    }});
    steps.push_back({1300, [&](const ScreenshotScene&) {
        bool ok = true;
        // The settings window on each tab (with an excluded folder and the
        // stale-results notice).
        model.addExcludedFolders({QDir::homePath().toStdString() + "/Projects/node-cache", "/var/tmp"});
        if (auto* settings = qobject_cast<StorageSettingsView*>(app.showSettings())) {
            // The names are matched to the tabs by index. Adding or moving a tab means changing
            // this list and the loop's bound together.
            const char* names[] = {"state-settings-general.png", "state-settings-excluded-folders.png",
                                   "state-settings-acknowledgments.png", "state-settings-recurring-scans.png"};
            for (int tab = 0; tab < 4; ++tab) {
                settings->tabs()->setCurrentIndex(tab);
                ok &= save(settings, out.filePath(QString::fromLatin1(names[tab])));
            }
            settings->close();
            settle();
        } else {
            ok = false;
        }
        // Asks for the window again instead of reusing `settings`, which may have been deleted
        // when it closed above.
        ok &= saveApplicationStyledStates(window, app.showSettings(), out);
        return ok;
    }});
    for (ScreenshotState& step : pageSteps()) {
        steps.push_back(std::move(step));
    }
    // Sorted again because the pages' steps were appended at the end: one with order 450 moves
    // between 300 and 900. On a tie the shell's own step goes first, as it was added first.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScreenshotState& a, const ScreenshotState& b) { return a.order < b.order; });
    for (const ScreenshotState& step : steps) {
        // A failed step does not stop the run. The remaining pictures are still taken and only the
        // exit status tells of the failure.
        ok &= step.shoot(scene);
    }
    if (!ok) {
        std::fprintf(stderr, "zizarer: some screenshots could not be written to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    return 0;
}

}  // namespace zizarer
