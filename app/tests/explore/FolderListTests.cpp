// SPDX-License-Identifier: MIT
// The explore panel's folder list is lazy: a folder of many items lists its
// first rows, and more as the view reaches the last listed row, a key moves
// past it or the selection asks for a row further down; a new visible list
// (another filter) starts again from the first rows. A real scan of one
// folder of a few thousand empty files.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/explore/FolderListModel.h"
#include "pages/explore/StorageExplorePanel.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

constexpr int kFirst = FolderListModel::kFirstRows;
constexpr int kItems = 2 * kFirst + 500;

class FolderListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        for (int i = 0; i < kItems; ++i) {
            writeFile(tree.path() + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0')), 0);
        }
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), Workspace::explore, false, false, false);
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }, 20000));
        model->setMode(MapMode::folders);
        model->refreshFocus();
        ASSERT_TRUE(waitFor([&] { return model->visible().size() == kItems; }));
    }
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }

    int64_t idAt(int row) const { return model->visible()[static_cast<size_t>(row)].id; }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    bool inspectorShown = false;
    InspectorBinding binding{[this] { return inspectorShown; }, [this](bool shown) { inspectorShown = shown; }};
};

TEST_F(FolderListTest, TheModelListsTheFirstRowsThenMoreOnEachFetchAndAgainOnANewVisibleList) {
    FolderListModel rows(*model);
    // Rows listed after each fetch, up to the folder's end.
    for (int listed : {kFirst, 2 * kFirst, kItems}) {
        SCOPED_TRACE(listed);
        EXPECT_EQ(rows.rowCount(), listed);
        EXPECT_EQ(rows.canFetchMore({}), listed < kItems);
        EXPECT_EQ(rows.node(listed), nullptr);
        ASSERT_NE(rows.node(listed - 1), nullptr);
        EXPECT_EQ(rows.node(listed - 1)->id, idAt(listed - 1));
        EXPECT_EQ(rows.index(listed - 1).data(FolderListModel::NodeIdRole).toLongLong(), idAt(listed - 1));
        rows.fetchMore({});
    }

    // A new visible list (a filter matching a hundred items) lists from the
    // start again, no further than the list.
    model->setSearch("f000");
    ASSERT_TRUE(waitFor([&] { return model->visible().size() == 100; }));
    EXPECT_EQ(rows.rowCount(), 100);
    EXPECT_FALSE(rows.canFetchMore({}));
    model->setSearch("");
    ASSERT_TRUE(waitFor([&] { return model->visible().size() == kItems; }));
    EXPECT_EQ(rows.rowCount(), kFirst);
}

TEST_F(FolderListTest, ThePanelListsMoreAtTheEndByScrollOrKeyAndFollowsTheSelectionDown) {
    StorageExplorePanel panel(*model, binding);
    panel.resize(1000, 800);
    panel.show();
    settle();
    ASSERT_EQ(panel.content(), StorageExplorePanel::Content::folderList);
    QListView* list = panel.folderList();
    EXPECT_EQ(list->model()->rowCount(), kFirst);

    // The arrow down from the last listed row moves past it.
    model->setSelected(idAt(kFirst - 1));
    settle();
    EXPECT_EQ(list->currentIndex().row(), kFirst - 1);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return model->selected() == idAt(kFirst); }));
    EXPECT_EQ(list->currentIndex().row(), kFirst);
    EXPECT_GE(list->model()->rowCount(), 2 * kFirst);

    // Scrolled to the end of what is listed: the view lists the rest.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == kItems; }));

    // A new visible list starts again; a selection further down (the
    // inspector's, a search's) becomes the current row, listed through.
    model->setSearch("f000");
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == 100; }));
    model->setSearch("");
    // Listed from the start through the selected row and the one below it.
    ASSERT_TRUE(waitFor([&] { return list->model()->rowCount() == kFirst + 2; }));
    const int far = kItems - 3;
    model->setSelected(idAt(far));
    settle();
    EXPECT_EQ(list->currentIndex().row(), far);
    EXPECT_EQ(list->currentIndex().data(FolderListModel::NodeIdRole).toLongLong(), idAt(far));
}

}  // namespace
}  // namespace zizarer
