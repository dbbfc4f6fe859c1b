// SPDX-License-Identifier: MIT
// The storage map of a folder too large to lay out within a frame: its
// layout runs on a worker and lands equal to the one laid out in place, and
// a layout that a newer focus, size or scan has overtaken never lands.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <memory>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/DiskMapView.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

// The tiles as (id, bounds) pairs, to compare two layouts.
std::vector<std::tuple<int64_t, double, double, double, double>> tilesOf(const diskcore::DiskMapLayout& layout) {
    std::vector<std::tuple<int64_t, double, double, double, double>> out;
    for (const auto& tile : layout.tiles) {
        out.emplace_back(tile.node.id, tile.bounds.x, tile.bounds.y, tile.bounds.width, tile.bounds.height);
    }
    return out;
}

class MapDeferredLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        // "many" holds more children than the map lays out in place, of
        // different sizes so that the order matters.
        for (uint32_t i = 0; i < DiskMapView::kDeferredChildren + 10; ++i) {
            ASSERT_TRUE(writeFile(tree.path() + QStringLiteral("/many/f%1").arg(i), static_cast<int>(1 + i % 97) * 512));
        }
        writeFile(tree.path() + "/few/a.bin", 64 * 1024);
        writeFile(tree.path() + "/few/b.bin", 32 * 1024);
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        scan(tree.path());
        model->setMode(MapMode::treemap);
    }
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }
    void scan(const QString& path) {
        model->start(path.toStdString(), Workspace::explore, false, false, false);
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
    }
    int64_t id(const std::string& name) const {
        for (const auto& n : model->scan()->nodes) {
            if (n.name == name) {
                return n.id;
            }
        }
        throw std::out_of_range(name);
    }
    // The layout of the current inputs, laid out here.
    diskcore::DiskMapLayout inPlace(DiskMapView& view) const {
        return diskcore::MapLayoutEngine::layout(view.layoutRequest(), view.canvas()->width(),
                                                 view.canvas()->height());
    }
    // Lets every queued worker result land.
    void drain() {
        model->waitForWorkers();
        settle();
    }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

// The interface thread does not sort and lay out the large folder: the map is
// empty until the worker's layout lands, and that layout is the one laid out
// in place, in every drawn mode.
TEST_F(MapDeferredLayoutTest, ALargeFolderIsLaidOutOnAWorkerToTheSameTiles) {
    DiskMapView view(*model, true, 420, nullptr);
    view.resize(900, 900);
    view.show();
    drain();
    for (MapMode mode : {MapMode::treemap, MapMode::sunburst, MapMode::flame, MapMode::bubbles, MapMode::mindMap}) {
        SCOPED_TRACE(static_cast<int>(mode));
        model->setMode(mode);
        model->setFocus(id("many"));
        DiskMapCanvas* canvas = view.canvas();
        EXPECT_TRUE(canvas->currentLayout().tiles.empty()) << "laid out on the interface thread";
        EXPECT_TRUE(canvas->layoutPending());
        ASSERT_TRUE(waitFor([&] { return !canvas->layoutPending(); }));
        const auto expected = inPlace(view);
        // (the flame's boxes of so many items are too thin to draw)
        EXPECT_TRUE(mode == MapMode::flame || !expected.tiles.empty());
        EXPECT_GT(expected.totalBytes, 0);
        EXPECT_EQ(tilesOf(canvas->currentLayout()), tilesOf(expected));
        EXPECT_EQ(canvas->currentLayout().totalBytes, expected.totalBytes);
        EXPECT_EQ(canvas->currentLayout().remainders.size(), expected.remainders.size());
        // A small folder is still laid out at once.
        model->setFocus(id("few"));
        EXPECT_EQ(tilesOf(canvas->currentLayout()), tilesOf(inPlace(view)));
        EXPECT_FALSE(canvas->layoutPending());
    }
}

// The turn that asks for a large folder's layout (the paint at a scan's end)
// ends before the layout's worker starts, so that the paint does not share
// the cores with it; a second ask before that turn ends (another mode) starts
// one worker, for the newer inputs. The layout that lands is the one laid
// out in place.
TEST_F(MapDeferredLayoutTest, TheLayoutsWorkerStartsOnlyAfterTheTurnThatAskedForIt) {
    DiskMapView view(*model, true, 420, nullptr);
    view.resize(900, 900);
    view.show();
    drain();
    DiskMapCanvas* canvas = view.canvas();
    auto started = std::make_shared<std::atomic<int>>(0);
    canvas->setDeferredSource([&, started]() -> DiskMapCanvas::DeferredLayout {
        const auto scan = model->scan();
        if (scan->nodes[static_cast<size_t>(model->focus())].childCount < DiskMapView::kDeferredChildren) {
            return {};
        }
        diskcore::MapLayoutRequest request = view.layoutRequest();
        return {request.mode, scan, [request, started](double width, double height) {
                    ++*started;
                    return diskcore::MapLayoutEngine::layout(request, width, height);
                }};
    });
    for (const bool askedTwice : {false, true}) {
        SCOPED_TRACE(askedTwice ? "asked twice in one turn" : "asked once");
        model->setMode(MapMode::treemap);
        model->setFocus(id("few"));
        drain();
        *started = 0;
        model->setFocus(id("many"));
        EXPECT_TRUE(canvas->currentLayout().tiles.empty());
        if (askedTwice) {
            model->setMode(MapMode::sunburst);
            EXPECT_TRUE(canvas->currentLayout().tiles.empty());
        }
        EXPECT_TRUE(canvas->layoutPending());
        // Within the asking turn no worker has run the layout.
        model->waitForWorkers();
        EXPECT_EQ(started->load(), 0) << "the layout's worker started within the turn that asked for it";
        ASSERT_TRUE(waitFor([&] { return !canvas->layoutPending(); }));
        drain();
        EXPECT_EQ(started->load(), 1);
        const auto expected = inPlace(view);
        EXPECT_FALSE(expected.tiles.empty());
        EXPECT_EQ(tilesOf(canvas->currentLayout()), tilesOf(expected));
    }
}

// A layout started for the large folder and overtaken before it lands (by a
// move to another folder, a new size, or a new scan) is dropped: the map
// shows the newer inputs' layout.
TEST_F(MapDeferredLayoutTest, AnOvertakenLayoutNeverLandsOverANewerOne) {
    QTemporaryDir other;
    writeFile(other.path() + "/x/only.bin", 8 * 1024);
    writeFile(other.path() + "/y.bin", 4 * 1024);
    const std::vector<std::pair<const char*, std::function<void(DiskMapView&)>>> overtakers{
        {"another folder", [&](DiskMapView&) { model->setFocus(id("few")); }},
        {"a new size", [&](DiskMapView& view) { view.resize(700, 900); }},
        {"a second scan", [&](DiskMapView&) { scan(other.path()); }},
    };
    for (const auto& [what, overtake] : overtakers) {
        SCOPED_TRACE(what);
        scan(tree.path());
        DiskMapView view(*model, true, 420, nullptr);
        view.resize(900, 900);
        view.show();
        drain();
        model->setFocus(id("many"));
        ASSERT_TRUE(view.canvas()->currentLayout().tiles.empty());
        overtake(view);
        settle();
        view.canvas()->currentLayout();
        drain();
        ASSERT_TRUE(waitFor([&] { return !view.canvas()->layoutPending(); }));
        drain();
        const auto expected = inPlace(view);
        EXPECT_EQ(tilesOf(view.canvas()->currentLayout()), tilesOf(expected));
        EXPECT_FALSE(expected.tiles.empty());
    }
}

}  // namespace
}  // namespace zizarer
