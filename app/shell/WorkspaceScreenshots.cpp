// SPDX-License-Identifier: MIT
#include "shell/WorkspaceScreenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <optional>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerModel.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/explore/LiveScanView.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/common/StorageTheme.h"
#include "pages/inspector/InspectorView.h"
#include "pages/picker/DiskPickerView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/ExplorerView.h"
#include "shell/SidebarView.h"
#include "shell/ZizarerApp.h"
#include "model/StorageLabels.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/cleanup/CleanupPage.h"

namespace zizarer {
namespace {

void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < milliseconds);
}

bool save(QWidget* widget, const QString& path) {
    settle();
    return widget->grab().save(path, "PNG");
}

// The window with its open sheet drawn centred over it, as the owner sees it.
bool saveWithSheet(QWidget* window, QDialog* sheet, const QString& path) {
    settle();
    QPixmap image = window->grab();
    if (sheet) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
        const QPixmap front = sheet->grab();
        const QPoint at((image.width() - front.width()) / 2, 60);
        painter.drawPixmap(at, front);
        // The edge a window manager would draw, so a dark sheet stands out
        // from the dark window behind it.
        painter.setPen(QColor(128, 128, 128, 110));
        painter.drawRect(QRect(at, front.size()).adjusted(0, 0, -1, -1));
    }
    return image.save(path, "PNG");
}

// Lets the welcome page's capacity reading arrive before it is drawn.
void waitForWelcome(ExplorerView* view) {
    auto* welcome = qobject_cast<ScanWelcomeView*>(view->mainRegionWidget());
    QElapsedTimer timer;
    timer.start();
    while (welcome && !welcome->capacityLoaded() && timer.elapsed() < 10000) {
        settle(20);
    }
}

// The window with `menu` open beside the inspector column.
bool saveWithMenu(QWidget* window, QMenu* menu, const QString& path) {
    menu->adjustSize();
    const QPoint at(window->width() - 250 - menu->width() + 40, 160);
    menu->popup(window->mapToGlobal(at));
    settle();
    QPixmap image = window->grab();
    {
        QPainter painter(&image);
        painter.drawPixmap(at, menu->grab());
    }
    menu->close();
    return image.save(path, "PNG");
}

// The nodes the inspector screenshots show: the largest file directly in the
// root (else anywhere) and the largest folder directly in the root.
std::pair<std::optional<int64_t>, std::optional<int64_t>> inspectedNodes(const diskcore::ScanResult& scan) {
    std::optional<int64_t> file;
    std::optional<int64_t> folder;
    auto larger = [&](std::optional<int64_t> current, int64_t id) {
        return !current || scan.nodes[static_cast<size_t>(id)].allocatedBytes >
                               scan.nodes[static_cast<size_t>(*current)].allocatedBytes;
    };
    for (int64_t child : scan.children(0)) {
        const auto& node = scan.nodes[static_cast<size_t>(child)];
        if (node.isDirectory ? larger(folder, child) : larger(file, child)) {
            (node.isDirectory ? folder : file) = child;
        }
    }
    for (size_t id = 1; !file && id < scan.nodes.size(); ++id) {
        if (!scan.nodes[id].isDirectory) {
            file = static_cast<int64_t>(id);
        }
    }
    return {file, folder};
}

// The Quick Cleanup page with suggestions, with a staged list and its
// measurement, during a run and after one. The states are set on the model
// directly (nothing is staged, checked or removed) and put back afterwards.
bool saveCleanupStates(QWidget& window, ExplorerView* view, ExplorerModel& model, const diskcore::ScanResult& scan,
                       const QDir& out) {
    std::vector<int64_t> folders, files;
    for (int64_t id = 1; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.parentId != 0) {
            continue;
        }
        (node.isDirectory ? folders : files).push_back(id);
    }
    std::vector<int64_t> picks = folders;
    picks.insert(picks.end(), files.begin(), files.end());
    if (picks.size() < 3) {
        return true;
    }
    bool ok = true;
    const auto shoot = [&](const char* name) {
        view->refreshNow();
        settle(120);
        ok &= save(&window, out.filePath(QString::fromLatin1(name)));
    };
    const auto candidates = model.quickCleanupCandidateIDs();
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::cleanup);
    model.setQuickCleanupCandidateIDs({picks.begin(), picks.begin() + std::min<size_t>(picks.size(), 10)});
    shoot("state-cleanup-candidates.png");

    model.setQuickCleanupCandidateIDs({picks[0]});
    model.setStaged({picks[0], picks[1], picks[2]});
    diskcore::CleanupIncompleteReview review;
    review.skipped = 2;
    review.canAcknowledge = true;
    model.setIncompleteCleanup({{picks[1], review}});
    view->refreshNow();
    settle(120);
    CleanupPage* page = nullptr;
    for (auto* candidate : window.findChildren<CleanupPage*>()) {
        page = candidate->isVisible() ? candidate : page;
    }
    if (page) {
        page->rebuild();
    }
    if (auto* panel = page ? page->measurement() : nullptr) {
        diskcore::LiveRemovalReport report;
        report.measuredAt = diskcore::Date::now();
        report.total.freesBytes = 1'288'490'188;
        report.total.heldElsewhereBytes = 52'428'800;
        report.total.uncertainBytes = 4'096;
        report.incomplete = true;
        report.skippedEntries = 2;
        report.warning = "An estimate from file metadata: the file system may release a different amount.";
        panel->showReport(report);
        settle();
        ok &= panel->grab().save(out.filePath(QStringLiteral("state-removal-measurement.png")), "PNG");
    }
    shoot("state-cleanup-staged.png");

    model.setBusy(true);
    model.setProgress("Cleaning 2 of 3 · " + StorageLabels::component(scan.nodes[static_cast<size_t>(picks[1])].name));
    shoot("state-cleanup-running.png");
    model.setBusy(false);

    model.setStaged({});
    model.setIncompleteCleanup({});
    model.setLastTrashedURLs({scan.path(picks[0]), scan.path(picks[2])});
    model.setQuickCleanupFailures(
        {{picks[1], "The cleanup candidate changed: notes.txt."}});
    model.setProgress("Cleanup complete · 2 moved to Trash · 1 skipped · Rescan to refresh totals");
    shoot("state-cleanup-after.png");

    model.setLastTrashedURLs({});
    model.setQuickCleanupFailures({});
    model.setQuickCleanupCandidateIDs(candidates);
    return ok;
}

QString valueAfter(const QStringList& arguments, const QString& option) {
    const qsizetype index = arguments.indexOf(option);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

}  // namespace

int WorkspaceScreenshots::run(const QStringList& arguments) {
    const QString folder = valueAfter(arguments, QStringLiteral("--screenshot-workspaces"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "zizarer: cannot write screenshots to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    const QString appearance = valueAfter(arguments, QStringLiteral("--appearance"));
    if (!appearance.isEmpty()) {
        StorageTheme::setProcessOverride(appearance.toStdString());
    }
    const QString scanFolder = valueAfter(arguments, QStringLiteral("--scan"));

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

    // First run: the introduction, then the empty state.
    ExplorerModel& model = app.model();
    try {
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
    } catch (const std::exception&) {
    }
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
    model.setWorkspace(Workspace::explore);

    if (!scanFolder.isEmpty()) {
        model.start(QDir(scanFolder).absolutePath().toStdString(), Workspace::explore, false, false, false);
        QElapsedTimer timer;
        timer.start();
        while ((model.isScanning() || model.busy()) && timer.elapsed() < 120000) {
            settle(50);
        }
    }

    for (Workspace workspace : allWorkspaces) {
        model.setShowWelcome(false);
        if (workspace == Workspace::explore) {
            model.openStorage(StorageSection::explore);
        } else {
            model.setWorkspace(workspace);
        }
        view->refreshNow();
        const std::string_view raw = rawValue(workspace);
        ok &= save(&window, out.filePath(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                         QStringLiteral(".png")));
    }

    // The storage workspace's other states.
    if (model.scan()) {
        model.openStorage(StorageSection::explore);
        model.setMode(MapMode::folders);
        model.refreshFocus();
        settle(300);
        view->refreshNow();
        ok &= save(&window, out.filePath(QStringLiteral("state-explore-folders.png")));

        // Every mode of the storage map, the treemap with a hovered tile.
        for (MapMode mode : allMapModes) {
            model.setMode(mode);
            model.refreshFocus();
            settle(300);
            view->refreshNow();
            settle(50);
            if (mode == MapMode::treemap) {
                for (auto* canvas : window.findChildren<DiskMapCanvas*>()) {
                    if (canvas->isVisible()) {
                        canvas->hoverAt(QPointF(canvas->width() * 0.1, canvas->height() * 0.15));
                    }
                }
            }
            const std::string_view raw = rawValue(mode);
            ok &= save(&window, out.filePath(QStringLiteral("state-map-") +
                                             QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                             QStringLiteral(".png")));
        }
        model.setMode(MapMode::age);
        model.refreshFocus();
        settle(300);
        view->refreshNow();
        if (auto* age = window.findChild<FileAgeHistogramView*>()) {
            ok &= age->grab().save(out.filePath(QStringLiteral("state-age-histogram.png")), "PNG");
        }
        model.setMode(MapMode::folders);
    }
    {
        diskcore::ScanProgress progress;
        progress.entries = 184'312;
        progress.files = 160'877;
        progress.allocatedBytes = 48'318'382'080;
        progress.elapsed = 3.4;
        progress.processDiskReadBytes = 36'000'000;
        progress.skipped = 3;
        progress.locations = {{1, "home", 31'138'512'896}, {2, "usr", 9'663'676'416},
                              {3, "var", 4'294'967'296}, {4, "opt", 2'147'483'648}, {5, "tmp", 536'870'912}};
        model.setLiveProgress(progress);
        QWidget frame;
        frame.resize(window.view()->mainRegionWidget() ? window.view()->mainRegionWidget()->size() : QSize(1110, 800));
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new LiveScanView(model, &frame));
        StorageTheme::apply(&frame);
        frame.show();
        ok &= save(&frame, out.filePath(QStringLiteral("state-live-scan.png")));
        model.setLiveProgress(std::nullopt);
    }

    if (const auto scan = model.scan()) {
        // The inspector beside the explorer, for a file, a folder and the
        // root, then the item menu of the folder.
        model.setShowWelcome(false);
        model.openStorage(StorageSection::explore);
        model.setStorageInspectorRequest(QUuid::createUuid());
        const auto [file, folder] = inspectedNodes(*scan);
        const std::pair<std::optional<int64_t>, const char*> shots[] = {{file, "state-inspector-file.png"},
                                                                        {folder, "state-inspector-folder.png"},
                                                                        {0, "state-inspector-root.png"}};
        for (const auto& [id, name] : shots) {
            if (id) {
                model.setSelected(*id);
                view->refreshNow();
                ok &= save(&window, out.filePath(QString::fromLatin1(name)));
            }
        }
        // The preview window of the file.
        auto* inspector = window.findChild<InspectorView*>();
        if (file && inspector) {
            model.setSelected(*file);
            inspector->refreshNow();
            if (auto* quickLook =
                    inspector->content()->findChild<QAbstractButton*>(QStringLiteral("inspector-quick-look"))) {
                quickLook->click();
                ok &= saveWithSheet(&window, inspector->previewWindow(),
                                    out.filePath(QStringLiteral("state-quick-look.png")));
                if (QDialog* preview = inspector->previewWindow()) {
                    preview->accept();
                }
                settle();
            }
        }
        const int64_t menuNode = folder.value_or(file.value_or(0));
        model.setSelected(menuNode);
        view->refreshNow();
        std::unique_ptr<QMenu> menu(makeStorageItemMenu(model, scan->nodes[static_cast<size_t>(menuNode)], &window));
        ok &= saveWithMenu(&window, menu.get(), out.filePath(QStringLiteral("state-item-menu.png")));
    }

    if (const auto scan = model.scan()) {
        ok &= saveCleanupStates(window, view, model, *scan, out);
    }

    model.setWorkspace(Workspace::dashboard);
    model.setShowAbout(true);
    view->refreshNow();
    ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-about.png")));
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

    // The disk picker, once its list of volumes has arrived.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
    if (!ok) {
        std::fprintf(stderr, "zizarer: some screenshots could not be written to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    return 0;
}

}  // namespace zizarer
