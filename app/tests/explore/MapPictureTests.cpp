// SPDX-License-Identifier: MIT
// The storage map's picture of a large layout, painted on a worker: a paint
// event does not paint it on the interface thread, the picture that lands is
// the one painted in place, pixel for pixel, whatever the marks (selection,
// staging, search), a picture overtaken before it lands (by a new look,
// size or layout) never shows, and a map with nothing to draw shows none.
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/DiskMapView.h"
#include "pages/map/MapTexts.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;

// 60 folders of 20 files (the first of 26 larger ones): 1,266 flame tiles
// or ring sectors. The first folder's tile is wide enough to carry its name
// (text drawn on the worker too).
diskcore::ScanResult wideTree() {
    diskcore::ScanResult scan;
    scan.rootPath = "/wide";
    diskcore::DiskNodeRecord root;
    root.name = "wide";
    root.isDirectory = true;
    scan.append(root);
    std::vector<int64_t> folders;
    for (int a = 0; a < 60; ++a) {
        diskcore::DiskNodeRecord folder;
        folder.parent = 0;
        folder.isDirectory = true;
        folder.name = "folder-" + std::to_string(a);
        folder.id = static_cast<int64_t>(scan.nodes.size());
        const int64_t fa = scan.append(folder);
        folders.push_back(fa);
        std::vector<int64_t> files;
        const int64_t fileBytes = a == 0 ? 256 << 10 : 64 << 10;
        const int count = a == 0 ? 26 : 20;
        for (int c = 0; c < count; ++c) {
            diskcore::DiskNodeRecord file;
            file.parent = fa;
            file.name = "file-" + std::to_string(c) + ".bin";
            file.allocatedBytes = file.logicalBytes = fileBytes;
            file.id = static_cast<int64_t>(scan.nodes.size());
            files.push_back(scan.append(file));
        }
        scan.setChildren(fa, files);
        scan.nodes[static_cast<size_t>(fa)].allocatedBytes = fileBytes * count;
        scan.nodes[static_cast<size_t>(fa)].logicalBytes = fileBytes * count;
    }
    scan.setChildren(0, folders);
    return scan;
}

class MapPictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        model = std::make_unique<ExplorerModel>(ExplorerServices::standard(), platform);
        model->setScan(std::make_shared<const diskcore::ScanResult>(wideTree()), testSeam());
        model->setFocus(0);
        model->setMode(MapMode::flame);
        view = std::make_unique<DiskMapView>(*model, true, 900, nullptr);
        view->resize(1600, 1400);
        view->show();
        canvas = view->canvas();
        canvas->resize(1600, 900);
        settle();
    }
    void TearDown() override {
        view.reset();
        model->waitForWorkers();
        model.reset();
    }
    // The picture as a paint event leaves it.
    QImage painted() const {
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvas->render(painter, QRegion(canvas->rect()));
        return image;
    }
    // The picture painted in place, on this thread.
    QImage inPlace() const {
        canvas->invalidatePaint();
        QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvas->render(painter);
        return image;
    }
    bool landed() const {
        return waitFor([&] {
            settle(5);
            return !canvas->picturePending();
        });
    }
    // The id of "folder-<index>".
    int64_t folder(int index) const { return index == 0 ? 1 : 28 + (index - 1) * 21; }

    QTemporaryDir config;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<DiskMapView> view;
    DiskMapCanvas* canvas = nullptr;
};

TEST_F(MapPictureTest, ALargeMapIsPaintedOnAWorkerToThePictureOfThisThread) {
    ASSERT_EQ(model->scan()->nodes[static_cast<size_t>(folder(1))].name, "folder-1");
    ASSERT_EQ(model->scan()->nodes[static_cast<size_t>(folder(7))].name, "folder-7");
    // Each look starts a picture on the worker; the third and later paint
    // into the memory of a picture with other marks, which must not show.
    const std::vector<std::pair<const char*, std::function<void()>>> looks{
        {"plain", [] {}},
        {"a selected folder", [&] { model->setSelected(folder(0)); }},
        {"a staged folder", [&] { model->setStaged(NodeIDSet{folder(3)}, testSeam()); }},
        {"another selection, nothing staged",
         [&] {
             model->setStaged({}, testSeam());
             model->setSelected(folder(7));
         }},
        {"a search", [&] { model->setSearch("file-1"); }},
    };
    for (MapMode mode : {MapMode::flame, MapMode::sunburst}) {
        model->setMode(mode);
        model->setSelected(std::nullopt);
        model->setSearch("");
        const auto& tiles = canvas->currentLayout().tiles;
        ASSERT_GE(tiles.size(), DiskMapCanvas::kPaintedElsewhere) << rawValue(mode);
        // (ring sectors carry no names)
        EXPECT_TRUE(mode != MapMode::flame ||
                    std::any_of(tiles.begin(), tiles.end(),
                                [](const auto& tile) { return MapTexts::hasLabelRoom(tile.labelRect); }))
            << "no tile carries a name";
        std::vector<QImage> pictures;
        for (const auto& [what, apply] : looks) {
            SCOPED_TRACE(std::string(rawValue(mode)) + ", " + what);
            apply();
            painted();
            EXPECT_TRUE(canvas->picturePending()) << "painted on the interface thread";
            ASSERT_TRUE(landed());
            const QImage fromWorker = painted();
            EXPECT_FALSE(canvas->picturePending());
            EXPECT_EQ(fromWorker, inPlace());
            pictures.push_back(fromWorker);
        }
        // The marks show: each look's picture differs from the plain one.
        for (size_t i = 1; i < pictures.size(); ++i) {
            EXPECT_NE(pictures[i], pictures.front()) << rawValue(mode) << ", look " << i;
        }
    }
}

// A picture started for one look, size or layout and overtaken before its
// result is handed back: its result arrives first, and must not be shown
// in place of the newer one.
TEST_F(MapPictureTest, APictureOvertakenBeforeItLandsNeverShows) {
    const std::vector<std::pair<const char*, std::function<void()>>> overtakers{
        {"a new selection", [&] { model->setSelected(folder(5)); }},
        {"staging", [&] { model->setStaged(NodeIDSet{folder(0)}, testSeam()); }},
        {"a new size", [&] { canvas->resize(1500, 850); }},
        {"a new layout", [&] { model->setMode(MapMode::sunburst); }},
    };
    for (const auto& [what, overtake] : overtakers) {
        SCOPED_TRACE(what);
        model->setMode(MapMode::flame);
        model->setSelected(folder(1));
        model->setStaged({}, testSeam());
        canvas->resize(1600, 900);
        painted();
        ASSERT_TRUE(landed());
        canvas->invalidatePaint();
        painted();
        ASSERT_TRUE(canvas->picturePending());
        overtake();
        // The overtaken picture is finished and its result queued before
        // the newer one starts.
        model->waitForWorkers();
        painted();
        EXPECT_TRUE(canvas->picturePending());
        ASSERT_TRUE(landed());
        const QImage shown = painted();
        EXPECT_EQ(shown.size(), canvas->size());
        EXPECT_EQ(shown, inPlace());
    }
}

// A map with nothing to draw (a list mode, or a layout still on a worker)
// holds no picture: the tiles that showed before must not show through it,
// and the map that follows, painted into memory made meanwhile, is the one
// painted in place.
TEST_F(MapPictureTest, AMapWithNothingToDrawShowsNoEarlierPicture) {
    QImage blank(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    for (const int64_t focus : {folder(1), folder(2)}) {
        SCOPED_TRACE(focus);
        model->setMode(MapMode::flame);
        model->setFocus(focus);
        settle();
        ASSERT_LT(canvas->currentLayout().tiles.size(), DiskMapCanvas::kPaintedElsewhere);
        const QImage tiles = painted();
        ASSERT_NE(tiles, blank);
        model->setMode(MapMode::folders);
        settle();
        ASSERT_TRUE(canvas->currentLayout().tiles.empty());
        EXPECT_EQ(painted(), blank);
        model->waitForWorkers();
        settle();
        model->setMode(MapMode::flame);
        settle();
        EXPECT_EQ(painted(), tiles);
        EXPECT_EQ(painted(), inPlace());
    }
}

}  // namespace
}  // namespace zizarer
