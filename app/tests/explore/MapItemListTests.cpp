// SPDX-License-Identifier: MIT
// The storage map's item list is lazy: a folder of many items lists its
// first rows, and more as the view reaches the last listed row or the
// selection asks for a row further down; a reset starts again from the
// first rows. The nodes here are the list's own source, not a scan.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <vector>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/map/MapItemList.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;

constexpr int kFirst = MapItemListModel::kFirstRows;

std::vector<diskcore::DiskNode> nodes(int count) {
    std::vector<diskcore::DiskNode> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        out[static_cast<size_t>(i)].id = 10 + i;
        out[static_cast<size_t>(i)].name = "item";
    }
    return out;
}

class MapItemListTest : public ::testing::Test {
protected:
    MapItemListTest() {
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
    }
    ~MapItemListTest() override { model->waitForWorkers(); }

    MapItemListModel::Source source() {
        return [this]() -> const std::vector<diskcore::DiskNode>& { return items; };
    }

    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::vector<diskcore::DiskNode> items;
};

struct ListingCase {
    int size;
    std::vector<int> listed;  // rows after the reset, then after each fetchMore
};

// Each fetch lists at least as many rows again as are listed, up to the
// source's end.
const ListingCase kListings[] = {
    {0, {0}},
    {3, {3}},
    {kFirst, {kFirst}},
    {kFirst + 1, {kFirst, kFirst + 1}},
    {5 * kFirst + 7, {kFirst, 2 * kFirst, 4 * kFirst, 5 * kFirst + 7}},
};

TEST_F(MapItemListTest, ListsTheFirstRowsThenDoublesOnEachFetch) {
    for (const ListingCase& c : kListings) {
        SCOPED_TRACE(c.size);
        items = nodes(c.size);
        MapItemListModel rows(*model, source());
        for (size_t step = 0; step < c.listed.size(); ++step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(rows.rowCount(), c.listed[step]);
            const bool more = step + 1 < c.listed.size();
            EXPECT_EQ(rows.canFetchMore({}), more);
            // Rows past the listed ones are not the view's yet.
            EXPECT_EQ(rows.node(c.listed[step]), nullptr);
            if (c.listed[step] > 0) {
                ASSERT_NE(rows.node(c.listed[step] - 1), nullptr);
                EXPECT_EQ(rows.node(c.listed[step] - 1)->id, 10 + c.listed[step] - 1);
            }
            rows.fetchMore({});
        }
        EXPECT_EQ(rows.rowCount(), c.size);
    }
}

TEST_F(MapItemListTest, FindingARowListsThroughItAndAResetStartsAgain) {
    items = nodes(5 * kFirst);
    MapItemListModel rows(*model, source());
    int inserted = 0;
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) {
                         EXPECT_EQ(first, kFirst);
                         inserted += last - first + 1;
                     });
    // Listed already: nothing changes.
    EXPECT_EQ(rows.rowOf(10 + 5), 5);
    EXPECT_EQ(rows.rowCount(), kFirst);
    // Further down: listed through the row, no further.
    const int far = 3 * kFirst + 2;
    EXPECT_EQ(rows.rowOf(10 + far), far);
    EXPECT_EQ(rows.rowCount(), far + 1);
    EXPECT_EQ(inserted, far + 1 - kFirst);
    EXPECT_EQ(rows.node(far)->id, 10 + far);
    // Not in the source.
    EXPECT_EQ(rows.rowOf(5), -1);
    EXPECT_EQ(rows.rowCount(), far + 1);

    items = nodes(10 * kFirst);
    rows.reset();
    EXPECT_EQ(rows.rowCount(), kFirst);
    items = nodes(2);
    rows.reset();
    EXPECT_EQ(rows.rowCount(), 2);
    EXPECT_FALSE(rows.canFetchMore({}));
}

TEST_F(MapItemListTest, TheViewListsMoreAtItsEndAndFollowsTheSelectionDown) {
    items = nodes(20 * kFirst);
    MapItemList list(*model, source());
    list.rows()->reset();
    list.resize(300, 200);
    list.show();
    settle();
    EXPECT_EQ(list.model()->rowCount(), kFirst);

    // Scrolled to the end of what is listed: the view asks for more.
    ASSERT_TRUE(waitFor([&] { return list.verticalScrollBar()->maximum() > 0; }));
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum());
    ASSERT_TRUE(waitFor([&] { return list.model()->rowCount() == 2 * kFirst; }));

    // A selection further down (the map's) becomes the current row (shown
    // as the last listed row, the view may list more below it).
    const int far = 7 * kFirst + 3;
    model->setSelected(10 + far);
    EXPECT_EQ(list.currentIndex().row(), far);
    EXPECT_GE(list.model()->rowCount(), far + 1);
    EXPECT_EQ(list.rows()->node(far)->id, 10 + far);
}

}  // namespace
}  // namespace zizarer
