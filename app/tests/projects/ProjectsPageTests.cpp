// SPDX-License-Identifier: MIT
// The Projects page, its inspector and recovery-plan sheet offscreen,
// driven through the real project review model's published state.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include <functional>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "pages/appData/AppDataReviewSection.h"
#include "pages/common/StorageButton.h"
#include "pages/projects/ProjectInspectorPane.h"
#include "pages/projects/ProjectLedgerView.h"
#include "pages/projects/ProjectPurgeView.h"
#include "pages/projects/ProjectReviewSection.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

using diskcore::ProjectPurgeProtection;
using uitest::settle;

// The texts of every label below `root`, in order.
QStringList labelTexts(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) {
        // isVisibleTo() asks whether a label would show if `root` were shown, so labels in hidden
        // areas are left out even when the window itself is not on screen.
        if (label->isVisibleTo(root)) {
            texts << label->text();
        }
    }
    return texts;
}

// Every accessible below `root` (included) whose name is `name`, in tree
// order.
std::vector<QAccessibleInterface*> accessibleNamed(QAccessibleInterface* root, const QString& name) {
    std::vector<QAccessibleInterface*> found;
    // A null root gives an empty list, so a child without an accessible interface simply adds
    // nothing to the search.
    if (!root) {
        return found;
    }
    // A match is added before its children are searched, so results come in reading order. The
    // footprint test relies on this when it pairs the first bar with "web" and the second with
    // "api".
    if (root->text(QAccessible::Name) == name) {
        found.push_back(root);
    }
    for (int i = 0; i < root->childCount(); ++i) {
        for (QAccessibleInterface* match : accessibleNamed(root->child(i), name)) {
            found.push_back(match);
        }
    }
    return found;
}

// Drives the page through the real review model, but sets the model's records and status by hand,
// so no review has to run. The scan holds two projects, and the artefact ids in the records are
// the node ids of that scan, which lets the page find names such as "dist".
class ProjectsPageTest : public ModelTest {
protected:
    void SetUp() override {
        TreeBuilder tree("/home/me/code");
        web = tree.folder(0, "web");
        modules = tree.folder(web, "node_modules");
        tree.file(modules, "left-pad.js", 4096);
        dist = tree.folder(web, "dist");
        tree.file(dist, "app.js", 8192);
        api = tree.folder(0, "api");
        target = tree.folder(api, "target");
        tree.file(target, "app", 2048);
        scanTo(tree.build());
        // Must come after the tree is built, because baseRecords() reads the node ids stored
        // above; until then they are all 0.
        publish(baseRecords());
    }
    // The page holds a reference to the model's review feature, so it is destroyed here, ahead of
    // the fixture's own members and base.
    void TearDown() override { page.reset(); }

    // "web" has one free artefact (dist) and one protected (modules), 8192 + 4096 = 12288 bytes in
    // all. "api" carries its protection on the project and none on its artefact, so target can
    // still be chosen. Each call returns new objects, so a test may edit one copy and publish
    // another.
    std::vector<ProjectPurgeRecord> baseRecords() const {
        auto artifact = [](int64_t id, int64_t bytes, std::vector<ProjectPurgeProtection> protections) {
            ProjectPurgeArtifact a;
            a.finding.id = id;
            a.finding.allocatedBytes = bytes;
            a.finding.tool = "tool";
            a.finding.evidence = "evidence";
            a.finding.consequence = "consequence";
            a.protections = std::move(protections);
            return a;
        };
        ProjectPurgeRecord first;
        first.project.id = web;
        first.project.name = "web";
        first.project.allocatedBytes = 12288;
        first.signatures = {"package.json"};
        first.artifacts = {artifact(dist, 8192, {}),
                           artifact(modules, 4096, {ProjectPurgeProtection::unprovenRebuildability})};
        ProjectPurgeRecord second;
        second.project.id = api;
        second.project.name = "api";
        second.project.allocatedBytes = 2048;
        second.protections = {ProjectPurgeProtection::unverifiedGit};
        second.artifacts = {artifact(target, 2048, {})};
        return {first, second};
    }

    void publish(std::vector<ProjectPurgeRecord> records,
                 ProjectPurgeViewStatus status = ProjectPurgeViewStatus::ready()) {
        // The records go in before the status, so a new status does not arrive ahead of the
        // records it belongs to. A page that is already open reacts to both calls.
        model().feature<ProjectReviewModel>().setRecords(std::move(records));
        model().feature<ProjectReviewModel>().setStatus(std::move(status));
    }

    // Builds the page on whatever the model holds at that moment and replaces the previous one, so
    // a reference from an earlier call is dead afterwards. Without `withPlans` or `withRetry` the
    // callback stays empty, and the page is expected to leave out the matching control.
    ProjectPurgeView& open(bool withPlans = true, bool withRetry = true) {
        ProjectPurgeActions actions;
        if (withPlans) {
            actions.onRecoveryPlan = [this](int64_t id, const std::optional<std::string>& plan) {
                // The model's answer is handed back to the page, because a refused plan, for
                // example while another task runs, has to stay open in the sheet.
                return model().feature<ProjectReviewModel>().recordProjectRecoveryPlan(id, plan);
            };
        }
        if (withRetry) {
            actions.onRetry = [this] { ++retries; };
        }
        // Staging only notes the ids here and does not reach the model, so a test can check
        // exactly what the page would send. Both `staged` and `retries` add up over all pages
        // opened in one test.
        actions.onStageArtifactIDs = [this](const std::vector<int64_t>& ids) { staged.push_back(ids); };
        page = std::make_unique<ProjectPurgeView>(model().feature<ProjectReviewModel>(), std::move(actions));
        // A width of 1000 is above the 740 at which the layout turns wide.
        page->resize(1000, 900);
        page->show();
        settle();
        return *page;
    }

    int64_t web = 0, modules = 0, dist = 0, api = 0, target = 0;
    int retries = 0;
    std::vector<std::vector<int64_t>> staged;
    std::unique_ptr<ProjectPurgeView> page;
};

TEST_F(ProjectsPageTest, EachStatusShowsItsOwnArea) {
    struct Case {
        ProjectPurgeViewStatus status;
        bool scan, records, retry;
        QString shown;
        bool review;
    };
    // Columns: status, whether a scan and records are present, whether a retry callback is given,
    // the expected text, and whether the ledger shows. A ready status is not enough for the
    // ledger: without a scan, or without records, a message takes its place. An error without a
    // retry callback points to the refresh button elsewhere.
    const Case cases[] = {
        {ProjectPurgeViewStatus::error("Project evidence unavailable. Refresh the review to try again."), true, true,
         true, "Project evidence unavailable. Refresh the review to try again.", false},
        {ProjectPurgeViewStatus::error("Failed."), true, true, false, "Use Refresh project evidence above this panel.",
         false},
        {ProjectPurgeViewStatus::idle("Review canceled. Refresh project evidence to continue."), true, true, true,
         "Review canceled. Refresh project evidence to continue.", false},
        {ProjectPurgeViewStatus::loading(), true, true, true, "Reviewing project evidence…", false},
        {ProjectPurgeViewStatus::ready(), false, true, true, "Scan a folder to review project artifacts.", false},
        {ProjectPurgeViewStatus::ready(), true, false, true, "No project signatures were found in this scan.", false},
        {ProjectPurgeViewStatus::ready(), true, true, true, QString(), true},
    };
    // Keeps the loaded scan at hand, since the row without a scan sets the model's to null and the
    // rows after it need it back.
    const auto loaded = model().scan();
    for (const auto& c : cases) {
        // Scan, records and status are all in place before open(), so each row tests a page built
        // in that state and not one that moved into it.
        model().setScan(c.scan ? loaded : nullptr, testSeam());
        publish(c.records ? baseRecords() : std::vector<ProjectPurgeRecord>{}, c.status);
        auto& view = open(true, c.retry);
        const QStringList texts = labelTexts(view.statusArea());
        // The last row has no message to look for; there the visible ledger is the check.
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(texts.contains(c.shown)) << c.shown.toStdString() << " in " << texts.join('|').toStdString();
        }
        EXPECT_EQ(view.ledger()->isVisibleTo(&view), c.review) << c.shown.toStdString();
        EXPECT_FALSE(view.stageButton()->isEnabled());
        EXPECT_EQ(view.stageButton()->text(), QStringLiteral("Stage 0 artifacts"));
        if (c.status.kind == ProjectPurgeViewStatus::Kind::error && c.retry) {
            auto* retry = view.findChild<StorageButton*>(QStringLiteral("project-retry"));
            ASSERT_TRUE(retry);
            retry->click();
            // `retries` is not reset between rows, but only the first row has both an error and a
            // retry callback, so one click is the total.
            EXPECT_EQ(retries, 1);
        }
    }
}

TEST_F(ProjectsPageTest, ChoosingFocusingAndStaging) {
    auto& view = open();
    EXPECT_TRUE(view.inspector()->isEmptyState());
    view.focusProject(api);
    ASSERT_FALSE(view.inspector()->isEmptyState());
    // The inspector shows the focused project only, so "api" has to be focused before the checkbox
    // of its artefact is looked up.
    view.inspector()->checkbox(target)->click();
    EXPECT_EQ(view.stageButton()->text(), QStringLiteral("Stage 1 artifact"));
    EXPECT_TRUE(view.stageButton()->isEnabled());
    // Another project's choices stay chosen and counted.
    view.focusProject(web);
    EXPECT_FALSE(view.inspector()->checkbox(modules)->isEnabled()) << "a protected artefact";
    EXPECT_TRUE(view.inspector()->planButton(modules)->isEnabled()) << "its plan can still be written";
    view.inspector()->checkbox(dist)->click();
    EXPECT_EQ(view.stageButton()->text(), QStringLiteral("Stage 2 artifacts"));
    // Sorting keeps the focus and the choices.
    view.setSort(ProjectPurgeSort::age);
    EXPECT_EQ(view.selection().focusedProjectID, std::optional<int64_t>(web));
    EXPECT_EQ(view.selection().artifactIDs.size(), 2u);
    view.stageButton()->click();
    ASSERT_EQ(staged.size(), 1u);
    // `target` was ticked first, yet the ids must be sent in ascending order. Taking min and max
    // keeps the expectation free of how the tree numbers its nodes.
    EXPECT_EQ(staged[0], (std::vector<int64_t>{std::min(dist, target), std::max(dist, target)})) << "ascending";
    EXPECT_EQ(view.selection().artifactIDs.size(), 2u) << "staging leaves the choice";
    // The model republishes the same records: the choice stays.
    publish(baseRecords());
    EXPECT_EQ(view.selection().artifactIDs.size(), 2u);
    // Any change of what the inspector shows, or of the status, resets.
    auto changed = baseRecords();
    // One byte is enough: sizes are part of the review key, so these records count as another
    // review and the choice made on the old ones is dropped.
    changed[0].artifacts[0].finding.allocatedBytes += 1;
    publish(changed);
    EXPECT_TRUE(view.selection().isEmpty());
    EXPECT_TRUE(view.inspector()->isEmptyState());
    view.focusProject(web);
    view.setArtifactSelected(dist, true);
    // The records stay as they are here; the change of status alone has to clear the choice.
    model().feature<ProjectReviewModel>().setStatus(ProjectPurgeViewStatus::loading());
    EXPECT_TRUE(view.selection().isEmpty());
}

TEST_F(ProjectsPageTest, ControlsWaitForAReadyReview) {
    // A page built while records are shown but not ready: nothing acts.
    for (const auto& status : {ProjectPurgeViewStatus::loading(), ProjectPurgeViewStatus::idle("x"),
                               ProjectPurgeViewStatus::error("y"), ProjectPurgeViewStatus::ready()}) {
        // The ready status comes last on purpose of the count below: `staged` adds up over the
        // loop, so it stays at 0 for the first three pages and reaches 1 only with the fourth.
        publish(baseRecords(), status);
        auto& view = open();
        view.focusProject(web);
        // The choice and the staging go through the page's own methods and not through its
        // controls. A disabled button would stop a click but not these calls, so the page itself
        // has to refuse them.
        view.setArtifactSelected(dist, true);
        EXPECT_EQ(view.inspector()->checkbox(dist)->isEnabled(), status.isReady());
        EXPECT_EQ(view.inspector()->planButton(dist)->isEnabled(), status.isReady());
        view.stage();
        EXPECT_EQ(staged.size(), status.isReady() ? 1u : 0u) << "only a ready review stages";
    }
    // Without a plan callback there are no plan buttons.
    auto& plain = open(false);
    plain.focusProject(web);
    // The button is absent, not merely disabled: the lookup returns null for an artefact whose
    // plan cannot be edited from this page.
    EXPECT_EQ(plain.inspector()->planButton(dist), nullptr);
    // The workspace protection is listed, and its "checked" line is not.
    plain.focusProject(api);
    // The project's Git state is unverified, so the line saying it was checked must not stand
    // beside the protection that says otherwise.
    EXPECT_FALSE(plain.inspector()->findChild<QWidget*>(QStringLiteral("project-git-checked")));
    EXPECT_TRUE(labelTexts(plain.inspector()).contains(
        QString::fromUtf8(diskcore::message(ProjectPurgeProtection::unverifiedGit).data())));
}

TEST_F(ProjectsPageTest, LayoutAndLedgerFollowWidthAndCount) {
    auto& view = open();
    struct Width {
        int width;
        bool wide;
    };
    // The same page is taken over the border in both directions, 739 to 740 and back down to 600,
    // so the layout has to switch back as well.
    for (const auto& c : {Width{739, false}, Width{740, true}, Width{600, false}}) {
        view.resize(c.width, 900);
        settle();
        EXPECT_EQ(view.isWideLayout(), c.wide) << c.width;
    }
    // Two rows of 118 points.
    EXPECT_EQ(view.ledger()->height(), 236);
    auto many = baseRecords();
    while (many.size() < 6) {
        auto copy = many[1];
        // The copies get ids 1002 to 1005, since a project is focused by its id and needs one of
        // its own. Six rows would take 708 points, so the ledger is held at 420.
        copy.project.id = 1000 + static_cast<int64_t>(many.size());
        many.push_back(copy);
    }
    publish(many);
    // The height is read without settling first: the ledger has to take its new height during the
    // publish itself.
    EXPECT_EQ(view.ledger()->height(), 420);
    publish({baseRecords()[0]});
    EXPECT_EQ(view.ledger()->height(), 118);
}

// A screen reader finds each row's footprint bar by its name, reads how full
// it is and where it is drawn, and can focus a project from its row.
TEST_F(ProjectsPageTest, TheFootprintBarsAreReadByName) {
    auto& view = open();
    const QString name = QStringLiteral("Candidate artifact footprint relative to largest project");
    const auto bars = accessibleNamed(QAccessible::queryAccessibleInterface(&view), name);
    // Stops here if a bar is missing, as the loop below indexes `expected` by bar and has just two
    // entries.
    ASSERT_EQ(bars.size(), 2u);
    struct Bar {
        double percent;
        QString value;
    };
    // "api" has 2048 of the 12288 bytes of "web", which is 16.67 percent. The text a reader hears
    // is rounded to 17%, while the value interface gives the exact figure, hence the tolerance of
    // 0.01.
    const Bar expected[] = {{100.0, QStringLiteral("100%")}, {2048.0 * 100 / 12288, QStringLiteral("17%")}};
    for (size_t i = 0; i < bars.size(); ++i) {
        QAccessibleInterface* bar = bars[i];
        EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
        EXPECT_EQ(bar->text(QAccessible::Value), expected[i].value);
        ASSERT_NE(bar->valueInterface(), nullptr);
        EXPECT_NEAR(bar->valueInterface()->currentValue().toDouble(), expected[i].percent, 0.01);
        EXPECT_EQ(bar->valueInterface()->maximumValue().toDouble(), 100.0);
        QAccessibleInterface* row = bar->parent();
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_TRUE(row->text(QAccessible::Name).startsWith(i == 0 ? QStringLiteral("web, ") : QStringLiteral("api, ")));
        // Parent and child have to agree on their places: the bar is its row's first child, and
        // the row's index is its position in the ledger. A reader moves through the tree by these
        // numbers.
        EXPECT_EQ(row->indexOfChild(bar), 0);
        EXPECT_EQ(row->parent()->indexOfChild(row), static_cast<int>(i));
        EXPECT_EQ(bar->rect().height(), 4);
        EXPECT_TRUE(row->rect().contains(bar->rect()));
    }

    QAccessibleInterface* apiRow = bars[1]->parent();
    EXPECT_FALSE(apiRow->state().selected);
    // Presses the row through its accessible action, without mouse or keyboard, and the page's
    // selection has to follow as it does for a click.
    apiRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.selection().focusedProjectID, std::optional<int64_t>(api));
    EXPECT_TRUE(apiRow->state().selected);

    publish({baseRecords()[0]});  // the rows are read afresh
    // The search starts again from the page, because the interfaces held in `bars` belong to rows
    // published before.
    EXPECT_EQ(accessibleNamed(QAccessible::queryAccessibleInterface(&view), name).size(), 1u);
}

TEST_F(ProjectsPageTest, RecoveryPlanSheet) {
    auto& view = open();
    view.focusProject(web);
    // The spy has to exist before the click, or it would miss the signal.
    QSignalSpy opened(&view, &ProjectPurgeView::sheetOpened);
    view.inspector()->planButton(dist)->click();
    ASSERT_EQ(opened.count(), 1);
    RecoveryPlanSheet* sheet = view.recoverySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->clearButton(), nullptr) << "no saved plan to clear";
    EXPECT_TRUE(labelTexts(sheet).contains(QStringLiteral("dist")));
    sheet->editor()->setPlainText(QStringLiteral("  \n "));
    // Acknowledged but blank: the tick alone must not enable saving.
    sheet->acknowledgement()->click();
    EXPECT_FALSE(sheet->saveButton()->isEnabled()) << "a blank plan";
    sheet->editor()->setPlainText(QStringLiteral("\nnpm run build\n"));
    EXPECT_FALSE(sheet->acknowledgement()->isChecked()) << "an edit clears the acknowledgement";
    // click() toggles, so this ticks the box only because the edit above has just cleared it.
    sheet->acknowledgement()->click();
    ASSERT_TRUE(sheet->saveButton()->isEnabled());

    // Busy: not saved, the sheet stays with its text and says so.
    model().setBusy(true, testSeam());
    // The save button is still enabled while the model is busy; the refusal comes from the model
    // when the plan is handed over, and the sheet has to report it.
    sheet->saveButton()->click();
    settle();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->refusal()->isVisible());
    EXPECT_EQ(sheet->refusal()->text(),
              QStringLiteral("Not saved: another task is running. Save again when it ends."));
    EXPECT_EQ(sheet->editor()->toPlainText(), QStringLiteral("\nnpm run build\n"));
    // Nothing may be stored by the refused attempt, otherwise the second save below would prove
    // nothing.
    EXPECT_TRUE(model().feature<ProjectReviewModel>().recoveryPlans().empty());
    model().setBusy(false, testSeam());
    sheet->saveButton()->click();
    settle();
    // The stored plan is trimmed, while the editor above still held the line breaks around it.
    EXPECT_EQ(model().feature<ProjectReviewModel>().recoveryPlans().at(dist), "npm run build");
    // The page no longer has a sheet after a successful save, so `sheet` must not be used from
    // here on.
    EXPECT_EQ(view.recoverySheet(), nullptr) << "saved: the sheet closed";
}

TEST_F(ProjectsPageTest, AResetClosesTheSheetAndADraftOfASavedPlanCanClear) {
    auto records = baseRecords();
    // Puts the saved plan straight into the record of dist, which is what gives the sheet its
    // starting text, its clear button and the "edit" wording.
    records[0].artifacts[0].userReviewedRecoveryPlan = "npm ci";
    publish(records);
    auto& view = open();
    view.focusProject(web);
    EXPECT_EQ(view.inspector()->planButton(dist)->text(), QStringLiteral("edit recovery plan"));
    view.openRecoveryPlan(dist);
    ASSERT_TRUE(view.recoverySheet());
    EXPECT_EQ(view.recoverySheet()->editor()->toPlainText(), QStringLiteral("npm ci"));
    EXPECT_FALSE(view.recoverySheet()->acknowledgement()->isChecked());
    ASSERT_TRUE(view.recoverySheet()->clearButton());
    model().feature<ProjectReviewModel>().setStatus(ProjectPurgeViewStatus::loading());
    // Checked without settling: the page must let go of the sheet during the status change, so
    // that no plan can be saved against a review that is no longer shown.
    EXPECT_EQ(view.recoverySheet(), nullptr) << "a status change closes the sheet";
    // The page forwards nothing while the review is not ready.
    EXPECT_EQ(view.reportPlan(dist, std::nullopt), RecoveryPlanReport::dropped);
    publish(records);
    // The review is ready again after the publish, so this report is dropped because of its
    // unknown id and not because of the status.
    EXPECT_EQ(view.reportPlan(12345, std::string("x")), RecoveryPlanReport::dropped) << "no such artefact";
}

// What shows of `root`: its visible widgets in order, with their class,
// names, texts and ticks.
QStringList shownTree(QWidget* root) {
    QStringList shown;
    for (const QString& line : uitest::widgetTree(root, {.checked = true})) {
        if (line.endsWith(QStringLiteral(" 1"))) {
            // Trimming removes any indentation, so two trees compare by the order and content of
            // their lines and not by how deep a widget is nested.
            shown << line.trimmed();
        }
    }
    return shown;
}

// The inspector fills the same widgets for each project it shows: after any
// road of focusing, ticking and publishing it shows what a page built for
// that state at once shows, at the same height.
TEST_F(ProjectsPageTest, TheInspectorShowsEachProjectAsIfBuiltForIt) {
    // Two pages are compared at every step: `view`, which has lived through all steps so far, and
    // a new one brought straight to the same selection. Text, ticks or rows left over from an
    // earlier project show up as a difference.
    auto records = baseRecords();
    records[0].artifacts[0].userReviewedRecoveryPlan = "npm ci";
    records[0].artifacts[0].rebuildabilityEvidence = "package-lock.json";
    // A project outside the scan (no path) with three artefacts, two of them
    // protected for more than one reason.
    ProjectPurgeRecord tools = records[1];
    // The id belongs to no node of the small scan, so the inspector has to cope with a project
    // whose path it cannot look up.
    tools.project.id = 1001;
    tools.project.name = "tools";
    tools.protections = {};
    tools.artifacts.clear();
    for (int64_t id : {1002, 1003, 1004}) {
        auto a = records[1].artifacts[0];
        a.finding.id = id;
        // Each artefact gets its own evidence text, so a row that kept the text of another one is
        // noticed.
        a.finding.evidence = "evidence " + std::to_string(id);
        tools.artifacts.push_back(a);
    }
    // 1002 gets two protections and 1004 one; 1003 stays free, as a later step ticks it.
    tools.artifacts[0].protections = {ProjectPurgeProtection::trackedFile, ProjectPurgeProtection::symlink};
    tools.artifacts[2].protections = {ProjectPurgeProtection::nestedCheckout};
    records.push_back(tools);
    publish(records);
    auto changed = records;
    // Makes 1003 one byte larger, which is enough to make it another review when it is published
    // halfway along the road.
    changed[2].artifacts[1].finding.allocatedBytes += 1;

    auto& view = open();
    // The inspector's height, and its scroll area's while it shows.
    auto inspectorHeight = [](ProjectPurgeView& page) {
        const auto* scroll = page.inspector()->findChild<QWidget*>(QStringLiteral("project-inspector-scroll"));
        // -1 stands for a hidden scroll area, so the two pages must also agree on whether it
        // shows, and the left-over height of a hidden one is not compared.
        return std::pair(page.inspector()->sizeHint().height(), scroll->isVisibleTo(page.inspector()) ? scroll->height() : -1);
    };
    // The number of artefacts goes from three to two to one and back to three, so rows have to be
    // both put away and brought back. Ticks made in one project must survive the visit to another,
    // and the changed review in the middle clears them all before the last two steps.
    const std::vector<std::pair<const char*, std::function<void()>>> road{
        {"focus tools", [&] { view.focusProject(1001); }},
        {"focus web", [&] { view.focusProject(web); }},
        {"tick dist", [&] { view.inspector()->checkbox(dist)->click(); }},
        {"focus api", [&] { view.focusProject(api); }},
        {"focus tools again", [&] { view.focusProject(1001); }},
        {"tick 1003", [&] { view.inspector()->checkbox(1003)->click(); }},
        {"focus web again", [&] { view.focusProject(web); }},
        {"publish a changed review", [&] { publish(changed); }},
        {"focus tools after it", [&] { view.focusProject(1001); }},
        {"focus api after it", [&] { view.focusProject(api); }},
    };
    for (const auto& [step, act] : road) {
        act();
        settle();
        // Built on the same model with all callbacks set, so it offers the same controls as
        // `view`. It lives for one step only and is gone before the next one publishes or focuses.
        ProjectPurgeView fresh(model().feature<ProjectReviewModel>(), ProjectPurgeActions{
                                   .onRecoveryPlan = [](int64_t, const std::optional<std::string>&) { return true; },
                                   .onRetry = [] {},
                                   .onStageArtifactIDs = [](const std::vector<int64_t>&) {}});
        fresh.resize(1000, 900);
        fresh.show();
        if (view.selection().focusedProjectID) {
            fresh.focusProject(*view.selection().focusedProjectID);
        }
        // Ticks of projects that are not in focus are carried over too, since they count in the
        // selection compared below.
        for (int64_t id : view.selection().artifactIDs) {
            fresh.setArtifactSelected(id, true);
        }
        settle();
        // The trees can be compared only when both pages have the same focus and choice, so a
        // mismatch ends the test here.
        ASSERT_EQ(fresh.selection(), view.selection()) << step;
        EXPECT_EQ(shownTree(view.inspector()), shownTree(fresh.inspector())) << step;
        EXPECT_EQ(inspectorHeight(view), inspectorHeight(fresh)) << step;
    }
}

// A review published again unchanged keeps the owner's place: the focus, the
// ticks, the ledger's and the inspector's scroll. Any change of what the
// inspector shows is another review: the choices go.
TEST_F(ProjectsPageTest, ARepublishedReviewKeepsTheOwnersPlaceOnlyWhenUnchanged) {
    // Twelve projects (the ledger scrolls); the third has eight artefacts
    // (the inspector scrolls).
    auto many = [this] {
        // Projects get the ids 1000, 1100 up to 2100, and artefacts count up from the project's id
        // plus one. The third project is thus 1200 with artefacts 1201 to 1208. Steps of 100 keep
        // the ids apart, and each project is a byte smaller than the one before, so no two tie in
        // size.
        std::vector<ProjectPurgeRecord> records;
        for (int64_t p = 0; p < 12; ++p) {
            ProjectPurgeRecord record = baseRecords()[0];
            record.project.id = 1000 + p * 100;
            record.project.name = "project " + std::to_string(p);
            record.project.allocatedBytes = 100000 - p;
            record.artifacts.clear();
            for (int64_t a = 0; a < (p == 2 ? 8 : 1); ++a) {
                ProjectPurgeArtifact artifact = baseRecords()[0].artifacts[0];
                artifact.finding.id = record.project.id + 1 + a;
                artifact.finding.allocatedBytes = 1000 - a;
                record.artifacts.push_back(artifact);
            }
            records.push_back(record);
        }
        return records;
    };
    using Records = std::vector<ProjectPurgeRecord>;
    struct Case {
        const char* what;
        std::function<void(Records&)> edit;
        bool kept;
    };
    // The edits reach projects that are not in focus (positions 7 and 11) and an artefact that is
    // not ticked (1204). The choice goes even when the change lies away from what the owner has
    // picked.
    const Case cases[] = {
        {"the same records again", [](Records&) {}, true},
        {"one artefact a byte larger", [](Records& rs) { rs[7].artifacts[0].finding.allocatedBytes += 1; }, false},
        {"one artefact's recovery plan", [](Records& rs) { rs[2].artifacts[3].userReviewedRecoveryPlan = "npm ci"; },
         false},
        {"one artefact protected", [](Records& rs) {
             rs[11].artifacts[0].protections = {ProjectPurgeProtection::trackedFile};
         }, false},
        {"one project fewer", [](Records& rs) { rs.pop_back(); }, false},
    };
    for (const auto& c : cases) {
        publish(many());
        auto& view = open();
        view.focusProject(1200);
        // Ticks the first and the last of the eight artefacts; the last one is looked up again
        // after the publish.
        view.inspector()->checkbox(1201)->click();
        view.inspector()->checkbox(1208)->click();
        settle();
        QScrollBar* ledger = view.ledger()->verticalScrollBar();
        QScrollBar* inspector =
            view.inspector()->findChild<QScrollArea*>(QStringLiteral("project-inspector-scroll"))->verticalScrollBar();
        // Both areas must really scroll. With a range of 0 the positions would be 0 before and
        // after, and the checks below would pass without proving anything.
        ASSERT_GT(ledger->maximum(), 0);
        ASSERT_GT(inspector->maximum(), 0);
        ledger->setValue(ledger->maximum());  // the focused row out of view
        inspector->setValue(inspector->maximum());
        const int ledgerAt = ledger->value();
        const int inspectorAt = inspector->value();
        const auto chosen = view.selection();

        // Built anew and not reused, so the unchanged case holds equal records in different
        // objects: the page has to compare content.
        auto next = many();
        c.edit(next);
        publish(next);
        settle();
        if (c.kept) {
            EXPECT_EQ(view.selection(), chosen) << c.what;
            EXPECT_EQ(ledger->value(), ledgerAt) << c.what;
            EXPECT_EQ(inspector->value(), inspectorAt) << c.what;
            ASSERT_FALSE(view.inspector()->isEmptyState()) << c.what;
            EXPECT_TRUE(view.inspector()->checkbox(1208)->isChecked()) << c.what;
            EXPECT_EQ(view.stageButton()->text(), QStringLiteral("Stage 2 artifacts")) << c.what;
        } else {
            EXPECT_TRUE(view.selection().isEmpty()) << c.what;
            EXPECT_TRUE(view.inspector()->isEmptyState()) << c.what;
            EXPECT_EQ(view.stageButton()->text(), QStringLiteral("Stage 0 artifacts")) << c.what;
        }
        // Holds for both outcomes: the ledger shows the new records whether or not the choice was
        // kept, eleven rows where one project was taken away.
        EXPECT_EQ(view.ledger()->rowCount(), static_cast<int>(next.size())) << c.what;
    }
}

TEST_F(ProjectsPageTest, TheWorkspaceSectionHoldsThePage) {
    ProjectReviewSection section(model().feature<ProjectReviewModel>());
    section.resize(1000, 900);
    section.show();
    settle();
    ASSERT_TRUE(section.page());
    EXPECT_TRUE(section.page()->isVisible());
    // While a review loads, the section has to offer cancelling and to block a second refresh. The
    // status is set by hand, so no real review runs behind it.
    model().feature<ProjectReviewModel>().setStatus(ProjectPurgeViewStatus::loading());
    settle();
    EXPECT_TRUE(section.cancelButton()->isVisible());
    EXPECT_FALSE(section.refreshButton()->isEnabled());
}

}  // namespace
}  // namespace zizarer::test
