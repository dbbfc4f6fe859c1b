// SPDX-License-Identifier: MIT
// The storage map's speed targets, offscreen:
// - laying out and painting the map in every drawn mode at 1600 × 900 on a
//   large tree (the focus holds 200 folders of 60 folders of 60 files, with
//   skewed sizes so that the rings and rows fill up to the modes' limits):
//   median and worst of 50 paints, each with a fresh layout;
// - hover: moving the pointer to another tile and repainting (50 moves);
// - the file-age histogram of a 2,000,000-node scan (median of 5), at the
//   root and at a folder focus.
//
//   map_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <random>

#include "diskcore/map/FileAgeHistogram.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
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

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    HeadlessPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);

    auto scan = std::make_shared<const diskcore::ScanResult>(tree(200, 60, 60));
    std::printf("map tree: %zu nodes\n", scan->nodes.size());
    model.setScan(scan);
    model.setFocus(0);
    DiskMapView view(model, true, 900, nullptr);
    view.resize(1600, 1400);
    StorageTheme::apply(&view);
    DiskMapCanvas* canvas = view.canvas();
    canvas->resize(1600, 900);
    QImage image(1600, 900, QImage::Format_ARGB32_Premultiplied);

    std::printf("%-10s %6s %12s %12s %12s %12s\n", "mode", "tiles", "paint med", "paint worst", "hover med",
                "hover worst");
    bool ok = true;
    for (MapMode mode : {MapMode::sunburst, MapMode::flame, MapMode::bubbles, MapMode::mindMap, MapMode::treemap}) {
        model.setMode(mode);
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
        const auto& layout = canvas->currentLayout();
        std::vector<double> hovers;
        for (int i = 0; i < 50; ++i) {
            const auto& tile = layout.tiles[static_cast<size_t>(i) * layout.tiles.size() / 50];
            QElapsedTimer timer;
            timer.start();
            canvas->hoverAt(QPointF(tile.bounds.x + tile.bounds.width / 2, tile.bounds.y + tile.bounds.height / 2));
            QPainter painter(&image);
            canvas->render(painter);
            painter.end();
            hovers.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        const Figures p = summarise(paints), h = summarise(hovers), l = summarise(layouts);
        const std::string_view raw = rawValue(mode);
        std::printf("%-10.*s %6zu %9.2f ms %9.2f ms %9.2f ms %9.2f ms   (layout alone: median %.2f ms)\n",
                    static_cast<int>(raw.size()), raw.data(), layout.tiles.size(), p.median, p.worst, h.median,
                    h.worst, l.median);
        ok &= p.worst < 16 && h.worst < 4;
    }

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
