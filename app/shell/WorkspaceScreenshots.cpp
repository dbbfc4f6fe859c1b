// SPDX-License-Identifier: MIT
#include "shell/WorkspaceScreenshots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerModel.h"
#include "pages/explore/LiveScanView.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/common/StorageTheme.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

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
        painter.drawPixmap((image.width() - front.width()) / 2, 60, front);
    }
    return image.save(path, "PNG");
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
    ok &= save(&window, out.filePath(QStringLiteral("state-introduction.png")));
    view->setIntroductionSeen();
    view->refreshNow();
    ok &= save(&window, out.filePath(QStringLiteral("state-empty.png")));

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
    if (!ok) {
        std::fprintf(stderr, "zizarer: some screenshots could not be written to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    return 0;
}

}  // namespace zizarer
