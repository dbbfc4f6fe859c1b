// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <random>

#include "diskcore/map/DiskMapLayout.h"
#include "diskcore/map/SquarifiedMap.h"
#include "support/ScanTreeBuilder.h"

namespace diskcore {
namespace {

using test::ScanTreeBuilder;

// Checks the squarified packing, the layout of each map mode, hit tests on shapes and the ranking
// of a flat file list. A typical layout test builds a scan, lets requestFor turn the children of a
// node into a request weighed by this function, and compares the tiles, remainders and total that
// MapLayoutEngine::layout returns for a canvas size. Fixed examples pin exact numbers, gaps
// included, and a property test then tries random trees for rules that hold at any size. Tiles are
// addressed by index, so the tests rely on the order of the items as well as on their geometry.
int64_t allocatedWeight(const DiskNode& node) { return node.allocatedBytes; }

// A request for the children of `focus` in `mode`, weighed by allocated bytes.
MapLayoutRequest requestFor(const ScanResult& scan, int64_t focus, MapShapeMode mode) {
    MapLayoutRequest request;
    // The request keeps a pointer, so the scan must outlive it; each test holds its scan in a
    // local variable.
    request.scan = &scan;
    request.focus = focus;
    request.mode = mode;
    request.weight = allocatedWeight;
    for (int64_t id : scan.children(focus)) {
        request.items.push_back(scan.nodes[static_cast<size_t>(id)]);
    }
    // Largest first, and equal sizes stay in child order because the sort is stable. Expectations
    // such as "tile 0 is the largest" depend on this.
    std::stable_sort(request.items.begin(), request.items.end(),
                     [](const DiskNode& a, const DiskNode& b) { return a.allocatedBytes > b.allocatedBytes; });
    return request;
}

// A root holding files of the given sizes, named f0, f1, ...
ScanResult flatScan(const std::vector<int64_t>& sizes) {
    ScanTreeBuilder tree("/r");
    for (size_t i = 0; i < sizes.size(); ++i) {
        tree.file("f" + std::to_string(i), sizes[i]);
    }
    return tree.build();
}

TEST(SquarifiedMapTest, EdgeCasesGiveNothing) {
    const MapRect area{0, 0, 200, 100};
    EXPECT_TRUE(SquarifiedMap::layout({}, area).empty());
    // Neither a zero nor a negative weight adds to the total, so there is nothing to divide the
    // area by.
    EXPECT_TRUE(SquarifiedMap::layout({0, -3}, area).empty());
    // Each weight is finite, but their sum overflows a double to infinity, and shares of that
    // would be useless.
    EXPECT_TRUE(SquarifiedMap::layout({1e308, 1e308}, area).empty());
    EXPECT_TRUE(SquarifiedMap::layout({1, 2}, {0, 0, 0, 100}).empty());
    EXPECT_TRUE(SquarifiedMap::layout({1, 2}, {0, 0, 100, 0}).empty());
}

TEST(SquarifiedMapTest, TableOfExamples) {
    struct Case {
        std::vector<double> weights;
        MapRect in;
        std::vector<MapRect> expected;
    };
    const std::vector<Case> cases = {
        {{5}, {10, 20, 30, 40}, {{10, 20, 30, 40}}},
        {{1, 1}, {0, 0, 200, 100}, {{0, 0, 100, 100}, {100, 0, 100, 100}}},
        // A square free area lays its row as a column at the left edge.
        {{1, 1}, {0, 0, 100, 100}, {{0, 0, 100, 50}, {0, 50, 100, 50}}},
        // A zero weight alone at the end gets no rectangle.
        {{1, 1, 0}, {0, 0, 200, 100}, {{0, 0, 100, 100}, {100, 0, 100, 100}}},
    };
    for (const auto& c : cases) {
        auto rects = SquarifiedMap::layout(c.weights, c.in);
        // Fatal on purpose: the loop below indexes both lists by the same i.
        ASSERT_EQ(rects.size(), c.expected.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            EXPECT_NEAR(rects[i].x, c.expected[i].x, 1e-9);
            EXPECT_NEAR(rects[i].y, c.expected[i].y, 1e-9);
            EXPECT_NEAR(rects[i].width, c.expected[i].width, 1e-9);
            EXPECT_NEAR(rects[i].height, c.expected[i].height, 1e-9);
        }
    }
}

TEST(MapLayoutTest, NoScanIsEmptyInEveryMode) {
    for (auto mode : {MapShapeMode::none, MapShapeMode::sunburst, MapShapeMode::flame, MapShapeMode::bubbles,
                      MapShapeMode::mindMap, MapShapeMode::treemap}) {
        // Only the mode and the weight are set; there is no scan and there are no items, and the
        // layout has to come back empty rather than follow the unset scan.
        MapLayoutRequest request;
        request.mode = mode;
        request.weight = allocatedWeight;
        auto layout = MapLayoutEngine::layout(request, 400, 300);
        EXPECT_TRUE(layout.tiles.empty());
        EXPECT_TRUE(layout.remainders.empty());
        EXPECT_EQ(layout.totalBytes, 0);
    }
}

TEST(MapLayoutTest, ListModesDrawNothingButKeepTheTotal) {
    auto scan = flatScan({10, 20, -5});
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::none), 400, 300);
    EXPECT_TRUE(layout.tiles.empty());
    // 10 + 20: the negative size counts as nothing instead of lowering the total.
    EXPECT_EQ(layout.totalBytes, 30);
}

TEST(MapLayoutTest, ZeroWeightsPerMode) {
    auto scan = flatScan({0, 0, 0});
    auto count = [&](MapShapeMode mode) {
        return MapLayoutEngine::layout(requestFor(scan, 0, mode), 400, 300).tiles.size();
    };
    EXPECT_EQ(count(MapShapeMode::sunburst), 0u);
    EXPECT_EQ(count(MapShapeMode::flame), 0u);
    // Bubbles and the mind map give every item its own cell or row whatever its weight, so they
    // still draw; the other modes share out space by weight and have none to give.
    EXPECT_EQ(count(MapShapeMode::bubbles), 3u);
    EXPECT_EQ(count(MapShapeMode::treemap), 0u);
    auto mind = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::mindMap), 400, 300);
    // Three items, each a branch followed by its box, so odd indexes are boxes and even ones
    // branches.
    ASSERT_EQ(mind.tiles.size(), 6u);
    EXPECT_EQ(mind.tiles[0].shape.lineWidth, 2);
    // A branch carries no label; the text belongs to the box after it.
    EXPECT_TRUE(mind.tiles[0].labelRect.isZero());
    EXPECT_NEAR(mind.tiles[1].labelRect.x, 172, 1e-9);
    // Three rows of 100 put the first centre at 50, and a box 28 high starts 14 above it, at 36.
    EXPECT_NEAR(mind.tiles[1].labelRect.y, 36, 1e-9);
    EXPECT_NEAR(mind.tiles[1].labelRect.width, 224, 1e-9);
    EXPECT_NEAR(mind.tiles[1].labelRect.height, 28, 1e-9);
    auto tree = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 400, 300);
    EXPECT_TRUE(tree.remainders.empty());
}

TEST(MapLayoutTest, SixtyOneChildrenDrawSixtySegmentsAndRows) {
    auto scan = flatScan(std::vector<int64_t>(61, 100));
    auto sun = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::sunburst), 400, 400);
    ASSERT_EQ(sun.tiles.size(), 60u);
    // Each segment keeps its share of all 61 children, so the 60 drawn stop one step short of the
    // full turn that begins at the top, at -pi/2.
    const double step = 2 * std::numbers::pi / 61;
    EXPECT_NEAR(sun.tiles.back().shape.endAngle, -std::numbers::pi / 2 + 60 * step, 1e-9);
    // 196 is half the canvas side of 400 less a margin of 4; the first ring covers a quarter to a
    // half of that radius.
    EXPECT_NEAR(sun.tiles[0].shape.innerRadius, 0.25 * 196, 1e-9);
    EXPECT_NEAR(sun.tiles[0].shape.outerRadius, 0.5 * 196, 1e-9);
    auto flame = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::flame), 6100, 400);
    ASSERT_EQ(flame.tiles.size(), 60u);
    // 6100 across 61 equal children is 100 each, so the 60th ends at 6000, less a gap of 1.
    EXPECT_NEAR(flame.tiles.back().bounds.maxX(), 6000 - 1, 1e-6);
}

TEST(MapLayoutTest, FlameRowsNeedHeight) {
    ScanTreeBuilder tree("/r");
    // A single chain of a, a/b and a/b/c, all of 100 bytes: each row holds one tile, so the number
    // of tiles is the number of rows that found room.
    tree.file("a/b/c", 100);
    auto scan = tree.build();
    auto rows = [&](double h) {
        return MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::flame), 400, h).tiles.size();
    };
    EXPECT_EQ(rows(16), 0u);
    EXPECT_EQ(rows(72), 1u);
    EXPECT_EQ(rows(400), 3u);
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::flame), 400, 400);
    EXPECT_EQ(layout.tiles[0].labelRect, (MapRect{0, 0, 400, 30}));
    EXPECT_EQ(layout.tiles[1].bounds.minY(), 101);
}

TEST(MapLayoutTest, MindMapRowsAndEdgeBoxes) {
    auto scan = flatScan(std::vector<int64_t>(20, 10));
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::mindMap), 500, 300);
    ASSERT_EQ(layout.tiles.size(), 36u);  // 18 items, branch then box
    EXPECT_EQ(layout.tiles[0].shape.kind, MapShape::Kind::branch);
    // The map draws 18 of the 20 files, so a row is 300 / 18 = 16.67 high and the first centre
    // lies at 8.33.
    EXPECT_NEAR(layout.tiles[0].shape.to.y, 0.5 * 300 / 18, 1e-9);
    // An even share of 25 among 18 rows is only 1.39, so the minimum width of 2 applies.
    EXPECT_NEAR(layout.tiles[0].shape.lineWidth, std::max(2.0, 25.0 / 18), 1e-9);
    // Rows closer than 14 to an edge keep their boxes inside the map.
    EXPECT_EQ(layout.tiles[1].shape.rect.y, 0);
    // The last centre is 291.67 and half a box more would reach 305.67, so the box is moved up to
    // end at 300.
    EXPECT_EQ(layout.tiles[35].shape.rect.maxY(), 300);
    // Tile 17 is the box of the ninth item: its centre is 8.5 rows down, at 141.67, and far enough
    // from the edges to stay centred there.
    EXPECT_NEAR(layout.tiles[17].shape.rect.y, 8.5 * 300 / 18 - 14, 1e-9);
}

TEST(MapLayoutTest, BubblesGrid) {
    auto scan = flatScan({400, 100, 100, 100, 100});
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::bubbles), 400, 100);
    ASSERT_EQ(layout.tiles.size(), 5u);
    // Five columns of 80 × 100; the largest has diameter 0.93 × 80.
    EXPECT_NEAR(layout.tiles[0].shape.rect.width, 74.4, 1e-9);
    // The area follows the weight, so the diameter follows its square root: a quarter of 400 bytes
    // gives half of 74.4.
    EXPECT_NEAR(layout.tiles[1].shape.rect.width, 37.2, 1e-9);
    // The fifth column starts at 4 × 80 = 320, and the bubble is centred within its 80.
    EXPECT_NEAR(layout.tiles[4].shape.rect.x, (80 - 37.2) / 2 + 320, 1e-9);
    EXPECT_NEAR(layout.tiles[0].labelRect.width, 74.4 * 0.7, 1e-9);
}

TEST(MapLayoutTest, TreeTreemapSplitsByHalfWeight) {
    auto two = flatScan({3, 1});
    auto layout = MapLayoutEngine::layout(requestFor(two, 0, MapShapeMode::treemap), 200, 100);
    ASSERT_EQ(layout.tiles.size(), 2u);
    // Three quarters of 200 is 150; an inset of 1 on each side leaves x 1 and width 148. The
    // second tile starts at 150 and is inset in the same way.
    EXPECT_EQ(layout.tiles[0].shape.rect, (MapRect{1, 1, 148, 98}));
    EXPECT_EQ(layout.tiles[1].shape.rect, (MapRect{151, 1, 48, 98}));
    EXPECT_EQ(layout.tiles[0].shape.cornerRadius, 9);
    EXPECT_EQ(layout.tiles[0].labelRect, (MapRect{1, 1, 148, 42}));

    auto four = flatScan({1, 1, 1, 1});
    layout = MapLayoutEngine::layout(requestFor(four, 0, MapShapeMode::treemap), 200, 100);
    ASSERT_EQ(layout.tiles.size(), 4u);
    // Two of the four equal weights make up half, so the cut falls at 100, and the insets leave 99
    // and 101 on either side of it.
    EXPECT_NEAR(layout.tiles[1].shape.rect.maxX(), 99, 1e-9);  // split after the second
    EXPECT_NEAR(layout.tiles[2].shape.rect.minX(), 101, 1e-9);
}

TEST(MapLayoutTest, NestingNeedsRoomAndNamesTheRest) {
    ScanTreeBuilder tree("/r");
    for (int i = 0; i < 12; ++i) {
        // Sizes run from 100 to 111, all different, so it is certain which files are drawn and
        // which fall into the remainder.
        tree.file("big/f" + std::to_string(i), 100 + i);
    }
    auto scan = tree.build();
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 800, 600);
    // The folder itself plus its eight largest files, 111 down to 104; the other four are summed
    // up in one remainder.
    ASSERT_EQ(layout.tiles.size(), 9u);
    EXPECT_EQ(layout.tiles[1].depth, 1);
    EXPECT_EQ(layout.tiles[1].parentBytes, layout.tiles[0].node.allocatedBytes);
    EXPECT_EQ(layout.tiles[1].node.allocatedBytes, 111);  // largest first
    ASSERT_EQ(layout.remainders.size(), 1u);
    EXPECT_EQ(layout.remainders[0].title, "Other inside");
    EXPECT_EQ(layout.remainders[0].count, 4);
    EXPECT_EQ(layout.remainders[0].bytes, 100 + 101 + 102 + 103);
    EXPECT_TRUE(layout.remainders[0].isNested);

    // An inner rectangle 109 wide shows no children.
    EXPECT_EQ(MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 111, 600).tiles.size(), 1u);
    // One point wider leaves 110 inside the inset, which is enough for children.
    EXPECT_EQ(MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 112, 600).tiles.size(), 9u);
    // Height has its own limit: 126 leaves 124 inside, too low for children however wide the tile
    // is.
    EXPECT_EQ(MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 600, 126).tiles.size(), 1u);
}

TEST(MapLayoutTest, TreeTreemapLimitsTopLevelItems) {
    std::vector<int64_t> sizes(130, 10);
    sizes.push_back(0);
    sizes.push_back(0);
    auto scan = flatScan(sizes);
    auto layout = MapLayoutEngine::layout(requestFor(scan, 0, MapShapeMode::treemap), 1200, 800);
    EXPECT_EQ(layout.tiles.size(), 120u);
    ASSERT_EQ(layout.remainders.size(), 1u);
    EXPECT_EQ(layout.remainders[0].title, "Not shown");
    // 132 items less the 120 drawn. Ten of the rest hold 10 bytes each and two hold none, so the
    // count is 12 but the bytes are 100.
    EXPECT_EQ(layout.remainders[0].count, 12);
    EXPECT_EQ(layout.remainders[0].bytes, 100);
    EXPECT_EQ(layout.totalBytes, 1300);
    // The drawn items hold 1200 of the 1300 bytes and take that share of the canvas width of 1200;
    // the remainder starts after them, inset by 2.
    EXPECT_NEAR(layout.remainders[0].rect.x, 1200 * 1200.0 / 1300 + 2, 1e-9);
}

TEST(MapLayoutTest, SizeLayoutUsesOnlyACurrentFlatList) {
    auto scan = flatScan({300, 100});
    auto request = requestFor(scan, 0, MapShapeMode::treemap);
    request.treemapBySize = true;
    request.flatFiles = request.items;
    // The totals describe more than the list holds: 500 bytes in 3 files against 400 in 2, which
    // leaves one file of 100 bytes for the remainder.
    request.flatTotal = 500;
    request.flatCount = 3;
    // A list that is not current draws nothing at all, rather than falling back to the items,
    // which are filled in here too.
    request.flatCurrent = false;
    auto stale = MapLayoutEngine::layout(request, 400, 200);
    EXPECT_TRUE(stale.tiles.empty());
    EXPECT_TRUE(stale.remainders.empty());
    request.flatCurrent = true;
    auto layout = MapLayoutEngine::layout(request, 400, 200);
    ASSERT_EQ(layout.tiles.size(), 2u);
    EXPECT_EQ(layout.totalBytes, 500);
    ASSERT_EQ(layout.remainders.size(), 1u);
    EXPECT_EQ(layout.remainders[0].count, 1);
    EXPECT_EQ(layout.remainders[0].bytes, 100);
    // Sized by file, a tile gives its whole area to the label; no strip is kept for nested
    // children.
    EXPECT_EQ(layout.tiles[0].labelRect, layout.tiles[0].shape.rect);
}

// Random trees in every mode: shapes lie inside the canvas, tiles that tile
// do not overlap, and areas follow the weights.
TEST(MapLayoutPropertyTest, TilesStayInsideDoNotOverlapAndFollowWeights) {
    // A fixed seed gives the same trees on every run, so a failure can be repeated.
    std::mt19937 random(15);
    for (int round = 0; round < 40; ++round) {
        ScanTreeBuilder tree("/r");
        const int files = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < files; ++i) {
            std::string path;
            const int depth = static_cast<int>(random() % 4);
            for (int d = 0; d < depth; ++d) {
                // Only five folder names per level, so that files share folders. Folders start
                // with d and files with f plus a unique number, so no path is both.
                path += "d" + std::to_string(random() % 5) + "/";
            }
            tree.file(path + "f" + std::to_string(i), static_cast<int64_t>(random() % 100000));
        }
        auto scan = tree.build();
        const double w = 200 + random() % 1400, h = 200 + random() % 900;
        for (auto mode : {MapShapeMode::sunburst, MapShapeMode::flame, MapShapeMode::bubbles, MapShapeMode::mindMap,
                          MapShapeMode::treemap}) {
            for (bool bySize : {false, true}) {
                // The flat list only matters to the treemap; the other modes run once.
                if (bySize && mode != MapShapeMode::treemap) {
                    continue;
                }
                auto request = requestFor(scan, 0, mode);
                if (bySize) {
                    request.treemapBySize = true;
                    request.flatCurrent = true;
                    for (const auto& node : scan.nodes) {
                        if (!node.isDirectory) {
                            request.flatFiles.push_back(node);
                            // Total and count take in every file before the list is cut to 240, as
                            // the layout derives its remainder from the difference.
                            request.flatTotal += node.allocatedBytes;
                            request.flatCount += 1;
                        }
                    }
                    std::stable_sort(request.flatFiles.begin(), request.flatFiles.end(),
                                     [](const auto& a, const auto& b) { return a.allocatedBytes > b.allocatedBytes; });
                    if (request.flatFiles.size() > 240) {
                        request.flatFiles.resize(240);
                    }
                }
                auto layout = MapLayoutEngine::layout(request, w, h);
                const double eps = 1e-6;
                for (const auto& t : layout.tiles) {
                    if (t.shape.kind == MapShape::Kind::branch) {
                        continue;  // a stroke may overhang by half its width at the first and last rows
                    }
                    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(mode) << " size " << bySize);
                    EXPECT_GE(t.bounds.minX(), -eps);
                    EXPECT_GE(t.bounds.minY(), -eps);
                    EXPECT_LE(t.bounds.maxX(), w + eps);
                    EXPECT_LE(t.bounds.maxY(), h + eps);
                }
                // Tiling modes: no two tiles of one level overlap.
                const bool tiles = mode == MapShapeMode::treemap || mode == MapShapeMode::flame ||
                                   mode == MapShapeMode::bubbles;
                if (tiles) {
                    for (size_t i = 0; i < layout.tiles.size(); ++i) {
                        for (size_t j = i + 1; j < layout.tiles.size(); ++j) {
                            const auto& a = layout.tiles[i];
                            const auto& b = layout.tiles[j];
                            // In a treemap children lie inside their parent, so only tiles of
                            // equal depth may not overlap. Flame rows are told apart by their top
                            // edge, and bubbles all share one level.
                            const bool sameLevel = mode == MapShapeMode::treemap ? a.depth == b.depth
                                                   : mode == MapShapeMode::flame ? a.bounds.minY() == b.bounds.minY()
                                                                                 : true;
                            if (!sameLevel) {
                                continue;
                            }
                            const double ox = std::min(a.bounds.maxX(), b.bounds.maxX()) -
                                              std::max(a.bounds.minX(), b.bounds.minX());
                            const double oy = std::min(a.bounds.maxY(), b.bounds.maxY()) -
                                              std::max(a.bounds.minY(), b.bounds.minY());
                            // Two tiles overlap only if both extents are positive; neighbours that
                            // share an edge have an extent of 0, and eps absorbs rounding.
                            EXPECT_FALSE(ox > eps && oy > eps)
                                << "mode " << static_cast<int>(mode) << " tiles " << i << " and " << j;
                        }
                    }
                }
                // Areas: the top-level treemap tiles (outline plus the 1-point
                // inset) and the sunburst's inner ring follow the weights.
                double areaPerWeight = 0;
                for (const auto& t : layout.tiles) {
                    double area = 0;
                    if (mode == MapShapeMode::treemap && t.depth == 0) {
                        // Undoes the inset of 1 on each side, as in 148 × 98 back to 150 × 100;
                        // without this small tiles would seem too small for their weight.
                        area = (t.shape.rect.width + 2) * (t.shape.rect.height + 2);
                        // With a side of 0 the sum above would claim a width of 2 whatever the
                        // weight, so such a tile says nothing about proportions.
                        if (t.shape.rect.width == 0 || t.shape.rect.height == 0) {
                            continue;
                        }
                    } else if (mode == MapShapeMode::sunburst && t.shape.innerRadius < 0.3 * (std::min(w, h) / 2)) {
                        area = t.shape.area();
                    } else {
                        continue;
                    }
                    const double ratio = area / static_cast<double>(t.node.allocatedBytes);
                    // The first tile that qualifies sets the scale; the others are compared with
                    // it as a quotient, which makes the tolerance relative.
                    if (areaPerWeight == 0) {
                        areaPerWeight = ratio;
                    }
                    EXPECT_NEAR(ratio / areaPerWeight, 1.0, 1e-6);
                }
            }
        }
    }
}

TEST(MapShapeTest, HitTestsFollowTheOutline) {
    MapShape rounded;
    rounded.rect = {0, 0, 100, 50};
    rounded.cornerRadius = 10;
    EXPECT_TRUE(rounded.contains({50, 25}));
    // The corner's circle has its centre at (10, 10); this point is about 13.4 away, beyond the
    // radius of 10, although it lies within the rectangle.
    EXPECT_FALSE(rounded.contains({0.5, 0.5}));  // cut corner
    EXPECT_FALSE(rounded.contains({101, 25}));
    MapShape sector;
    sector.kind = MapShape::Kind::sector;
    sector.centre = {100, 100};
    sector.innerRadius = 20;
    sector.outerRadius = 40;
    // With y growing downwards, -pi/2 points up and 0 points right. The point (120, 75) is about
    // 32 from the centre, between the radii of 20 and 40; (80, 75) is equally far but at the wrong
    // angle.
    sector.startAngle = -std::numbers::pi / 2;
    sector.endAngle = 0;
    EXPECT_TRUE(sector.contains({120, 75}));   // upper right quadrant
    EXPECT_FALSE(sector.contains({80, 75}));   // upper left
    EXPECT_FALSE(sector.contains({105, 95}));  // the empty middle
    // The box fits this quarter only, not the full circle, which would be 80 wide.
    EXPECT_EQ(sector.bounds(), (MapRect{100, 60, 40, 40}));
    MapShape branch;
    branch.kind = MapShape::Kind::branch;
    branch.from = {0, 0};
    branch.control1 = {10, 0};
    branch.control2 = {20, 0};
    branch.to = {30, 0};
    // All four points lie on one line, so the curve is straight and reaches 2 to either side: 1.5
    // hits and 3 misses.
    branch.lineWidth = 4;
    EXPECT_TRUE(branch.contains({15, 1.5}));
    EXPECT_FALSE(branch.contains({15, 3}));
}

}  // namespace
}  // namespace diskcore

#include "diskcore/map/FlatFileRanking.h"

namespace diskcore {
namespace {

TEST(FlatFileRankingTest, CountsLinksAsFilesAndKeepsTheLargest) {
    test::ScanTreeBuilder tree("/r");
    tree.file("a/one", 10);
    tree.file("a/two", -5);
    tree.file("a/three", 30);
    tree.symlink("a/link");
    for (int i = 0; i < 300; ++i) {
        tree.file("b/f" + std::to_string(i), i);
    }
    auto scan = tree.build();
    // The fourth argument switches the total from bytes to entries, so it equals the count: three
    // files and the link.
    auto entries = FlatFileRanking::collect(scan, tree.id("a"), true, true, 240, {});
    EXPECT_EQ(entries.total, 4);
    EXPECT_EQ(entries.count, 4);
    auto bytes = FlatFileRanking::collect(scan, tree.id("a"), true, false, 240, {});
    EXPECT_EQ(bytes.total, 40);  // the negative size adds nothing
    EXPECT_EQ(bytes.count, 4);
    ASSERT_EQ(bytes.files.size(), 4u);
    EXPECT_EQ(bytes.files[0].allocatedBytes, 30);
    auto many = FlatFileRanking::collect(scan, tree.id("b"), true, false, 240, {});
    EXPECT_EQ(many.files.size(), 240u);
    // The count covers all 300 files although the list is cut to 240; the cut drops the smallest,
    // so 299 comes first.
    EXPECT_EQ(many.count, 300);
    EXPECT_EQ(many.files[0].allocatedBytes, 299);
    // An id beyond the scan's nodes gives an empty list, not an error.
    EXPECT_TRUE(FlatFileRanking::collect(scan, 9999, true, false, 240, {}).files.empty());
}

}  // namespace
}  // namespace diskcore
