// SPDX-License-Identifier: MIT
// The History page, the saved scan detail, retention into the Trash and the
// scan comparison, over real saved scans in a temporary history folder.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/history/ScanFileIndex.h"
#include "model/StorageLabels.h"
#include "pages/common/ListPagination.h"
#include "pages/common/StorageButton.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "pages/snapshots/SavedSnapshotDetail.h"
#include "pages/snapshots/ScanComparisonView.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using Content = SavedHistoryView::Content;

class HistoryPage : public test::ModelTest {
protected:
    HistoryPage() {
        // The user's own Trash: $XDG_DATA_HOME/Trash of the test process.
        services.trash = &FreedesktopTrash::standard();
    }
    void TearDown() override { view.reset(); }

    // Saves a scan of `root` started and saved at `started` with its index.
    SavedScanSnapshot save(const std::string& root, double started, int64_t extra = 0, int files = 3) {
        test::TreeBuilder tree(root, diskcore::Date{started});
        int64_t docs = tree.folder(0, "docs");
        for (int i = 0; i < files; ++i) {
            tree.file(docs, "file" + std::to_string(i) + ".txt", 4096, 1000 + i + extra);
        }
        tree.file(0, "big.bin", 1 << 20);
        return SnapshotHistoryStore::save(*tree.build(), services.historyDirectory, diskcore::Date{started}, true);
    }
    void show() {
        view = std::make_unique<SavedHistoryView>(model());
        view->setConfirm([this](const QString& title, const QString&, const QString& action) {
            asked << title + " / " + action;
            return answer;
        });
        view->resize(1000, 900);
        view->show();
        waitLoaded();
    }
    void waitLoaded() {
        QTest::qWait(10);
        ASSERT_TRUE(test::waitUntil([&] { return !model().snapshotHistoryLoading(); }));
        settle();
    }
    // What this test moved to the Trash (the process shares one Trash).
    std::vector<std::string> trashed() {
        std::vector<std::string> names;
        for (const auto& name : everythingTrashed()) {
            if (std::find(m_before.begin(), m_before.end(), name) == m_before.end()) {
                names.push_back(name);
            }
        }
        return names;
    }
    std::vector<std::string> everythingTrashed() {
        std::vector<std::string> names;
        const auto files = std::filesystem::path(qgetenv("XDG_DATA_HOME").toStdString()) / "Trash" / "files";
        if (std::filesystem::exists(files)) {
            for (const auto& entry : std::filesystem::directory_iterator(files)) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    std::vector<std::string> m_before = everythingTrashed();
    std::unique_ptr<SavedHistoryView> view;
    QStringList asked;
    bool answer = true;
};

TEST_F(HistoryPage, EmptyStateAndItsButton) {
    show();
    EXPECT_EQ(view->content(), Content::empty);
    EXPECT_EQ(view->emptyButton()->accessibleName(), QStringLiteral("Go to Storage"));
    EXPECT_FALSE(view->refreshButton()->isVisible());
    scanTo(test::TreeBuilder("/srv/data").build());
    EXPECT_EQ(view->emptyButton()->accessibleName(), QStringLiteral("Back to scan results"));
    view->emptyButton()->click();
    EXPECT_EQ(model().workspace(), Workspace::explore);
}

TEST_F(HistoryPage, TwentyFiveScansPageByTwelveAndAChangeReturnsToTheFirstPage) {
    std::vector<SavedScanSnapshot> saved;
    for (int i = 0; i < 25; ++i) {
        saved.push_back(save("/srv/folder" + std::to_string(i), 1000 + i));
    }
    show();
    ASSERT_EQ(view->content(), Content::list);
    EXPECT_EQ(view->rowTitles().size(), 12);
    EXPECT_EQ(view->rowTitles().front(), QString::fromStdString(StorageLabels::location("/srv/folder24")))
        << "newest first";
    view->pager()->nextButton()->click();
    view->pager()->nextButton()->click();
    EXPECT_EQ(view->page(), 2);
    EXPECT_EQ(view->rowTitles().size(), 1);
    // Open the last one and move it to the Trash from its detail.
    view->clickRow(0);
    ASSERT_EQ(view->content(), Content::detail);
    ASSERT_NE(view->detail(), nullptr);
    view->detail()->trashButton()->click();
    EXPECT_EQ(asked.last(), QStringLiteral("Move this saved scan and its file index to Trash? / Move Saved Scan to Trash"));
    waitLoaded();
    EXPECT_EQ(view->content(), Content::list);
    EXPECT_EQ(model().savedSnapshots().size(), 24u);
    EXPECT_EQ(view->page(), 0);
    const auto names = trashed();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".index"); }), 1);
}

TEST_F(HistoryPage, RetentionKeepsTheLatestPerFolderAndTrashesTheRest) {
    for (int i = 0; i < 10; ++i) {
        save("/srv/photos", 2000 + i * 10);
    }
    save("/srv/music", 1000);
    save("/srv/music", 1001);
    show();
    ASSERT_EQ(model().savedSnapshots().size(), 12u);
    // Dismissed: nothing stored, nothing moved.
    answer = false;
    view->chooseRetention(14);
    EXPECT_EQ(view->retentionCount(), 0);
    EXPECT_EQ(view->retentionPicker()->currentText(), QStringLiteral("Until I review them"));
    answer = true;
    view->chooseRetention(7);
    EXPECT_EQ(asked.last(), QStringLiteral("Automatically move older saved scans to Trash? / Keep Latest 7 per Folder"));
    EXPECT_EQ(view->retentionCount(), 7);
    EXPECT_TRUE(view->retentionBusy());
    EXPECT_FALSE(view->retentionPicker()->isEnabled());
    ASSERT_TRUE(test::waitUntil([&] { return !view->retentionBusy(); }));
    waitLoaded();
    EXPECT_EQ(model().savedSnapshots().size(), 9u);
    int photos = 0;
    for (const auto& saved : model().savedSnapshots()) {
        if (saved.scan.rootPath == "/srv/photos") {
            ++photos;
            EXPECT_GE(saved.savedAt.secondsSinceReferenceDate, 2030) << "the three oldest went";
        }
    }
    EXPECT_EQ(photos, 7);
    const auto names = trashed();
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".index"); }), 3);
    EXPECT_FALSE(model().snapshotHistoryWarning());
    // "Until I review them" stores 0 at once and moves nothing.
    view->chooseRetention(0);
    EXPECT_EQ(view->retentionCount(), 0);
}

TEST_F(HistoryPage, RetentionOutsideItsRangeDoesNothing) {
    save("/srv/a", 1000);
    for (int64_t value : {0, 6, 31}) {
        defaults->set("snapshotRetentionPerRoot", value);
        bool done = false;
        model().applySnapshotRetention([&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_FALSE(model().snapshotBusy());
    }
    EXPECT_TRUE(trashed().empty());
}

TEST_F(HistoryPage, DetailShowsTheSavedSummary) {
    test::TreeBuilder tree("/srv/work", diskcore::Date{5000});
    tree.file(0, "b.txt", 4096);
    tree.file(0, "a.txt", 4096);
    tree.folder(0, "huge", 1 << 24);
    tree.scan().skipped = 1234;
    const SavedScanSnapshot saved =
        SnapshotHistoryStore::save(*tree.build(), services.historyDirectory, diskcore::Date{5000}, true);
    show();
    view->select(saved.id);
    ASSERT_EQ(view->content(), Content::detail);
    SavedSnapshotDetail* detail = view->detail();
    EXPECT_EQ(detail->contents()->rowTexts().size(), 3);
    EXPECT_TRUE(detail->contents()->rowTexts()[0].startsWith(QStringLiteral("huge|")));
    EXPECT_TRUE(detail->contents()->rowTexts()[1].startsWith(QStringLiteral("a.txt|"))) << "equal sizes by name";
    ASSERT_NE(detail->skippedLabel(), nullptr);
    EXPECT_EQ(detail->skippedLabel()->text(),
              QStringLiteral("1,234 items were skipped by this scan. Saved totals are partial."));
    EXPECT_EQ(detail->openButton() != nullptr, saved.fullTreeVersion == 1);
    model().setBusy(true, testSeam());
    EXPECT_FALSE(detail->trashButton()->isEnabled());
    model().setBusy(false, testSeam());
    detail->backButton()->click();
    EXPECT_EQ(view->content(), Content::list);
}

class Comparison : public HistoryPage {
protected:
    // The rows page `page` of the current result should show.
    static QStringList pageRows(const ScanComparisonModel& comparison, int page) {
        QStringList rows;
        const auto& changes = comparison.result().value->changes;
        for (size_t i = static_cast<size_t>(page) * 30; i < std::min<size_t>(changes.size(), (page + 1) * 30); ++i) {
            rows << QString::fromStdString(std::string(diskcore::ScanFileChange::text(changes[i].kind))) + "|" +
                        QString::fromStdString(changes[i].path) + "|" +
                        ScanComparisonView::signedSize(changes[i].logicalDelta());
        }
        return rows;
    }
};

TEST_F(Comparison, RangesPickTheLatestScanOldEnough) {
    const double later = 1'000'000;
    const auto after = save("/srv/c", later);
    const auto twoHours = save("/srv/c", later - 2 * 3600);
    save("/srv/c", later - 5 * 3600);
    const auto thirtyHours = save("/srv/c", later - 30 * 3600);
    save("/srv/cc", later - 40 * 3600);  // another folder
    save("/srv/c", later + 10);           // later scans are no candidates
    show();
    ScanComparisonView panel(model(), after);
    ScanComparisonModel& comparison = panel.comparison();
    EXPECT_EQ(comparison.candidates().size(), 3u);
    const auto& ranges = ScanComparisonModel::ranges();
    comparison.chooseRange(ranges[0]);
    EXPECT_EQ(comparison.beforeID(), twoHours.id);
    comparison.chooseRange(ranges[1]);
    EXPECT_EQ(comparison.beforeID(), thirtyHours.id);
    comparison.chooseRange(ranges[2]);
    EXPECT_EQ(comparison.beforeID(), thirtyHours.id);
    // Nothing a week older: the message outlives the run its own change
    // starts.
    comparison.chooseRange(ranges[3]);
    EXPECT_FALSE(comparison.beforeID());
    EXPECT_EQ(comparison.result().error, "No saved scan at least 1w earlier for this folder.");
    QTest::qWait(250);
    EXPECT_EQ(comparison.result().error, "No saved scan at least 1w earlier for this folder.");
    EXPECT_FALSE(comparison.result().loading);
}

TEST_F(Comparison, ComparesIndexesAndFiltersPaths) {
    const auto before = save("/srv/c", 1000, 0, 40);
    const auto after = save("/srv/c", 2000, 5, 45);
    show();
    ScanComparisonView panel(model(), after);
    panel.show();
    ScanComparisonModel& comparison = panel.comparison();
    comparison.setBeforeID(before.id);
    EXPECT_TRUE(comparison.result().loading);
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    ASSERT_TRUE(comparison.result().value);
    EXPECT_EQ(comparison.result().value->changeCount, 45);
    EXPECT_EQ(panel.totals()->text(), QStringLiteral("45 matching changes"));
    EXPECT_EQ(panel.rowTexts().size(), 30);
    EXPECT_TRUE(panel.rowTexts()[0].startsWith(QStringLiteral("added|"))) << panel.rowTexts()[0].toStdString();
    comparison.setPage(1);
    EXPECT_EQ(panel.rowTexts().size(), 15);
    // Typing starts one comparison after the pause, back on the first page.
    panel.filter()->setText(QStringLiteral("file4"));
    EXPECT_EQ(comparison.page(), 0);
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading && comparison.result().value; }));
    EXPECT_EQ(comparison.result().value->changeCount, 6);
    // Filtering the cached changes equals a fresh comparison, with a limit.
    for (auto [search, limit] : {std::pair{std::string("file4"), int64_t{100'000}}, std::pair{std::string("FILE"), int64_t{7}},
                                 std::pair{std::string(""), int64_t{3}}}) {
        const auto fresh = diskcore::ScanFileIndex::compare(before, after, services.historyDirectory, search, limit);
        const auto all = diskcore::ScanFileIndex::compareInReadingOrder(before, after, services.historyDirectory);
        const auto filtered = diskcore::ScanFileIndex::filter(all, search, limit);
        ASSERT_EQ(filtered.changes.size(), fresh.changes.size()) << search;
        for (size_t i = 0; i < fresh.changes.size(); ++i) {
            EXPECT_EQ(filtered.changes[i].path, fresh.changes[i].path);
            EXPECT_EQ(filtered.changes[i].kind, fresh.changes[i].kind);
        }
        EXPECT_EQ(filtered.changeCount, fresh.changeCount);
        EXPECT_EQ(filtered.truncated, fresh.truncated);
        EXPECT_EQ(filtered.logicalDelta, fresh.logicalDelta);
        EXPECT_EQ(filtered.allocatedDelta, fresh.allocatedDelta);
    }
    EXPECT_EQ(comparison.result().value->logicalDelta, comparison.result().value->logicalDelta);
    EXPECT_FALSE(ScanComparisonView::signedSize(0).startsWith(QLatin1Char('+')));
    EXPECT_TRUE(ScanComparisonView::signedSize(5000).startsWith(QLatin1Char('+')));
}

TEST_F(Comparison, OnlyCandidatelessScanShowsTheHint) {
    const auto only = save("/srv/c", 1000);
    show();
    ScanComparisonView panel(model(), only);
    panel.show();
    EXPECT_TRUE(panel.hint()->isVisible());
    EXPECT_FALSE(panel.picker()->isVisible());
}

TEST_F(Comparison, EachPageShowsItsOwnChangesAndANewRunShowsNone) {
    // The rows of a page are filled again on every page turn; none of an
    // earlier page may linger, and a run that clears the result clears them.
    const auto before = save("/srv/c", 1000, 0, 40);
    const auto after = save("/srv/c", 2000, 5, 20);
    show();
    ScanComparisonView panel(model(), after);
    panel.show();
    ScanComparisonModel& comparison = panel.comparison();
    comparison.setBeforeID(before.id);
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    ASSERT_TRUE(comparison.result().value);
    const auto& changes = comparison.result().value->changes;
    ASSERT_EQ(changes.size(), 40u) << "20 changed, 20 removed";
    auto expectedPage = [&](int page) { return pageRows(comparison, page); };
    const int pickerItems = panel.picker()->count();
    const int picked = panel.picker()->currentIndex();
    for (int page : {0, 1, 0, 1}) {
        comparison.setPage(page);
        EXPECT_EQ(panel.rowTexts(), expectedPage(page)) << "page " << page;
        EXPECT_EQ(panel.picker()->count(), pickerItems);
        EXPECT_EQ(panel.picker()->currentIndex(), picked);
    }
    EXPECT_EQ(panel.rowTexts().size(), 10);
    comparison.setSearch(QStringLiteral("no such path"));
    EXPECT_TRUE(panel.rowTexts().isEmpty()) << "a new run starts without rows";
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    ASSERT_TRUE(comparison.result().value);
    EXPECT_EQ(comparison.result().value->changeCount, 0);
    EXPECT_TRUE(panel.rowTexts().isEmpty());
    comparison.setSearch(QString());
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    EXPECT_EQ(panel.rowTexts(), expectedPage(0));
}

TEST_F(Comparison, RowsOnThePageFollowEveryRunLongOrShort) {
    // The rows are made while a run compares and kept inside the hidden
    // result box between runs: none may show before its result, and a short
    // page must not leave rows hidden for the long one after it.
    const auto before = save("/srv/c", 1000, 0, 40);
    const auto after = save("/srv/c", 2000, 5, 20);
    show();
    ScanComparisonView panel(model(), after);
    panel.show();
    ScanComparisonModel& comparison = panel.comparison();
    auto expectedPage = [&](int page) { return pageRows(comparison, page); };
    struct Step {
        const char* search;  // nullptr: choose the earlier scan
        int page;
        int rows;
    };
    for (const Step& step : {Step{nullptr, 0, 30}, Step{nullptr, 1, 10}, Step{"file1", 0, 11}, Step{"no such path", 0, 0},
                             Step{"", 0, 30}, Step{"file2", 0, 11}, Step{"", 1, 10}, Step{"", 0, 30}}) {
        const std::string label = std::string(step.search ? step.search : "(earlier scan)") + " page " +
                                  std::to_string(step.page);
        if (step.search) {
            comparison.setSearch(QString::fromUtf8(step.search));
        } else if (comparison.beforeID() != before.id) {
            comparison.setBeforeID(before.id);
        }
        if (comparison.result().loading) {
            EXPECT_TRUE(panel.rowTexts().isEmpty()) << label;
            QTest::qWait(20);  // the rows are made while the run waits for its pause
            if (comparison.result().loading) {
                EXPECT_TRUE(panel.rowTexts().isEmpty()) << label << ": no row before its result";
            }
            ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; })) << label;
        }
        ASSERT_TRUE(comparison.result().value) << label;
        comparison.setPage(step.page);
        EXPECT_EQ(panel.rowTexts().size(), step.rows) << label;
        EXPECT_EQ(panel.rowTexts(), expectedPage(step.page)) << label;
    }
    // A panel whose first result is shorter than a page: only its rows show,
    // none of those made ahead.
    ScanComparisonView second(model(), after);
    second.show();
    second.comparison().setSearch(QStringLiteral("file1"));
    second.comparison().setBeforeID(before.id);
    ASSERT_TRUE(test::waitUntil([&] { return !second.comparison().result().loading; }));
    ASSERT_TRUE(second.comparison().result().value);
    const QStringList rows = second.rowTexts();
    ASSERT_EQ(rows.size(), 11);
    for (const QString& row : rows) {
        EXPECT_TRUE(row.contains(QStringLiteral("|docs/file1"))) << row.toStdString();
    }
}

TEST_F(Comparison, EditsRacingTheWorkerEndOnTheLastRunsResult) {
    // Each edit cancels the run in progress and releases the result shown
    // (on the worker); a run that ends after its edit is dropped, its result
    // released there too. The last edit's result is what a fresh compare
    // gives, and a panel closed mid-run leaves nothing behind (the sanitizer
    // reports a leak or a use after free).
    const auto before = save("/srv/c", 1000, 0, 3000);
    const auto after = save("/srv/c", 2000, 5, 2500);
    show();
    auto panel = std::make_unique<ScanComparisonView>(model(), after);
    panel->show();
    ScanComparisonModel& comparison = panel->comparison();
    comparison.setBeforeID(before.id);
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    const char* searches[] = {"file1", "file2", "", "file29", "FILE3", "file"};
    for (int i = 0; i < 24; ++i) {
        comparison.setSearch(QString::fromUtf8(searches[i % 6]));
        QTest::qWait(ScanComparisonModel::kDebounceMilliseconds + (i % 4) * 3);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !comparison.result().loading; }));
    ASSERT_TRUE(comparison.result().value);
    const auto fresh =
        diskcore::ScanFileIndex::compare(before, after, services.historyDirectory, "file", ScanComparisonModel::kLimit);
    EXPECT_EQ(comparison.result().value->changeCount, fresh.changeCount);
    ASSERT_EQ(comparison.result().value->changes.size(), fresh.changes.size());
    for (size_t i = 0; i < fresh.changes.size(); ++i) {
        EXPECT_EQ(comparison.result().value->changes[i].path, fresh.changes[i].path);
    }
    EXPECT_EQ(panel->rowTexts().size(), 30);
    // Closed while a run compares, with a result to release.
    comparison.setSearch(QStringLiteral("file1"));
    QTest::qWait(ScanComparisonModel::kDebounceMilliseconds + 2);
    panel.reset();
}

// The page's confirmations (moving a saved scan to the Trash, and the
// retention picker's, through the same dialog) ask their question in the
// dialog's body, where every desktop shows it, with the explanation under
// it; Cancel is the default, and cancelling changes nothing.
TEST_F(HistoryPage, TheConfirmationsAskTheirQuestionInTheirBody) {
    save("/srv/folder", 1000);
    // The page's own confirmation, not the fixture's recorder.
    view = std::make_unique<SavedHistoryView>(model());
    view->resize(1000, 900);
    view->show();
    waitLoaded();
    ASSERT_EQ(view->content(), Content::list);
    view->clickRow(0);
    ASSERT_NE(view->detail(), nullptr);
    uitest::MessageBoxAnswer cancel(QStringLiteral("Cancel"));
    QMetaObject::invokeMethod(view->detail()->trashButton(), "click", Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return !cancel.asked.isEmpty(); }));
    EXPECT_EQ(cancel.asked, QStringLiteral("Move this saved scan and its file index to Trash?"));
    EXPECT_EQ(cancel.defaultButton, QStringLiteral("Cancel"));
    settle();
    EXPECT_EQ(model().savedSnapshots().size(), 1u);
    EXPECT_TRUE(trashed().empty());
}

// The History workspace's registered page is the saved-scan history.
TEST_F(HistoryPage, TheWorkspacePageIsTheSavedHistoryView) {
    const std::unique_ptr<QWidget> page = uitest::registeredPage(model(), Workspace::snapshots);
    EXPECT_NE(qobject_cast<SavedHistoryView*>(page.get()), nullptr);
}

}  // namespace
}  // namespace zizarer
