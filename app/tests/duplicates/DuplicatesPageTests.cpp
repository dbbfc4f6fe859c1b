// SPDX-License-Identifier: MIT
// The Duplicates page and its group inspector offscreen, driven through the
// model's duplicate state.
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <memory>
#include <mutex>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "pages/common/StorageButton.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

// Drives the duplicates page offscreen by writing search states into the model and reading back
// the widgets. The fixture scans one small tree, prepares three duplicate groups and builds the
// page with callbacks that record what it asks for. A test usually calls makePage, then publish,
// then presses buttons and compares the recorded id lists. No real search runs here: the find
// callback just counts, and the workspace test swaps in a stub engine. The three dates lie 86400
// seconds apart, so oldest and newest are unambiguous for the photos.
constexpr double kMonday = 800'000'000, kTuesday = kMonday + 86400, kWednesday = kTuesday + 86400;

class DuplicatesPageTest : public ModelTest {
protected:
    // Builds the tree, scans it and prepares the groups, but publishes nothing, so a test starts
    // from an unchecked model. The workspace test calls this a second time after dropping the
    // model, so it has to assign its members afresh and not append to them.
    void SetUp() override {
        TreeBuilder tree("/data");
        const int64_t photos = tree.folder(0, "photos");
        mon = tree.file(photos, "monday.jpg", 8192, 5000, diskcore::Date{kMonday});
        tue = tree.file(photos, "tuesday.jpg", 8192, 5000, diskcore::Date{kTuesday});
        wed = tree.file(photos, "wednesday.jpg", 8192, 5000, diskcore::Date{kWednesday});
        a = tree.file(0, "a.txt", 4096, 10);
        b = tree.file(0, "b.txt", 4096, 10);
        // The newline and tab exercise names that would break a one-line display. The name also
        // sorts after "d.txt", so the copy kept in the group {c, d} is the second member, which
        // shows that the choice follows the path and not the member order.
        c = tree.file(0, "line\nbreak\tname.txt", 4096, 20);
        d = tree.file(0, "d.txt", 4096, 20);
        scanTo(tree.build());
        // The last argument is the space freed by keeping one copy: two of three photos at 8192
        // give 16384, and one of two text files at 4096 gives 4096. The id is made from the 5000,
        // 10 or 20 given as each file's last size, together with the members.
        groups = {diskcore::DuplicateGroup(diskcore::DuplicateGroup::makeID(5000, {mon, tue, wed}), {mon, tue, wed},
                                           16384),
                  diskcore::DuplicateGroup(diskcore::DuplicateGroup::makeID(10, {a, b}), {a, b}, 4096),
                  diskcore::DuplicateGroup(diskcore::DuplicateGroup::makeID(20, {c, d}), {c, d}, 4096)};
    }
    // Destroys the page while the model it was built on still exists.
    void TearDown() override { page.reset(); }

    // Builds a page whose callbacks record into the fixture. A second call replaces the first
    // page, so references from an earlier call dangle afterwards. Passing false leaves the move
    // callback empty, which is how a page without a move action is made.
    DuplicateReviewView& makePage(bool withMove = true) {
        DuplicateReviewActions actions;
        // Finding is counted and nothing more, so the model stays as it was and the test itself
        // sets the loading, failed or finished state that follows.
        actions.onFind = [this] { ++finds; };
        // Cancelling also resets the model's review, because the tests expect the page to return
        // to its unchecked state after a cancel.
        actions.onCancel = [this] {
            ++cancels;
            model().feature<DuplicateReviewModel>().invalidateDuplicateReview();
        };
        actions.onStage = [this](const std::vector<int64_t>& ids) { staged.push_back(ids); };
        if (withMove) {
            actions.onMove = [this](const std::vector<int64_t>& ids) { moved.push_back(ids); };
        }
        page = std::make_unique<DuplicateReviewView>(model().feature<DuplicateReviewModel>(), actions);
        // A width of 1100 is well above the limit at which the group area stacks, so tests start
        // with the wide layout.
        page->resize(1100, 800);
        page->show();
        uitest::settle(20);
        return *page;
    }
    // Puts the model in the state a finished search leaves. The searched flag matters for an empty
    // list: with it the page reports that no duplicates were found, without it that nothing has
    // been checked.
    void publish(std::vector<diskcore::DuplicateGroup> list) {
        model().feature<DuplicateReviewModel>().setSearched(true);
        // Naming just the value leaves loading and error at their defaults, so an earlier loading
        // or failed state is replaced as a whole.
        model().feature<DuplicateReviewModel>().setGroups({.value = std::move(list)});
    }

    // Node ids in the scanned tree, filled by SetUp. Zero is the root's id and so is no valid
    // copy.
    int64_t mon = 0, tue = 0, wed = 0, a = 0, b = 0, c = 0, d = 0;
    std::vector<diskcore::DuplicateGroup> groups;
    std::unique_ptr<DuplicateReviewView> page;
    int finds = 0, cancels = 0;
    // One entry per callback call, so the outer index is the order of the presses and the inner
    // list is what that press asked for.
    std::vector<std::vector<int64_t>> staged, moved;
};

// The search depth decides which files are compared, so changing it makes the results on screen
// outdated and cancels the check. The number of readers leaves the published results standing.
TEST_F(DuplicatesPageTest, SettingsStartAtTheirDefaultsAndOnlyTheDepthDiscardsResults) {
    auto& p = makePage();
    EXPECT_EQ(p.depthChoice()->currentText(), "100%");
    EXPECT_EQ(p.readersChoice()->currentText(), "4");
    EXPECT_TRUE(p.cacheSwitch()->isChecked());
    EXPECT_FALSE(p.logSwitch()->isChecked());
    // Visibility is asked relative to the page, so the answer depends on the notice and the
    // widgets between it and the page, not on whether the page's window is itself shown.
    EXPECT_FALSE(p.limitedNotice()->isVisibleTo(&p));
    EXPECT_FALSE(p.incompleteNotice()->isVisibleTo(&p));
    EXPECT_EQ(cancels, 0) << "showing the page cancels nothing";

    publish(groups);
    p.readersChoice()->setCurrentText("8");
    EXPECT_EQ(defaults->integerValue(DuplicateReviewModel::kConcurrencyKey), 8);
    EXPECT_EQ(p.state(), DuplicateReviewView::State::results);
    p.depthChoice()->setCurrentText("25%");
    EXPECT_EQ(defaults->integerValue(DuplicateReviewModel::kCoverageKey), 25);
    // The earlier change of readers added nothing to this count; the one cancel comes from the
    // depth. Its callback reset the model, which is why the state below is unchecked although
    // groups had been published.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(p.state(), DuplicateReviewView::State::unchecked);
    EXPECT_EQ(p.primaryButton()->text(), "Find duplicates");
    EXPECT_TRUE(p.limitedNotice()->isVisibleTo(&p));
    EXPECT_EQ(p.limitedNotice()->text(), "Limited search: largest 25% of eligible size groups");
    p.depthChoice()->setCurrentText("100%");
    EXPECT_FALSE(p.limitedNotice()->isVisibleTo(&p));
}

// Walks one page through its states in turn: unchecked, loading, cancelled, failed, nothing found
// and results. The same primary button serves as find, cancel and find again, so its text and its
// effect are checked together.
TEST_F(DuplicatesPageTest, TheStateAreaFollowsTheModel) {
    auto& p = makePage();
    EXPECT_EQ(p.panelTitle()->text(), "Duplicates haven’t been checked");
    p.primaryButton()->click();
    EXPECT_EQ(finds, 1);

    // The click above just counted, so the running search is set by hand. While it runs the
    // settings are locked, and they open again after the cancel.
    model().feature<DuplicateReviewModel>().setGroups({.loading = true});
    EXPECT_EQ(p.panelTitle()->text(), "Checking file contents…");
    EXPECT_EQ(p.primaryButton()->text(), "cancel");
    EXPECT_EQ(p.primaryButton()->accessibleName(), "Cancel");
    EXPECT_FALSE(p.depthChoice()->isEnabled());
    EXPECT_FALSE(p.logSwitch()->isEnabled());
    p.primaryButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(p.state(), DuplicateReviewView::State::unchecked);
    EXPECT_TRUE(p.depthChoice()->isEnabled());

    model().feature<DuplicateReviewModel>().setGroups({.error = "Could not inspect /data/a.txt: No such file or directory"});
    EXPECT_EQ(p.panelTitle()->text(), "Duplicate check couldn’t finish");
    EXPECT_EQ(p.panelDetail()->text(), "Could not inspect /data/a.txt: No such file or directory");
    EXPECT_EQ(p.primaryButton()->text(), "Find duplicates");

    // Clears the error first. With no groups and no error, the searched flag alone then turns
    // "haven’t been checked" into "No duplicates found".
    model().feature<DuplicateReviewModel>().invalidateDuplicateReview();
    model().feature<DuplicateReviewModel>().setSearched(true);
    EXPECT_EQ(p.panelTitle()->text(), "No duplicates found");
    EXPECT_EQ(p.primaryButton()->text(), "Find again");

    publish({groups[1]});
    EXPECT_EQ(p.state(), DuplicateReviewView::State::results);
    // One group and three groups cover the singular and the plural wording.
    EXPECT_EQ(p.listHeader()->text(), "1 identical group");
    EXPECT_EQ(p.bulkCount()->text(), "All 1 group");
    publish(groups);
    EXPECT_EQ(p.listHeader()->text(), "3 identical groups");
}

TEST_F(DuplicatesPageTest, FilesChangedSinceTheScanAreNotedWithTheResult) {
    auto& p = makePage();
    EXPECT_FALSE(p.changedNotice()->isVisibleTo(&p));
    // The count is set before the groups, so the notice is already due when the results appear.
    model().feature<DuplicateReviewModel>().setChangedFiles(1);
    publish(groups);
    EXPECT_EQ(p.state(), DuplicateReviewView::State::results);
    EXPECT_TRUE(p.changedNotice()->isVisibleTo(&p));
    EXPECT_EQ(p.changedNotice()->text(), "1 file changed since the scan; rescan to include it");
    // Every group lost a member: none is left, and the note says why.
    model().feature<DuplicateReviewModel>().setChangedFiles(2);
    // An empty list after a search gives the state none, and the notice has to stay visible there
    // too, since it explains the missing groups.
    publish({});
    EXPECT_EQ(p.state(), DuplicateReviewView::State::none);
    EXPECT_TRUE(p.changedNotice()->isVisibleTo(&p));
    EXPECT_EQ(p.changedNotice()->text(), "2 files changed since the scan; rescan to include them");
    // A new check forgets it.
    model().feature<DuplicateReviewModel>().invalidateDuplicateReview();
    EXPECT_FALSE(p.changedNotice()->isVisibleTo(&p));
}

TEST_F(DuplicatesPageTest, APickSurvivesANewCheckWhileItsGroupReturns) {
    auto& p = makePage();
    publish(groups);
    // With no pick made yet, publishing selects the first group and opens its inspector.
    ASSERT_TRUE(p.selectedGroup());
    EXPECT_EQ(p.selectedGroup()->id(), groups[0].id());
    ASSERT_TRUE(p.inspector());
    EXPECT_EQ(p.inspector()->selection().memberIDs(), groups[0].nodeIDs());
    p.selectGroup(groups[2].id());
    EXPECT_EQ(p.inspector()->selection().memberIDs(), groups[2].nodeIDs());
    // Marks a copy for removal so that the empty removal list after the new check proves a reset,
    // and not merely that nothing had been chosen.
    p.inspector()->setKept(c, false);

    // A new check with the same groups: the pick stays, the choice starts
    // afresh.
    model().feature<DuplicateReviewModel>().invalidateDuplicateReview();
    // Invalidating removes the inspector, so a pointer taken before this point must not be used;
    // the test asks the page for it again after publishing.
    EXPECT_EQ(p.inspector(), nullptr);
    publish(groups);
    EXPECT_EQ(p.selectedGroup()->id(), groups[2].id());
    EXPECT_TRUE(p.inspector()->removalIDs().empty());
    // Without it: back to the first.
    publish({groups[0], groups[1]});
    EXPECT_EQ(p.selectedGroup()->id(), groups[0].id());

    // Rows: accessibility text and the unavailable title.
    const auto* list = p.groupList()->model();
    EXPECT_EQ(list->data(list->index(0, 0), Qt::AccessibleTextRole).toString(), "Inspect monday.jpg, 3 copies");
    // Ids 900 and 901 lie outside the small scan, so no file name can be looked up and the fixed
    // title takes its place.
    const diskcore::DuplicateGroup beyond("1:900,901", {900, 901}, 1);
    EXPECT_EQ(DuplicateReviewView::groupName(beyond, *model().scan()), "Unavailable group");
}

// Tests both sides of the limit. The page needs 48 more than the group area, so a page of 808
// leaves the area 760 wide and still side by side, while 807 leaves 759 and stacks it.
TEST_F(DuplicatesPageTest, TheGroupAreaStacksBelow760Points) {
    auto& p = makePage();
    publish(groups);
    p.resize(760 + 48, 800);
    uitest::settle(20);
    EXPECT_TRUE(p.groupAreaIsWide());
    p.resize(759 + 48, 800);
    uitest::settle(20);
    EXPECT_FALSE(p.groupAreaIsWide());
}

// The inspected group lists every copy in full, its whole path included,
// in the space the page has: at the page's usual size and narrow (the group
// list above the inspector), each copy's row is as tall as its texts need
// and the page scrolls to every one of them, none squeezed behind another
// scroll of its own.
TEST_F(DuplicatesPageTest, TheInspectorListsEveryCopyOfTheGroupInFull) {
    TreeBuilder tree("/data");
    int64_t parent = 0;
    for (const char* folder : {"Photographs from the family archive", "Scanned albums of the nineteen-eighties",
                               "Grandparents' summer house by the lake", "Second copy kept for safety"}) {
        // Nests each folder in the one before, which makes the paths long enough to need wrapping.
        parent = tree.folder(parent, folder);
    }
    std::vector<int64_t> copies;
    for (const char* name : {"IMG_0001 lake at dawn.jpg", "IMG_0001 lake at dawn (1).jpg",
                             "IMG_0001 lake at dawn (2).jpg", "IMG_0001 lake at dawn (3).jpg",
                             "IMG_0001 lake at dawn (4).jpg", "IMG_0001 lake at dawn (5).jpg"}) {
        copies.push_back(tree.file(parent, name, 8192, 5000));
    }
    scanTo(tree.build());
    auto& p = makePage();
    // Six copies of 8192 with one kept free five times 8192, which is 40960.
    publish({diskcore::DuplicateGroup(diskcore::DuplicateGroup::makeID(5000, copies), copies, 40960)});
    ASSERT_TRUE(p.inspector());
    // The sizes cover the usual page, a narrow one that stacks the list above the inspector, and a
    // low one where height is scarce.
    for (const QSize size : {QSize(1100, 800), QSize(700, 900), QSize(1100, 560)}) {
        p.resize(size);
        uitest::settle(20);
        QStringList paths;
        // Takes each checkbox in the inspector as one copy's keep box and its parent as that
        // copy's row, so a checkbox added for another purpose would fail the path assertion below.
        for (auto* check : p.inspector()->findChildren<QCheckBox*>()) {
            QWidget* row = check->parentWidget();
            QLabel* path = nullptr;
            for (auto* label : row->findChildren<QLabel*>()) {
                // The path label is recognised by its tooltip, which holds the full path, because
                // the row has other labels too.
                path = label->toolTip().startsWith(QStringLiteral("/data/")) ? label : path;
            }
            ASSERT_NE(path, nullptr);
            paths << path->toolTip();
            EXPECT_EQ(path->text(), path->toolTip()) << "the whole path";
            // A wrapped label needs more height as it gets narrower, so the comparison uses the
            // height its text takes at the width it was actually given.
            EXPECT_GE(path->height(), path->heightForWidth(path->width()))
                << size.width() << "x" << size.height() << " cuts " << path->text().toStdString();
            EXPECT_GE(row->height(), row->minimumSizeHint().height());
            // No scroll inside the page hides part of the row: every area
            // that scrolls it can bring the whole row into view.
            for (QWidget* up = row->parentWidget(); up && up != &p; up = up->parentWidget()) {
                if (auto* scroll = qobject_cast<QAbstractScrollArea*>(up)) {
                    EXPECT_GE(scroll->viewport()->height(), row->height())
                        << size.width() << "x" << size.height() << ": a scroll of " << scroll->viewport()->height()
                        << " px for a row of " << row->height();
                }
            }
        }
        EXPECT_EQ(paths.size(), 6) << "every copy";
    }
}

// Checks the bulk lists, which hold the copies to remove, group after group, and leave out the one
// to keep.
TEST_F(DuplicatesPageTest, BulkActionsKeepOneCopyOfEveryGroup) {
    auto& p = makePage();
    publish(groups);
    p.stageNewestButton()->click();
    ASSERT_EQ(staged.size(), 1u);
    // Wednesday's photo stays; equal dates keep the path that sorts first
    // ("/data/d.txt" before "/data/line…").
    EXPECT_EQ(staged[0], (std::vector<int64_t>{tue, mon, b, c}));
    // Now Monday's photo stays and the other two go. The text files have equal dates, so their
    // part of the list, b and c, is the same as for the newest.
    p.stageOldestButton()->click();
    EXPECT_EQ(staged[1], (std::vector<int64_t>{tue, wed, b, c}));
    // True means keeping the newest, hence the same list as the first staging.
    p.moveExtras(true);
    EXPECT_EQ(moved.at(0), staged[0]);
    // No group qualifies: an empty list, which the model ignores.
    publish({diskcore::DuplicateGroup("1:900,901", {900, 901}, 1)});
    p.stageNewestButton()->click();
    EXPECT_TRUE(staged.back().empty());
    // Without a move action there is no move menu.
    auto& plain = makePage(false);
    EXPECT_EQ(plain.moveMenuButton(), nullptr);
}

// Unchecks copies until one is left, then tries to remove that one both through its box and
// through setKept. The box is disabled and setKept returns false, so the selection stays at two.
TEST_F(DuplicatesPageTest, TheInspectorKeepsAtLeastOneCopy) {
    auto& p = makePage();
    publish(groups);
    DuplicateGroupInspector* inspector = p.inspector();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(inspector->countLabel()->text(), "Allocated upper bound · 0 selected for cleanup");
    EXPECT_FALSE(inspector->stageButton()->isEnabled());
    EXPECT_FALSE(inspector->moveButton()->isEnabled());

    inspector->keepBox(mon)->click();
    inspector->keepBox(tue)->click();
    EXPECT_EQ(inspector->countLabel()->text(), "Allocated upper bound · 2 selected for cleanup");
    EXPECT_FALSE(inspector->keepBox(wed)->isEnabled());
    EXPECT_EQ(inspector->keepBox(wed)->toolTip(), "At least one copy must be kept");
    EXPECT_FALSE(inspector->setKept(wed, false));
    EXPECT_TRUE(inspector->stageButton()->isEnabled());
    inspector->stageButton()->click();
    EXPECT_EQ(staged.at(0), (std::vector<int64_t>{mon, tue}));
    // Staging left the selection untouched, so the move button passes on the same two ids.
    inspector->moveButton()->click();
    EXPECT_EQ(moved.at(0), (std::vector<int64_t>{mon, tue}));

    inspector->keepOldest();
    EXPECT_EQ(inspector->removalIDs(), (std::vector<int64_t>{tue, wed}));
    inspector->keepNewest();
    // The inspector lists mon before tue, while the bulk action for the same choice gives tue
    // before mon. Code that compares the two lists must allow for the order.
    EXPECT_EQ(inspector->removalIDs(), (std::vector<int64_t>{mon, tue}));
    inspector->keepAll();
    EXPECT_TRUE(inspector->removalIDs().empty());
    EXPECT_EQ(inspector->keepBox(mon)->accessibleName(), "Keep /data/photos/monday.jpg");

    // Line breaks and tabs are shown as arrow symbols so that a path stays on one line. The escape
    // takes exactly four hex digits, so the b and c after them are ordinary letters of the name.
    EXPECT_EQ(DuplicateGroupInspector::displayPath("/a\nb\tc"), QString("/a\u21B5b\u21E5c"));
}

TEST_F(DuplicatesPageTest, AGroupThatNoLongerFitsTheScanOffersNothing) {
    auto scan = model().scan();
    struct Case {
        const char* name;
        std::vector<int64_t> ids;
    };
    // Each case breaks one condition of a usable group: known ids, files and not folders, distinct
    // members, and at least two of them. Node 1 is the photos folder, the first node added below
    // the root.
    const Case cases[] = {{"beyond the scan", {a, 900}}, {"the root", {0, a}}, {"a folder", {a, 1}},
                          {"one id twice", {a, a}}, {"one member", {a}}};
    for (const Case& item : cases) {
        DuplicateGroupInspector inspector(scan, diskcore::DuplicateGroup("x", item.ids, 0), {}, {});
        EXPECT_FALSE(inspector.selection().isValid()) << item.name;
        EXPECT_EQ(inspector.estimateLabel()->text(), "Unavailable") << item.name;
        EXPECT_FALSE(inspector.stageButton()->isEnabled()) << item.name;
        EXPECT_EQ(inspector.moveButton(), nullptr) << "no move handler, no button";
        // Even a direct call must choose nothing when the selection is invalid, since the disabled
        // button alone would not stop it.
        inspector.keepNewest();
        EXPECT_TRUE(inspector.removalIDs().empty());
    }
}

// The workspace's page shows the settings the search uses, and the owner's
// changes reach the session's settings and the next search. A hand-edited
// file may hold whole numbers as decimals ("25.0").
TEST_F(DuplicatesPageTest, TheWorkspacePageShowsAndChangesTheSettingsTheSearchUses) {
    // Both are shared with the stub by value, so they stay alive for as long as the engine keeps
    // the callable, and the mutex guards the options against a search that runs on another thread.
    auto searched = std::make_shared<std::optional<DuplicateSearchOptions>>();
    auto mutex = std::make_shared<std::mutex>();
    // Drops the model first, so the stub is in place before SetUp runs again and scans anew.
    m_model.reset();
    services.engines.edit(DuplicateSearchEngine{}).find = [searched, mutex](const diskcore::ScanResult&, const DuplicateSearchOptions& options,
                                                const DuplicateLog&, const diskcore::CancellationToken&) {
        std::lock_guard lock(*mutex);
        *searched = options;
        return DuplicateFindings{};
    };
    SetUp();
    // Stored after SetUp and before the page is built, so the page has to read them as it starts.
    // As decimals they must still select "25%" and "2".
    defaults->set(DuplicateReviewModel::kCoverageKey, 25.0);
    defaults->set(DuplicateReviewModel::kConcurrencyKey, 2.0);
    const std::unique_ptr<QWidget> widget = uitest::registeredPage(model(), Workspace::duplicates);
    auto* p = qobject_cast<DuplicateReviewView*>(widget.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->depthChoice()->currentText(), "25%");
    EXPECT_EQ(p->readersChoice()->currentText(), "2");
    auto& duplicates = model().feature<DuplicateReviewModel>();
    EXPECT_EQ(duplicates.searchSettings(), (DuplicateReviewModel::SearchSettings{25, 2, true, false}));

    p->readersChoice()->setCurrentText("8");
    p->cacheSwitch()->click();
    p->logSwitch()->click();
    EXPECT_EQ(duplicates.searchSettings(), (DuplicateReviewModel::SearchSettings{25, 8, false, true}));
    EXPECT_EQ(defaults->integerValue(DuplicateReviewModel::kConcurrencyKey), 8) << "the session's settings";
    EXPECT_EQ(defaults->boolValue(DuplicateReviewModel::kCacheKey), false);
    EXPECT_EQ(defaults->boolValue(DuplicateReviewModel::kVerboseKey), true);

    p->primaryButton()->click();
    // The search finishes later than the click, so the test waits for both signs: the searched
    // flag is set and loading has ended.
    ASSERT_TRUE(waitUntil([&] { return duplicates.searched() && !duplicates.groups().loading; }));
    std::lock_guard lock(*mutex);
    ASSERT_TRUE(searched->has_value());
    EXPECT_EQ((*searched)->coveragePercent, 25);
    EXPECT_EQ((*searched)->hashConcurrency, 8);
    EXPECT_FALSE((*searched)->useHashCache);
}

TEST_F(DuplicatesPageTest, TheLogAndTheIncompleteNotice) {
    auto& p = makePage();
    std::vector<std::string> lines;
    // The log is filled while its switch is off, and the click below must reveal these lines
    // without a new setLog.
    for (int i = 0; i < 100; ++i) {
        lines.push_back("line " + std::to_string(i));
    }
    model().feature<DuplicateReviewModel>().setLog(lines);
    EXPECT_FALSE(p.logSection()->isVisibleTo(&p)) << "the log switch is off";
    p.logSwitch()->click();
    EXPECT_EQ(defaults->boolValue(DuplicateReviewModel::kVerboseKey), true);
    EXPECT_TRUE(p.logSection()->isVisibleTo(&p));
    EXPECT_TRUE(p.logText()->toPlainText().startsWith("line 0\nline 1\n"));

    TreeBuilder tree("/other");
    tree.file(0, "x", 1);
    // Skipped items make the scan incomplete, and that alone is what the notice depends on here;
    // no search has run on this tree.
    tree.scan().skipped = 2;
    model().setScan(tree.build(), testSeam());
    // The new page replaces the old one, so p is gone after this line.
    auto& fresh = makePage();
    EXPECT_TRUE(fresh.incompleteNotice()->isVisibleTo(&fresh));
}

}  // namespace
}  // namespace zizarer::test
