// SPDX-License-Identifier: MIT
// The storage map's speed targets, offscreen:
// - laying out and painting the map in every drawn mode at 1600 × 900 on a
//   large tree (the focus holds 200 folders of 60 folders of 60 files, with
//   skewed sizes so that the rings and rows fill up to the modes' limits):
//   median and worst of 50 paints, each with a fresh layout;
// - every mode at its largest: the sunburst of a focus of 60 × 60 × 1
//   equal items (7,260 sectors, every ring full), the flame of 60 × 26
//   (1,620 tiles, the second row at its 1-point limit), the treemap's size
//   layout (240 files), and the list modes (the whole view painted);
// - hover: moving the pointer to another tile and repainting (50 moves),
//   both as a full repaint of the canvas and as a paint event repaints it
//   (only what the move changed: the old and new highlight and card);
// - a paint event after a new layout: what it holds the interface thread
//   for (a large picture is painted on a worker), the longest turn of the
//   event loop until the picture lands, and that the landed picture equals
//   the one painted in place;
// - the file-age histogram of a 2,000,000-node scan (median of 5), at the
//   root and at a folder focus.
//
//   map_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/map/FileAgeHistogram.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/explore/FileAgeModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/DiskMapView.h"

using namespace zizarer;

namespace {

struct Figures {
    double median = 0;
    double worst = 0;
};

Figures summarise(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.back()};
}

// Runs the event loop until `done` or two minutes have passed.
template <typename F>
bool waitUntil(F done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 120000) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A root with `top` folders of `middle` folders of `leaves` files; sizes fall
// off with the index so that large and small items mix.
diskcore::ScanResult tree(int top, int middle, int leaves) {
    diskcore::ScanResult scan;
    scan.rootPath = "/bench";
    std::mt19937_64 random(4);
    diskcore::DiskNodeRecord root;
    root.name = "bench";
    root.isDirectory = true;
    scan.append(root);
    std::vector<int64_t> rootKids;
    const double now = diskcore::Date::now().secondsSinceReferenceDate;
    for (int a = 0; a < top; ++a) {
        diskcore::DiskNodeRecord folder;
        folder.parent = 0;
        folder.isDirectory = true;
        folder.name = "folder-" + std::to_string(a);
        const int64_t fa = scan.append(folder);
        rootKids.push_back(fa);
        std::vector<int64_t> aKids;
        int64_t aBytes = 0;
        for (int b = 0; b < middle; ++b) {
            diskcore::DiskNodeRecord sub;
            sub.parent = fa;
            sub.isDirectory = true;
            sub.name = "sub-" + std::to_string(b);
            const int64_t fb = scan.append(sub);
            aKids.push_back(fb);
            std::vector<int64_t> bKids;
            int64_t bBytes = 0;
            for (int c = 0; c < leaves; ++c) {
                diskcore::DiskNodeRecord file;
                file.parent = fb;
                file.name = "file-" + std::to_string(c) + (c % 3 == 0 ? ".jpg" : c % 3 == 1 ? ".txt" : ".bin");
                file.allocatedBytes = static_cast<int64_t>(4096 + (random() % 1'000'000) * 100 / (1 + c + a));
                file.logicalBytes = file.allocatedBytes;
                file.modified = diskcore::Date{now - static_cast<double>(random() % (86400ULL * 365 * 30))};
                bKids.push_back(scan.append(file));
                bBytes += file.allocatedBytes;
            }
            scan.setChildren(fb, bKids);
            scan.nodes[static_cast<size_t>(fb)].allocatedBytes = bBytes;
            scan.nodes[static_cast<size_t>(fb)].logicalBytes = bBytes;
            aBytes += bBytes;
        }
        scan.setChildren(fa, aKids);
        scan.nodes[static_cast<size_t>(fa)].allocatedBytes = aBytes;
        scan.nodes[static_cast<size_t>(fa)].logicalBytes = aBytes;
    }
    scan.setChildren(0, rootKids);
    return scan;
}

// A root with `top` folders of `middle` equal files, or (leaves > 0) of
// `middle` folders of `leaves` equal files.
diskcore::ScanResult uniform(int top, int middle, int leaves) {
    diskcore::ScanResult scan;
    scan.rootPath = "/uniform";
    diskcore::DiskNodeRecord root;
    root.name = "uniform";
    root.isDirectory = true;
    scan.append(root);
    std::vector<int64_t> rootKids;
    const int64_t fileBytes = 65536;
    const auto file = [&scan](int64_t parent, int c) {
        diskcore::DiskNodeRecord f;
        f.parent = parent;
        f.name = "file-" + std::to_string(c) + ".bin";
        f.allocatedBytes = f.logicalBytes = fileBytes;
        return scan.append(f);
    };
    for (int a = 0; a < top; ++a) {
        diskcore::DiskNodeRecord folder;
        folder.parent = 0;
        folder.isDirectory = true;
        folder.name = "folder-" + std::to_string(a);
        const int64_t fa = scan.append(folder);
        rootKids.push_back(fa);
        std::vector<int64_t> aKids;
        for (int b = 0; b < middle; ++b) {
            if (leaves == 0) {
                aKids.push_back(file(fa, b));
                continue;
            }
            diskcore::DiskNodeRecord sub;
            sub.parent = fa;
            sub.isDirectory = true;
            sub.name = "sub-" + std::to_string(b);
            const int64_t fb = scan.append(sub);
            aKids.push_back(fb);
            std::vector<int64_t> bKids;
            for (int c = 0; c < leaves; ++c) {
                bKids.push_back(file(fb, c));
            }
            scan.setChildren(fb, bKids);
            scan.nodes[static_cast<size_t>(fb)].allocatedBytes = fileBytes * leaves;
            scan.nodes[static_cast<size_t>(fb)].logicalBytes = fileBytes * leaves;
        }
        scan.setChildren(fa, aKids);
        const int64_t bytes = fileBytes * middle * std::max(leaves, 1);
        scan.nodes[static_cast<size_t>(fa)].allocatedBytes = bytes;
        scan.nodes[static_cast<size_t>(fa)].logicalBytes = bytes;
    }
    scan.setChildren(0, rootKids);
    return scan;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: map_bench\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The size layout's setting is written to the defaults: keep them out
    // of the user's configuration.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    HeadlessPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);

    auto scan = std::make_shared<const diskcore::ScanResult>(tree(200, 60, 60));
    std::printf("map tree: %zu nodes\n", scan->nodes.size());
    model.setScan(scan, testSeam());
    model.setFocus(0);
    DiskMapView view(model, true, 900, nullptr);
    view.resize(1600, 1400);
    StorageTheme::apply(&view);
    DiskMapCanvas* canvas = view.canvas();
    canvas->resize(1600, 900);
    // The target stands for the window's surface, which is touched long
    // before the map paints: touch it now, so its first page faults are
    // not counted as the map's.
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    std::printf("%-16s %6s %10s %10s %10s %10s %10s %10s %10s %10s\n", "mode", "tiles", "first", "paint med",
                "paint max", "layout med", "hover med", "hover max", "region med", "region max");
    bool ok = true;
    // Paints 50 times with a fresh layout, then hovers 50 tiles: each move
    // repainted in full into an image, and each move repainted as its paint
    // event does (only what changed).
    const auto measure = [&](const char* name) {
        std::vector<double> paints;
        std::vector<double> layouts;
        for (int i = 0; i < 50; ++i) {
            canvas->invalidateLayout();
            QElapsedTimer timer;
            timer.start();
            canvas->currentLayout();
            layouts.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            QPainter painter(&image);
            canvas->render(painter);
            painter.end();
            paints.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const double first = paints.front();
        const double firstLayout = layouts.front();
        // As a paint event paints after a new layout: what it holds the
        // interface thread for (a large picture is painted on a worker), the
        // longest turn of the event loop until the picture has landed
        // (adopting it and repainting), and the time until then. The landed
        // picture must equal the one painted in place.
        std::vector<double> holds, turns, ready;
        for (int i = 0; i < 20; ++i) {
            canvas->invalidateLayout();
            QElapsedTimer timer;
            timer.start();
            canvas->currentLayout();
            {
                QPainter painter(&image);
                canvas->render(painter, QRegion(canvas->rect()));
            }
            holds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            double longest = 0;
            while (canvas->picturePending()) {
                QElapsedTimer turn;
                turn.start();
                QCoreApplication::processEvents();
                longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
                QThread::usleep(100);
            }
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents();
            longest = std::max(longest, static_cast<double>(turn.nsecsElapsed()) / 1e6);
            ready.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            turns.push_back(longest);
        }
        {
            QImage landed(image.size(), QImage::Format_ARGB32_Premultiplied);
            landed.fill(Qt::transparent);
            QPainter painter(&landed);
            canvas->render(painter, QRegion(canvas->rect()));
            painter.end();
            QImage inPlace(image.size(), QImage::Format_ARGB32_Premultiplied);
            inPlace.fill(Qt::transparent);
            canvas->invalidatePaint();
            QPainter again(&inPlace);
            canvas->render(again);
            again.end();
            if (landed != inPlace) {
                std::printf("%s: the picture painted on a worker differs from the one painted in place\n", name);
                ok = false;
            }
        }
        const Figures eh = summarise(holds), et = summarise(turns), er = summarise(ready);
        const auto& layout = canvas->currentLayout();
        const size_t tiles = layout.tiles.size();
        std::vector<QPointF> points;
        for (int i = 0; i < 50; ++i) {
            const auto& tile = layout.tiles[static_cast<size_t>(i) * tiles / 50];
            // A sector's middle; the centre of any other shape's box.
            if (tile.shape.kind == diskcore::MapShape::Kind::sector) {
                const double a = 0.5 * (tile.shape.startAngle + tile.shape.endAngle);
                const double r = 0.5 * (tile.shape.innerRadius + tile.shape.outerRadius);
                points.emplace_back(tile.shape.centre.x + r * std::cos(a), tile.shape.centre.y + r * std::sin(a));
            } else {
                points.emplace_back(tile.bounds.x + tile.bounds.width / 2, tile.bounds.y + tile.bounds.height / 2);
            }
        }
        std::vector<double> hovers;
        for (const QPointF& point : points) {
            QElapsedTimer timer;
            timer.start();
            canvas->hoverAt(point);
            QPainter painter(&image);
            canvas->render(painter);
            painter.end();
            hovers.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        canvas->hoverAt(std::nullopt);
        QCoreApplication::processEvents();
        std::vector<double> windowHovers;
        for (const QPointF& point : points) {
            QElapsedTimer timer;
            timer.start();
            canvas->hoverAt(point);
            QPainter painter(&image);
            canvas->render(painter, canvas->hoverDirtyRegion());
            painter.end();
            windowHovers.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        canvas->hoverAt(std::nullopt);
        QCoreApplication::processEvents();
        // MAP_BENCH_SAVE=DIR keeps the last picture of each mode, to compare
        // two builds pixel by pixel.
        if (const QString dir = qEnvironmentVariable("MAP_BENCH_SAVE"); !dir.isEmpty()) {
            image.fill(Qt::transparent);
            QPainter painter(&image);
            canvas->render(painter);
            painter.end();
            image.save(dir + "/" + QString(name).replace(' ', '-') + ".png");
        }
        const Figures p = summarise(paints), h = summarise(hovers), l = summarise(layouts),
                      w = summarise(windowHovers);
        std::printf("%-16s %6zu %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.2f ms %7.2f ms"
                    "  (first layout %.2f ms)\n",
                    name, tiles, first, p.median, p.worst, l.median, h.median, h.worst, w.median, w.worst, firstLayout);
        std::printf("%-16s %6s paint event: holds %.2f ms median, %.2f ms worst; longest turn until landed "
                    "%.2f ms; landed after %.2f ms median\n",
                    "", "", eh.median, eh.worst, et.worst, er.median);
        std::fflush(stdout);
        ok &= eh.worst < 16 && eh.median < 16 && w.worst < 4;
    };
    // The list modes draw no canvas: the whole view is painted instead.
    const auto measureView = [&](const char* name) {
        QImage whole(view.size(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        std::vector<double> paints;
        for (int i = 0; i < 50; ++i) {
            QElapsedTimer timer;
            timer.start();
            view.render(&whole);
            paints.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const Figures p = summarise(paints);
        std::printf("%-16s %6s %7.2f ms %7.2f ms %7.2f ms   (the whole view, %d × %d)\n", name, "-", paints.front(),
                    p.median, p.worst, view.width(), view.height());
        std::fflush(stdout);
        ok &= p.worst < 16;
    };

    view.show();
    canvas->resize(1600, 900);
    QCoreApplication::processEvents();
    std::printf("canvas %d × %d, %s\n", canvas->width(), canvas->height(),
                canvas->isVisible() ? "shown" : "hidden");
    for (MapMode mode : {MapMode::sunburst, MapMode::flame, MapMode::bubbles, MapMode::mindMap, MapMode::treemap}) {
        model.setMode(mode);
        QCoreApplication::processEvents();
        measure(std::string(rawValue(mode)).c_str());
    }

    // Every mode at its largest.
    const auto load = [&](diskcore::ScanResult next) {
        model.setScan(std::make_shared<const diskcore::ScanResult>(std::move(next)), testSeam());
        model.setFocus(0);
        model.refreshFocus();
        waitUntil([&] { return !model.feature<FileAgeModel>().histogram().loading; });
        QCoreApplication::processEvents();
    };
    load(uniform(60, 60, 1));
    model.setMode(MapMode::sunburst);
    QCoreApplication::processEvents();
    measure("Sunburst 60x60x1");
    load(uniform(60, 26, 0));
    model.setMode(MapMode::flame);
    QCoreApplication::processEvents();
    measure("Flame 60x26");
    load(tree(200, 60, 60));
    model.setMode(MapMode::treemap);
    view.setTreemapLayout("size");
    QCoreApplication::processEvents();
    if (!waitUntil([&] { return !view.flatLoading() && !view.currentFlatFiles().empty(); })) {
        std::printf("the size layout's files did not load\n");
        ok = false;
    }
    canvas->invalidateLayout();
    measure("Treemap (size)");
    view.setTreemapLayout("tree");
    for (MapMode mode : {MapMode::folders, MapMode::top, MapMode::age, MapMode::types}) {
        model.setMode(mode);
        model.refreshFocus();
        waitUntil([&] { return !model.feature<FileAgeModel>().histogram().loading; });
        QCoreApplication::processEvents();
        measureView(std::string(rawValue(mode)).c_str());
    }
    view.hide();

    // The age histogram of a 2,000,000-node scan.
    auto big = tree(556, 60, 59);
    std::printf("age tree: %zu nodes\n", big.nodes.size());
    for (int64_t focus : {int64_t{0}, int64_t{1}}) {
        std::vector<double> runs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            auto histogram = diskcore::FileAgeHistogram::calculate(
                big, focus, diskcore::FileAgeGranularity::monthly, true, {}, diskcore::Date::now(),
                diskcore::AgeCalendar::local(), [] {});
            runs.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (histogram.totalFiles == 0) {
                ok = false;
            }
        }
        const Figures f = summarise(runs);
        std::printf("age histogram, focus %lld: median %.1f ms, worst %.1f ms\n", static_cast<long long>(focus),
                    f.median, f.worst);
        ok &= focus != 0 || f.median < 200;
    }
    return ok ? 0 : 1;
}
