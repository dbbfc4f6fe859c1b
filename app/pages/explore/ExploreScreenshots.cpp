// SPDX-License-Identifier: MIT
#include "pages/explore/ExploreScreenshots.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QUuid>
#include <QVBoxLayout>
#include <memory>
#include <optional>

#include "model/ExplorerModel.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/common/StorageTheme.h"
#include "pages/explore/LiveScanView.h"
#include "pages/inspector/InspectorView.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/map/FileTypeTable.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// The window with `menu` open at `anchor` (in the window), or beside the
// inspector column.
bool saveWithMenu(QWidget* window, QMenu* menu, const QString& path, std::optional<QPoint> anchor = std::nullopt) {
    // Sized first because the default anchor below depends on the menu's final width.
    menu->adjustSize();
    // Without an anchor the menu's right edge lands 210 pixels from the window's right edge,
    // whatever the menu's width. A window 1280 wide and a menu 200 wide give x = 1280 - 250 - 200
    // + 40 = 870, so the menu ends at 1070.
    const QPoint at = anchor.value_or(QPoint(window->width() - 250 - menu->width() + 40, 160));
    // popup() takes screen coordinates and returns at once, where exec() would block until the
    // menu closed.
    menu->popup(window->mapToGlobal(at));
    settle();
    // The menu is a top-level window of its own, so grabbing the window leaves it out; it is
    // grabbed separately and painted on at the same point.
    QPixmap image = window->grab();
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        painter.drawPixmap(at, menu->grab());
    }
    menu->close();
    return image.save(path, "PNG");
}

// The nodes the inspector screenshots show: the largest file directly in the
// root (else anywhere) and the largest folder directly in the root.
std::pair<std::optional<int64_t>, std::optional<int64_t>> inspectedNodes(const diskcore::ScanResult& scan) {
    // Both ids index scan.nodes, and node 0 is the root. Either stays empty when nothing matches,
    // so callers must check before using one.
    std::optional<int64_t> file;
    std::optional<int64_t> folder;
    // An empty current loses to any node, and that test comes first so it is never dereferenced.
    // The comparison is strict, so on a tie the earlier child stays: sizes 5, 9, 9 pick the first
    // 9.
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
    // Runs only when the root holds no file directly. It starts past the root and stops at the
    // file with the lowest id, without comparing sizes. A missing folder gets no such second
    // search.
    for (size_t id = 1; !file && id < scan.nodes.size(); ++id) {
        if (!scan.nodes[id].isDirectory) {
            file = static_cast<int64_t>(id);
        }
    }
    return {file, folder};
}

// The File Types table with the item menu of its first row's largest file,
// opened where the row was right-clicked; false when the table or its rows
// never came.
bool saveFileTypesMenu(const ScreenshotScene& scene) {
    ExplorerModel& model = scene.model<ExplorerModel>();
    // Put back at the end; there is no early return in between, so a failed shot restores the mode
    // too.
    const MapMode before = model.mode();
    model.setMode(MapMode::types);
    model.refreshFocus();
    FileTypeTable* table = nullptr;
    QElapsedTimer timer;
    timer.start();
    // The table and its rows can arrive at different times, so both are polled together, for at
    // most about ten seconds.
    while ((!table || model.feature<FileTypesModel>().rows().empty()) && timer.elapsed() < 10000) {
        settle(20);
        scene.refresh();
        for (auto* candidate : scene.window.findChildren<FileTypeTable*>()) {
            // A hidden table is passed over without dropping a visible one already found.
            table = candidate->isVisible() ? candidate : table;
        }
    }
    // Stays null when the wait ran out, which makes the result false below.
    std::unique_ptr<QMenu> menu;
    if (table && !model.feature<FileTypesModel>().rows().empty()) {
        // The row's largest file may be unknown; the selection then stays as it was. It is set
        // before the menu is built.
        if (const auto& largest = model.feature<FileTypesModel>().rows().front().largestID) {
            model.setSelected(*largest);
        }
        table->setFocus();
        settle();
        menu.reset(table->menuForRow(0, &scene.window));
    }
    // The null check comes first: a menu exists only if the table does, so mapTo is not reached
    // with a null table. The point is in the table's coordinates and is mapped because
    // saveWithMenu expects the window's.
    const bool ok = menu && saveWithMenu(&scene.window, menu.get(),
                                         scene.out.filePath(QStringLiteral("state-file-types-menu.png")),
                                         table->mapTo(&scene.window, QPoint(120, 24)));
    model.setMode(before);
    return ok;
}

}  // namespace

// Building the list runs none of the steps. Each lambda captures nothing and takes model, window
// and output folder from the scene it is called with.
std::vector<ScreenshotState> exploreScreenshots() {
    std::vector<ScreenshotState> steps;
    // The folders view, every mode of the storage map (the treemap with a
    // hovered tile) and the age histogram.
    steps.push_back({400, [](const ScreenshotScene& scene) {
        ExplorerModel& model = scene.model<ExplorerModel>();
        QWidget& window = scene.window;
        const QDir& out = scene.out;
        // Stays true when there is no scan: the step then saves nothing and does not count as
        // failed. The &= below does not short-circuit, so one failed save lets the later shots go
        // on.
        bool ok = true;
        // The storage workspace's other states.
        if (model.scan()) {
            model.openStorage(StorageSection::explore);
            model.setMode(MapMode::folders);
            model.refreshFocus();
            settle(300);
            scene.refresh();
            ok &= save(&window, out.filePath(QStringLiteral("state-explore-folders.png")));

            // Every mode of the storage map, the treemap with a hovered tile.
            for (MapMode mode : allMapModes) {
                model.setMode(mode);
                model.refreshFocus();
                settle(300);
                scene.refresh();
                settle(50);
                if (mode == MapMode::treemap) {
                    for (auto* canvas : window.findChildren<DiskMapCanvas*>()) {
                        if (canvas->isVisible()) {
                            // Fractions of the canvas keep the hovered spot in proportion at any
                            // window size: on a canvas of 800 by 600 it is (80, 90).
                            canvas->hoverAt(QPointF(canvas->width() * 0.1, canvas->height() * 0.15));
                        }
                    }
                }
                // A string_view need not end in a null character, so its length is passed along.
                // The raw value makes one file name per mode.
                const std::string_view raw = rawValue(mode);
                ok &= save(&window, out.filePath(QStringLiteral("state-map-") +
                                                 QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                                 QStringLiteral(".png")));
            }
            // The loop ends in whichever mode is listed last, so age is set again. This shot grabs
            // the histogram widget alone, and is skipped without failing when there is none.
            model.setMode(MapMode::age);
            model.refreshFocus();
            settle(300);
            scene.refresh();
            if (auto* age = window.findChild<FileAgeHistogramView*>()) {
                ok &= age->grab().save(out.filePath(QStringLiteral("state-age-histogram.png")), "PNG");
            }
            // Leaves the map on folders, not on the mode it had before the step.
            model.setMode(MapMode::folders);
        }
        return ok;
    }});
    // The live scan page, from a made-up progress report.
    steps.push_back({500, [](const ScreenshotScene& scene) {
        ExplorerModel& model = scene.model<ExplorerModel>();
        const QDir& out = scene.out;
        bool ok = true;
        {
            // The figures are meant to agree with each other: the locations run from largest to
            // smallest and add up to 47'781'511'168 bytes, just under the allocated total of
            // 48'318'382'080.
            diskcore::ScanProgress progress;
            progress.entries = 184'312;
            progress.files = 160'877;
            progress.allocatedBytes = 48'318'382'080;
            progress.elapsed = 3.4;
            progress.processDiskReadBytes = 36'000'000;
            progress.skipped = 3;
            progress.locations = {{1, "home", 31'138'512'896}, {2, "usr", 9'663'676'416},
                                  {3, "var", 4'294'967'296}, {4, "opt", 2'147'483'648}, {5, "tmp", 536'870'912}};
            // Set before the view is created, so the view has a report to show from the start.
            model.setLiveProgress(progress, scene.seam());
            // On the stack and without a parent, so it is a window of its own that needs the theme
            // applied directly. It owns the view created below and deletes it at the end of the
            // block.
            QWidget frame;
            frame.resize(scene.pageSize());
            auto* layout = new QVBoxLayout(&frame);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new LiveScanView(model, &frame));
            StorageTheme::apply(&frame);
            frame.show();
            ok &= save(&frame, out.filePath(QStringLiteral("state-live-scan.png")));
            // Takes the made-up report out of the shared model so that later steps do not show it.
            model.setLiveProgress(std::nullopt, scene.seam());
        }
        return ok;
    }});
    steps.push_back({700, [](const ScreenshotScene& scene) {
        ExplorerModel& model = scene.model<ExplorerModel>();
        QWidget& window = scene.window;
        const QDir& out = scene.out;
        bool ok = true;
        if (const auto scan = model.scan()) {
            // The inspector beside the explorer, for a file, a folder and the
            // root, then the item menu of the folder.
            model.setShowWelcome(false);
            model.openStorage(StorageSection::explore);
            // A fresh id makes each request differ from the one before.
            model.setStorageInspectorRequest(QUuid::createUuid());
            const auto [file, folder] = inspectedNodes(*scan);
            const std::pair<std::optional<int64_t>, const char*> shots[] = {{file, "state-inspector-file.png"},
                                                                            {folder, "state-inspector-folder.png"},
                                                                            {0, "state-inspector-root.png"}};
            for (const auto& [id, name] : shots) {
                // Tests whether there is an id, not its value, so the root's id 0 passes while a
                // missing file or folder is skipped.
                if (id) {
                    model.setSelected(*id);
                    scene.refresh();
                    ok &= save(&window, out.filePath(QString::fromLatin1(name)));
                }
            }
            // The preview window of the file.
            auto* inspector = window.findChild<InspectorView*>();
            if (file && inspector) {
                model.setSelected(*file);
                // Brings the inspector up to date with the file just selected before its button is
                // looked up.
                inspector->refreshNow();
                if (auto* quickLook =
                        inspector->content()->findChild<QAbstractButton*>(QStringLiteral("inspector-quick-look"))) {
                    quickLook->click();
                    ok &= saveWithSheet(&window, inspector->previewWindow(),
                                        out.filePath(QStringLiteral("state-quick-look.png")));
                    // Asked for again and checked, as there may be no preview. It is closed and
                    // settled here so that it does not stay open over the next shots.
                    if (QDialog* preview = inspector->previewWindow()) {
                        preview->accept();
                    }
                    settle();
                }
            }
            // The folder if there is one, else the file, else the root: folder 12 and file 7 give
            // 12, file 7 alone gives 7, neither gives 0.
            const int64_t menuNode = folder.value_or(file.value_or(0));
            model.setSelected(menuNode);
            scene.refresh();
            // The window is its parent, but the unique_ptr deletes the menu first, at the end of
            // this block.
            std::unique_ptr<QMenu> menu(makeStorageItemMenu(model, scan->nodes[static_cast<size_t>(menuNode)], &window));
            ok &= saveWithMenu(&window, menu.get(), out.filePath(QStringLiteral("state-item-menu.png")));
            // Comes last as it switches the map mode and changes the selection.
            ok &= saveFileTypesMenu(scene);
        }
        return ok;
    }});
    return steps;
}

}  // namespace zizarer
