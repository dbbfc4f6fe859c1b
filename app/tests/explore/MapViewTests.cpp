// SPDX-License-Identifier: MIT
// The storage map offscreen on a real scan of a small tree: the menu and
// staging rules (root, staged item, busy model, symbolic link), hover and
// hit tests, the layout cache, the "m" key, and every mode painting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/DiskMapView.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/map/FileTypeTable.h"
#include "pages/map/MapTexts.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

// Builds a small real tree on disk, scans it with a real ExplorerModel on a HeadlessPlatform and
// leaves the model on the treemap with its visible items loaded. The tests drive that model
// directly, or put a DiskMapView over it and read the canvas's layout, hover state and painting.
// Scanning, staging and file lists finish asynchronously, so a test waits for a condition before
// it reads a result. Views are locals of a test body and so are gone before TearDown destroys the
// model they refer to.
class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        for (int i = 0; i < 6; ++i) {
            // The sizes run from 4 * 64 KiB = 262144 bytes for f0.bin to 9 * 64 KiB = 589824 for
            // f5.bin. "big" thus outweighs everything else in the tree and gets a tile large
            // enough to nest its files.
            writeFile(tree.path() + QStringLiteral("/big/f%1.bin").arg(i), (i + 4) * 64 * 1024);
        }
        writeFile(tree.path() + "/small/c.txt", 9000);
        writeFile(tree.path() + "/notes.txt", 20000);
        // The link points at a folder that is scanned anyway. Were it followed, the six files of
        // "big" would count twice, which the file counts further down would show.
        ASSERT_TRUE(QFile::link(tree.path() + "/big", tree.path() + "/link"));
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), Workspace::explore, false, false, false);
        // Both halves matter: the helpers read nodes from a scan that must exist, and a busy model
        // disables the staging entries the tests look at.
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
        model->setMode(MapMode::treemap);
        model->refreshFocus();
        // The four are "big", "small", "notes.txt" and "link". The mind map test counts on exactly
        // these.
        ASSERT_TRUE(waitFor([&] { return model->visible().size() == 4; }));
    }
    void TearDown() override {
        // Jobs may still be using the model, so they finish before it is destroyed. The temporary
        // folder and the platform are members and outlive both steps.
        model->waitForWorkers();
        model.reset();
    }

    // Takes the first node with this name, so a name must be unique in the tree. The reference
    // points into the current scan. An unknown name throws, which GoogleTest reports as a failure
    // of the test.
    const diskcore::DiskNode& node(const std::string& name) const {
        for (const auto& n : model->scan()->nodes) {
            if (n.name == name) {
                return n;
            }
        }
        throw std::out_of_range(name);
    }
    static std::vector<std::string> titles(const std::vector<MapMenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) {
            out.push_back(e.title);
        }
        return out;
    }
    // Relies on the staging action being the last entry of each menu, and on a list that is not
    // empty. The reference points into the list, so a temporary list has to be used up within the
    // same expression, as the busy loop does.
    static const MapMenuEntry& stageEntry(const std::vector<MapMenuEntry>& entries) { return entries.back(); }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

TEST_F(MapViewTest, MenuRulesForRootStagedBusyAndLink) {
    const auto& root = model->scan()->nodes[0];
    auto entries = MapTexts::menuEntries(*model, root);
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Inspect", "Open Folder", "Show in Files", "", "Add to Cleanup"}));
    EXPECT_FALSE(stageEntry(entries).enabled) << "the scan root cannot be staged";

    const auto& link = node("link");
    entries = MapTexts::menuEntries(*model, link);
    EXPECT_EQ(titles(entries), (std::vector<std::string>{"Inspect", "Show in Files", "", "Add to Cleanup"}))
        << "a link to a folder is not opened as one";
    EXPECT_TRUE(stageEntry(entries).enabled);

    // The id is kept because stage(), staged() and setSelected() work with ids, not with nodes.
    const int64_t notes = node("notes.txt").id;
    model->stage(notes);
    // Waiting for the model to be idle again matters here: a busy model disables the entry too,
    // and the check below would then pass for the wrong reason.
    ASSERT_TRUE(waitFor([&] { return model->staged().count(notes) == 1 && !model->busy(); }));
    entries = MapTexts::menuEntries(*model, node("notes.txt"));
    EXPECT_EQ(stageEntry(entries).title, "Added to Cleanup");
    EXPECT_FALSE(stageEntry(entries).enabled);

    // "notes.txt" is left out of the loop because it is staged and disabled already. The other
    // three are not staged, so the busy flag is what turns them off.
    model->setBusy(true, testSeam());
    for (const char* name : {"big", "small", "link"}) {
        EXPECT_FALSE(stageEntry(MapTexts::menuEntries(*model, node(name))).enabled) << name;
    }
    model->setBusy(false, testSeam());
}

TEST_F(MapViewTest, StagingButtonRulesAndTheMKey) {
    // The text field and the map share one window so that the keyboard focus can move between
    // them. Both are children of the window, which deletes them.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    auto* view = new DiskMapView(*model, true, 260, &window);
    column->addWidget(view);
    window.resize(900, 800);
    window.show();
    settle();

    auto state = MapTexts::stagingState(*model);
    EXPECT_EQ(state.title, "Add to Cleanup");
    EXPECT_FALSE(state.enabled) << "nothing selected";

    const int64_t big = node("big").id;
    model->setSelected(big);
    view->canvas()->setFocus();
    // Showing a window and taking the focus go through events, so the key is sent only once the
    // canvas reports the focus.
    ASSERT_TRUE(waitFor([&] { return view->canvas()->hasFocus(); }, 2000));
    QTest::keyClick(view->canvas(), Qt::Key_M);
    ASSERT_TRUE(waitFor([&] { return model->staged().count(big) == 1 && !model->busy(); }));
    state = MapTexts::stagingState(*model);
    EXPECT_EQ(state.title, "Remove from Cleanup");
    EXPECT_TRUE(state.enabled);

    // An item inside the staged folder is covered by it.
    model->setSelected(node("f1.bin").id);
    // Only "big" was staged. The state of f1.bin comes from its folder, so the button is disabled
    // and the help text points to the folder as the item to remove.
    state = MapTexts::stagingState(*model);
    EXPECT_EQ(state.title, "In Cleanup with containing folder");
    EXPECT_FALSE(state.enabled);
    EXPECT_EQ(state.help, "Remove the containing folder from Cleanup first.");
    EXPECT_EQ(MapTexts::itemStatus(*model, node("f1.bin")), "Other · In Cleanup with containing folder");
    // The staged folder itself reads "In Cleanup", which keeps an item's own staging apart from
    // staging inherited from a folder.
    EXPECT_EQ(MapTexts::itemStatus(*model, node("big")), "Other · In Cleanup");

    // "m" typed into a text field never stages.
    model->setSelected(big);
    // "big" is selected and staged at this point, so a key that leaked from the field to the map
    // would unstage it. The count of 1 and the "m" in the field show together that the field took
    // the key.
    field->setFocus();
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }, 2000));
    QTest::keyClick(field, Qt::Key_M);
    settle();
    EXPECT_EQ(model->staged().count(big), 1u);
    EXPECT_EQ(field->text(), QStringLiteral("m"));
    // With the map focused it unstages again.
    view->canvas()->setFocus();
    ASSERT_TRUE(waitFor([&] { return view->canvas()->hasFocus(); }, 2000));
    QTest::keyClick(view->canvas(), Qt::Key_M);
    EXPECT_TRUE(waitFor([&] { return model->staged().count(big) == 0; }));

    model->setSelected(node("notes.txt").id);
    // The selected "notes.txt" is neither staged nor inside a staged folder, which leaves the busy
    // flag as the reason for the disabled button.
    model->setBusy(true, testSeam());
    EXPECT_FALSE(MapTexts::stagingState(*model).enabled);
    model->setBusy(false, testSeam());
}

TEST_F(MapViewTest, HoverHitsTheTopmostTileAndCachesTheLayout) {
    DiskMapView view(*model, true, 420, nullptr);
    view.resize(900, 900);
    view.show();
    settle();
    DiskMapCanvas* canvas = view.canvas();
    // A reference into the canvas's cached layout, and `nested` below points into it too. Both are
    // used only while the generation stays the same, that is, before the mode changes.
    const auto& layout = canvas->currentLayout();
    ASSERT_FALSE(layout.tiles.empty());
    const uint64_t generation = canvas->layoutGeneration();

    // A nested child lies above its folder: hover and the menu pick the child.
    const diskcore::DiskMapTile* nested = nullptr;
    for (const auto& tile : layout.tiles) {
        // Depth 1 is a tile drawn inside another tile. Its centre is also inside the folder's
        // bounds, so the hit test has to choose between the two.
        if (tile.depth == 1) {
            nested = &tile;
            break;
        }
    }
    ASSERT_NE(nested, nullptr) << "the big folder nests its files";
    const QPointF inside(nested->bounds.x + nested->bounds.width / 2, nested->bounds.y + nested->bounds.height / 2);
    // hoverAt() returns whether the hovered item changed: true on entering the tile, false one
    // pixel further on, true again when std::nullopt clears it.
    EXPECT_TRUE(canvas->hoverAt(inside));
    EXPECT_EQ(canvas->hoveredID(), nested->node.id);
    EXPECT_FALSE(canvas->hoverAt(inside + QPointF(1, 1))) << "moving within one tile changes nothing";
    // The menu is created without a parent, so the caller owns it and the unique_ptr frees it.
    std::unique_ptr<QMenu> menu(canvas->menuAt(inside, nullptr));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Inspect"));
    menu->actions().first()->trigger();
    EXPECT_EQ(model->selected(), nested->node.id);
    EXPECT_TRUE(canvas->hoverAt(std::nullopt));
    EXPECT_FALSE(canvas->hoveredID());
    // A point outside the canvas hits no tile, and then there is no menu at all rather than an
    // empty one.
    EXPECT_EQ(canvas->menuAt(QPointF(-5, -5), nullptr), nullptr);

    // Selection repaints without laying out again; a mode change lays out.
    model->setSelected(node("notes.txt").id);
    // Asking for the layout would rebuild it if the selection had made it stale, so an unchanged
    // generation proves that the cached one was kept.
    canvas->currentLayout();
    EXPECT_EQ(canvas->layoutGeneration(), generation);
    model->setMode(MapMode::sunburst);
    EXPECT_GT(canvas->layoutGeneration(), generation);
}

// A change of hover repaints only what it changed, and that leaves the same
// picture as a full repaint: the old highlight and card are gone, the new
// ones drawn, in every drawn mode.
TEST_F(MapViewTest, HoverRepaintsOnlyTheChangedRegionToTheFullPicture) {
    DiskMapView view(*model, true, 420, nullptr);
    view.resize(900, 900);
    view.show();
    for (MapMode mode : {MapMode::sunburst, MapMode::flame, MapMode::bubbles, MapMode::mindMap, MapMode::treemap}) {
        model->setMode(mode);
        settle();
        DiskMapCanvas* canvas = view.canvas();
        const auto& layout = canvas->currentLayout();
        ASSERT_GE(layout.tiles.size(), 2u) << rawValue(mode);
        // The middle of a sector's bounds need not lie on the sector. For a full ring with angles
        // 0 to 2π and radii 50 and 100 it is the hole in the middle, while the mean angle π and
        // mean radius 75 give a point 75 to the left of the centre, on the ring itself.
        const auto centre = [](const diskcore::DiskMapTile& tile) {
            const auto& sh = tile.shape;
            if (sh.kind == diskcore::MapShape::Kind::sector) {
                const double a = 0.5 * (sh.startAngle + sh.endAngle), r = 0.5 * (sh.innerRadius + sh.outerRadius);
                return QPointF(sh.centre.x + r * std::cos(a), sh.centre.y + r * std::sin(a));
            }
            return QPointF(tile.bounds.x + tile.bounds.width / 2, tile.bounds.y + tile.bounds.height / 2);
        };
        const QPointF first = centre(layout.tiles.front()), last = centre(layout.tiles.back());
        QImage incremental(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        incremental.fill(Qt::transparent);
        // The first hover is painted in full and serves as the old picture, with a highlight and
        // card that the partial repaint must remove.
        ASSERT_TRUE(canvas->hoverAt(first)) << rawValue(mode);
        {
            QPainter painter(&incremental);
            canvas->render(painter);
        }
        ASSERT_TRUE(canvas->hoverAt(last)) << rawValue(mode);
        // Read after the second hoverAt(), because the region has to cover what the first hover
        // drew as well as what the second one adds.
        const QRegion dirty = canvas->hoverDirtyRegion();
        // Without this check a region covering the whole canvas would pass the comparison below
        // and prove nothing about partial repaints.
        EXPECT_LT(dirty.boundingRect().width() * dirty.boundingRect().height(),
                  canvas->width() * canvas->height())
            << rawValue(mode);
        {
            QPainter painter(&incremental);
            painter.setClipRegion(dirty);
            // Source mode replaces pixels. Painting transparent with SourceOver would leave the
            // old highlight standing, so the region is cleared first and the mode switched back
            // before the canvas draws.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(incremental.rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            canvas->render(painter, dirty);
        }
        QImage full(canvas->size(), QImage::Format_ARGB32_Premultiplied);
        full.fill(Qt::transparent);
        {
            // Same hover state, but drawn from a blank image without a clip. Any leftover of the
            // first hover or any missing piece of the second makes the two images differ.
            QPainter painter(&full);
            canvas->render(painter);
        }
        EXPECT_EQ(incremental, full) << rawValue(mode);
        // Clears the hover so that the next mode starts with no item hovered. Otherwise its first
        // hoverAt() could meet the same item and return false.
        canvas->hoverAt(std::nullopt);
    }
}

TEST_F(MapViewTest, SizeLayoutLoadsTheFilesBelowTheFocus) {
    DiskMapView view(*model, true, 420, nullptr);
    view.resize(900, 900);
    view.show();
    settle();
    view.setTreemapLayout("size");
    // An idle view whose list is still empty would satisfy the first half alone, so the list must
    // be filled as well.
    ASSERT_TRUE(waitFor([&] { return !view.flatLoading() && !view.currentFlatFiles().empty(); }));
    // Six files in "big", one in "small", "notes.txt" and the link make 9. Following the link
    // would give 15.
    EXPECT_EQ(view.currentFlatFiles().size(), 9u) << "the link is one file and is not followed";
    const auto& layout = view.canvas()->currentLayout();
    EXPECT_EQ(layout.tiles.size(), 8u) << "the empty link has no area";
    EXPECT_TRUE(layout.remainders.empty());
    // Another focus hides the old list at once.
    model->setFocus(node("big").id);
    // Checked without waiting: the old list belongs to the previous focus and must not show while
    // the new one loads.
    EXPECT_TRUE(view.currentFlatFiles().empty());
    ASSERT_TRUE(waitFor([&] { return !view.flatLoading() && view.currentFlatFiles().size() == 6; }));
    view.setTreemapLayout("tree");
    EXPECT_TRUE(view.currentFlatFiles().empty());
}

TEST_F(MapViewTest, EveryModePaints) {
    DiskMapView view(*model, false, 260, nullptr);
    view.resize(900, 900);
    view.show();
    for (MapMode mode : allMapModes) {
        model->setMode(mode);
        model->refreshFocus();
        // The histogram is computed in the background, so its value is read below only after
        // loading has ended.
        ASSERT_TRUE(waitFor([&] { return !model->feature<FileAgeModel>().histogram().loading; })) << rawValue(mode);
        settle();
        const QImage image = view.grab().toImage();
        EXPECT_FALSE(image.isNull()) << rawValue(mode);
        // These modes are laid out by the canvas. In the others, such as types and age, the canvas
        // must hold no tiles, which the comparison below checks in both directions.
        const bool drawn = mode == MapMode::sunburst || mode == MapMode::flame || mode == MapMode::bubbles ||
                           mode == MapMode::mindMap || mode == MapMode::treemap;
        EXPECT_EQ(!view.canvas()->currentLayout().tiles.empty(), drawn) << rawValue(mode);
        if (mode == MapMode::age) {
            ASSERT_TRUE(model->feature<FileAgeModel>().histogram().value);
            EXPECT_EQ(model->feature<FileAgeModel>().histogram().value->buckets.size(), 27u);
            EXPECT_EQ(model->feature<FileAgeModel>().histogram().value->totalFiles, 9);  // the link counts as a file
        }
    }
}

TEST_F(MapViewTest, MindMapBoxesShowTheirNames) {
    DiskMapView view(*model, false, 260, nullptr);
    view.resize(900, 900);
    view.show();
    model->setMode(MapMode::mindMap);
    model->refreshFocus();
    settle();
    DiskMapCanvas* canvas = view.canvas();
    const auto& layout = canvas->currentLayout();
    ASSERT_EQ(layout.tiles.size(), 8u);  // four items, branch then box
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from black means that bright pixels counted below come from the canvas and not from
    // the background.
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas->render(painter);
    painter.end();
    // Every box carries its name in white over its dark fill.
    for (size_t i = 1; i < layout.tiles.size(); i += 2) {
        const auto& box = layout.tiles[i].labelRect;
        // The inset keeps pixels drawn along the box's edge out of the count. A box of 100 by 30
        // leaves an area of 86 by 20.
        const QRect area = QRectF(box.x, box.y, box.width, box.height).adjusted(7, 5, -7, -5).toRect();
        int white = 0;
        // QRect::bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive comparisons.
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        }
        EXPECT_GT(white, 10) << layout.tiles[i].node.name;
    }
}

TEST(MapTextsTest, LabelRoom) {
    struct Case {
        double width;
        double height;
        bool fits;
    };
    // The limits are 56 by 28 and both are inclusive. 55 by 40 fails on width alone and 56 by 27.5
    // on height alone.
    for (const Case& c : {Case{56, 29, true}, Case{56, 28, true}, Case{55, 40, false}, Case{56, 27.5, false},
                          Case{0, 0, false}, Case{387, 28, true}}) {
        EXPECT_EQ(MapTexts::hasLabelRoom({0, 0, c.width, c.height}), c.fits) << c.width << " x " << c.height;
    }
}

TEST(MapTextsTest, AccessibleNameAndCaptions) {
    EXPECT_EQ(MapTexts::accessibleName(MapMode::sunburst, 12),
              "Sunburst of 12 items. Select items using the list below.");
    EXPECT_EQ(MapTexts::caption(MapMode::types, false),
              "Area shows size in this folder. Select to inspect; double-click a folder tile or list item to explore it.");
    EXPECT_NE(MapTexts::caption(MapMode::treemap, true), MapTexts::caption(MapMode::treemap, false));
}

TEST(MapTextsTest, ShareLabels) {
    struct Case {
        int64_t value;
        double total;
        const char* text;
    };
    // A total of zero gives "0%" without a division. 5 of 10000 is 0.05%, which would round
    // misleadingly and becomes "<0.1%", while 10 of 10000 is exactly 0.1%. Shares above the total
    // are not capped.
    for (const Case& c : {Case{5, 0, "0%"}, Case{0, 100, "0.0%"}, Case{5, 10000, "<0.1%"}, Case{10, 10000, "0.1%"},
                          Case{25, 100, "25.0%"}, Case{300, 100, "300.0%"}}) {
        EXPECT_EQ(MapTexts::shareLabel(c.value, c.total), c.text) << c.value << " of " << c.total;
    }
}

TEST(MapTextsTest, AgeLabelsAndBars) {
    diskcore::FileAgeHistogram histogram;
    // A fixed offset of zero keeps the bucket limits on the first of the month whatever time zone
    // the test machine uses.
    histogram.calendar = diskcore::AgeCalendar::fixedOffset(0);
    histogram.granularity = diskcore::FileAgeGranularity::quarterly;
    diskcore::FileAgeBucket quarter;
    quarter.start = diskcore::Date::fromUnix(1735689600);  // 1 January 2025
    quarter.end = diskcore::Date::fromUnix(1743465600);    // 1 April 2025
    // The end of a bucket is exclusive: it is 1 April, yet the label stops at March.
    EXPECT_EQ(FileAgeHistogramView::bucketLabel(histogram, quarter), QStringLiteral("Jan 2025 – Mar 2025"));
    histogram.granularity = diskcore::FileAgeGranularity::yearly;
    EXPECT_EQ(FileAgeHistogramView::bucketLabel(histogram, quarter), QStringLiteral("2025"));
    diskcore::FileAgeBucket special;
    // No dates are set here; the label follows from the id alone.
    special.id = 26;
    EXPECT_EQ(FileAgeHistogramView::bucketLabel(histogram, special), QStringLiteral("Future modification date"));
    // The input is in seconds: 1062720 / 86400 = 12.3 days.
    EXPECT_EQ(FileAgeHistogramView::percentileText(1062720), QStringLiteral("12.3 days"));
    EXPECT_EQ(FileAgeHistogramView::countText(1), QStringLiteral("1 file"));
    EXPECT_EQ(FileAgeHistogramView::countText(0), QStringLiteral("0 files"));
    special.count = 0;
    EXPECT_FALSE(FileAgeHistogramView::isVisible(special));
    // The bar is the value's share of the largest value times the full width: 1 of 10 million at
    // 300 gives 30. A value of zero still gets a bar of 2.
    EXPECT_EQ(FileTypeTable::barWidth(10'000'000, 10'000'000, 300), 300);
    EXPECT_EQ(FileTypeTable::barWidth(1'000'000, 10'000'000, 300), 30);
    EXPECT_EQ(FileTypeTable::barWidth(0, 10'000'000, 300), 2);
}

}  // namespace
}  // namespace zizarer
