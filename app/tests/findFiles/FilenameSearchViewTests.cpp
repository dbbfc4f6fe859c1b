// SPDX-License-Identifier: MIT
// The Find Files page over a scripted service and over the real quarryd.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "ScriptedSearchService.h"
#include "model/StorageLabels.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "pages/common/StorageButton.h"
#include "pages/findFiles/FilenameHitList.h"
#include "pages/findFiles/FilenameSearchView.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using State = FilenameSearchView::ResultState;

// Drives the Find Files page over a small fixed scan. A test first puts the reply into the state
// it shares with the scripted service, then types into the search field, waits until the search
// model is no longer busy, and reads the page's state, summary, rows and menus. The shared state
// is guarded by its mutex because the service may answer on another thread. The last test swaps in
// a page over the real helper process and checks that the process ends with the page.
class FindFilesPage : public test::ModelTest {
protected:
    void SetUp() override {
        test::TreeBuilder tree("/home/me/work");
        docs = tree.folder(0, "docs");
        report = tree.file(docs, "report.pdf", 4096, 1000);
        link = tree.folder(0, "linked");
        tree.node(link).isSymlink = true;
        // Enough files for the summary test, which names the ids 4 to 204 as hits. The root, docs,
        // report.pdf and linked come before them.
        for (int i = 0; i < 260; ++i) {
            tree.file(docs, "file" + std::to_string(i), 10);
        }
        // A scan with skipped items is what makes the page's warning show, as the first test
        // expects.
        tree.scan().skipped = 2;
        scanTo(tree.build());
        // The service gets its own reference to `shared`, so a test can still change the script
        // after the service has gone into the model.
        view = std::make_unique<FilenameSearchView>(
            model(), new FilenameSearchModel(std::make_unique<test::ScriptedService>(shared)));
        view->resize(900, 700);
        // The page has to be on show: isVisible() is false for a child of a hidden window,
        // whatever the page decided.
        view->show();
    }
    // The page goes before the fixture does, and with it before the model it was built on.
    void TearDown() override { view.reset(); }
    // Takes effect for searches made afterwards, so call it before type(). An empty `ids` still
    // sets a list, one without hits, which the page shows as no match.
    void setHits(std::vector<int64_t> ids) {
        std::lock_guard lock(shared->mutex);
        shared->reply.hits = std::vector<FilenameSearchHit>{};
        for (int64_t id : ids) {
            shared->reply.hits->push_back({id, 1});
        }
    }
    void type(const QString& text) { view->searchField()->setText(text); }
    bool waitIdle() {
        return test::waitUntil([&] { return !view->searchModel().busy(); }, 5000);
    }
    // Counts the requests that reached the service, which tells a search that ran from one the
    // page never sent.
    size_t calls() {
        std::lock_guard lock(shared->mutex);
        return shared->queries.size();
    }

    std::shared_ptr<test::ScriptedService::Shared> shared = std::make_shared<test::ScriptedService::Shared>();
    std::unique_ptr<FilenameSearchView> view;
    int64_t docs = 0, report = 0, link = 0;
};

TEST_F(FindFilesPage, SpacesShowClearAndTheStartViewWithoutSearching) {
    EXPECT_EQ(view->resultState(), State::start);
    EXPECT_FALSE(view->clearButton()->isVisible());
    type(QStringLiteral("   "));
    EXPECT_TRUE(view->clearButton()->isVisible());
    EXPECT_EQ(view->resultState(), State::start);
    // Leaves a delayed search time to start; without the wait, zero calls would prove nothing.
    QTest::qWait(250);
    EXPECT_EQ(calls(), 0u);
    view->clearButton()->click();
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_TRUE(view->skippedWarning()->isVisible()) << "whatever the query";
}

TEST_F(FindFilesPage, ScopeFollowsTheFocusedFolderOnlyWhenAsked) {
    // The focus moves to docs first, so the scope of 0, the root, shows that focus alone does not
    // narrow the search.
    model().setFocus(docs);
    EXPECT_EQ(view->key().scope, 0);
    // Builds the expected caption with the page's own path formatter, so the test does not depend
    // on how a location is written.
    auto caption = [](const std::string& path) {
        return QStringLiteral("Searching ") + QString::fromStdString(StorageLabels::location(path)) +
               QStringLiteral(" and its subfolders");
    };
    EXPECT_EQ(view->caption()->text(), caption("/home/me/work"));
    view->scopeToggle()->setChecked(true);
    EXPECT_EQ(view->key().scope, docs);
    EXPECT_EQ(view->caption()->text(), caption("/home/me/work/docs"));
    // The focus is still on docs here; switching the toggle off is enough to go back to the root.
    view->scopeToggle()->setChecked(false);
    EXPECT_EQ(view->key().scope, 0);
}

TEST_F(FindFilesPage, SummaryRowsAndTheProgressRowWhileTyping) {
    struct Case {
        std::vector<int64_t> ids;
        QString summary;
        int rows;
    };
    std::vector<int64_t> many;
    // Gives 201 ids, one more than the page lists. `exact` takes the first 200, so the two cases
    // sit on either side of the limit.
    for (int64_t i = 4; i < 205; ++i) many.push_back(i);
    std::vector<int64_t> exact(many.begin(), many.begin() + 200);
    const Case cases[] = {
        {{report}, QStringLiteral("1 match · sorted by relevance"), 1},
        {exact, QStringLiteral("200 matches · sorted by relevance"), 200},
        {many, QStringLiteral("Showing the first 200 matches · narrow your search for more"), 200},
    };
    int n = 0;
    for (const Case& c : cases) {
        setHits(c.ids);
        // The counter makes rep0, rep1 and rep2, so each case is a new query and not a repeat of
        // the last.
        type(QStringLiteral("rep") + QString::number(n++));
        // Checked before the event loop turns again: the progress row must come with the
        // keystroke, not with the reply.
        EXPECT_EQ(view->resultState(), State::progress);
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(view->resultState(), State::list);
        EXPECT_EQ(view->summary()->text(), c.summary);
        EXPECT_EQ(view->rows()->rowCount(), c.rows);
    }
    // A new character replaces the list with the progress row at once.
    type(view->searchField()->text() + QStringLiteral("x"));
    EXPECT_EQ(view->resultState(), State::progress);
    ASSERT_TRUE(waitIdle());
    setHits({});
    type(QStringLiteral("nothing"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->resultState(), State::noMatch);
}

// A cleanup that removes a hit, or the folder holding it, makes the page
// search again and list it no more.
TEST_F(FindFilesPage, WhatTheCleanupRemovedLeavesTheList) {
    // The script keeps answering with both ids throughout, so a hit that leaves the list was
    // dropped on the page's side.
    setHits({report, link});
    type(QStringLiteral("report"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(view->rows()->rowCount(), 2);
    const size_t before = calls();
    // Names the folder alone. report.pdf lies inside docs and must go with it, while linked lies
    // directly under the root and stays.
    model().setRemovedByCleanup({docs}, testSeam());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(calls(), before + 1) << "the search runs again";
    ASSERT_EQ(view->resultState(), State::list);
    ASSERT_EQ(view->rows()->rowCount(), 1);
    EXPECT_EQ(view->rows()->nodeAt(0), link);
    model().setRemovedByCleanup({docs, link}, testSeam());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(view->resultState(), State::noMatch);
}

TEST_F(FindFilesPage, TryAgainRepeatsTheSameSearch) {
    {
        std::lock_guard lock(shared->mutex);
        // While a failure is set the service throws it and never gets to the reply.
        shared->failure = "Filename search timed out. Try again.";
    }
    type(QStringLiteral("report"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(view->resultState(), State::failure);
    EXPECT_EQ(view->failureText()->text(), QStringLiteral("Filename search timed out. Try again."));
    const auto before = view->key();
    {
        std::lock_guard lock(shared->mutex);
        shared->failure.reset();
    }
    // setHits() locks the same mutex, which is not recursive, so the block above has to end before
    // this call.
    setHits({report});
    view->tryAgainButton()->click();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(calls(), 2u);
    EXPECT_EQ(view->key().query, before.query);
    EXPECT_EQ(view->key().identity, before.identity);
    // The retry value alone sets the repeated search apart from the failed one; query and identity
    // are unchanged.
    EXPECT_NE(view->key().retry, before.retry);
    EXPECT_EQ(view->resultState(), State::list);
}

TEST_F(FindFilesPage, RowActionsFollowStagingAndTheRoot) {
    // Row 0 is the scan's root, row 1 a file and row 2 a symbolic link, in the order of the reply.
    setHits({0, report, link});
    type(QStringLiteral("r"));
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(view->rows()->rowCount(), 3);
    auto actionTexts = [&](int row) {
        // The menu has no parent, so the pointer must delete it. Each call makes a new one, which
        // therefore shows the staging of that moment.
        std::unique_ptr<QMenu> menu(view->makeActionsMenu(row, nullptr));
        QStringList texts;
        for (QAction* action : menu->actions()) {
            texts << action->text() + (action->isEnabled() ? "" : " (off)");
        }
        return texts;
    };
    // The root can be inspected and revealed but not added to the cleanup.
    EXPECT_EQ(actionTexts(0), (QStringList{"Inspect in Storage", "Reveal in File Manager", "Add to Cleanup (off)"}));
    EXPECT_EQ(actionTexts(1), (QStringList{"Inspect in Storage", "Reveal in File Manager", "Add to Cleanup"}));
    model().setStaged({report}, testSeam());
    EXPECT_EQ(actionTexts(1).last(), QStringLiteral("Staged for Cleanup (off)"));
    EXPECT_EQ(view->rows()->data(view->rows()->index(2), FilenameHitListModel::SymbolRole).toString(),
              QStringLiteral("link"));
    std::unique_ptr<QMenu> menu(view->makeActionsMenu(1, nullptr));
    // Position 1 is "Reveal in File Manager", as the lists above establish.
    menu->actions().at(1)->trigger();
    ASSERT_FALSE(platform.revealed.empty());
    EXPECT_EQ(platform.revealed.back(), "/home/me/work/docs/report.pdf");
}

TEST_F(FindFilesPage, ListsHitsFromTheRealService) {
    view = std::make_unique<FilenameSearchView>(
        model(), new FilenameSearchModel(std::make_unique<SeekfoldEngine>(std::string(QUARRYD_PATH))));
    view->resize(900, 700);
    view->show();
    type(QStringLiteral("report ext:pdf"));
    // Waits for the list itself, and for longer than waitIdle() does, since the helper has to
    // start and load the scan first.
    ASSERT_TRUE(test::waitUntil([&] { return view->resultState() == State::list; }, 10000));
    ASSERT_GE(view->rows()->rowCount(), 1);
    EXPECT_EQ(view->rows()->nodeAt(0), report);
    // Leaving the page ends its model and the helper with it.
    auto* engine = dynamic_cast<SeekfoldEngine*>(&view->searchModel().service());
    ASSERT_NE(engine, nullptr);
    // Copied now because `engine` dangles once the page is reset.
    pid_t pid = engine->helperPid();
    ASSERT_GT(pid, 0);
    view.reset();
    // Signal 0 sends nothing and only asks whether the process exists. A zombie would still count
    // as existing, so this also shows that the helper was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace zizarer
