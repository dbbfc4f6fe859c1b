// SPDX-License-Identifier: MIT
// The Quick Cleanup page offscreen on a real scan: which parts show in each
// state, the texts the owner reads and which controls a running cleanup
// disables.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include "UiTestSupport.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerServices.h"
#include "pages/cleanup/AutoCleanerCard.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/inspector/AllocationDetailsView.h"
#include "pages/insight/FolderSymlinksView.h"
#include "quovaryui/components/QVStatusPill.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

// Keeps what the page asked the file manager to show.
class RevealingPlatform : public HeadlessPlatform {
public:
    void revealItems(const std::vector<std::string>& paths) override { shown.push_back(paths); }
    // Each call adds one inner list, so a test can check both how many requests were made and
    // which paths went together: `{{"x"}}` is one call with one path.
    std::vector<std::vector<std::string>> shown;
};

// Whether a label below `root` that would show with it reads `text`.
bool showsText(QWidget* root, const QString& text) {
    // The search covers all descendants, and the match is on the label's whole text.
    // `isVisibleTo(root)` doesn't need `root` itself to be on screen but skips labels hidden below
    // it, so a replaced panel still waiting for deletion doesn't count.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && label->text() == text) {
            return true;
        }
    }
    return false;
}

// Members are destroyed in reverse order of declaration, so the model goes before the platform it
// was given, and the temporary folder goes last. Keep `tree` first and `model` last when adding
// members.
class CleanupPageTest : public ::testing::Test {
protected:
    // Only writes the files and builds the model. The scan is left to each test, so a test can add
    // files or links to the tree first, or look at the page before there is a scan.
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        writeFile(tree.path() + "/cache/a.bin", 64 * 1024);
        writeFile(tree.path() + "/logs/b.log", 16 * 1024);
        writeFile(tree.path() + "/notes.txt", 2000);
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
    }
    // Workers are waited for while the model still exists. The scanned folder is removed only
    // later, when the fixture itself is destroyed.
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }
    // Runs the event loop until a result is present and the model is idle again. Both conditions
    // matter: later steps read `model->scan()` and expect controls that a busy model would
    // disable. The ASSERT macros need a function that returns void.
    void scan() {
        model->start(tree.path().toStdString(), std::nullopt, false, false, false);
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
    }
    // A node's id is its index in the scan's node list. The first node with the name wins, so look
    // up only names that occur once in the tree, and only after `scan()`. An unknown name gives
    // -1.
    int64_t idOf(const std::string& name) const {
        const auto& nodes = model->scan()->nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].name == name) {
                return static_cast<int64_t>(i);
            }
        }
        return -1;
    }
    // Returns the first match when several rows have the same button, such as "Remove" on each
    // staged row, and null when none shows. The visibility test skips buttons of panels that were
    // replaced but not yet deleted.
    static StorageButton* button(QWidget* root, const QString& accessible) {
        for (auto* b : root->findChildren<StorageButton*>()) {
            if (b->accessibleName() == accessible && b->isVisibleTo(root)) {
                return b;
            }
        }
        return nullptr;
    }

    QTemporaryDir tree;
    RevealingPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

// The empty state the page shows. Replaced panels are hidden at once and
// deleted on a later turn of the event loop, so a plain search could find one.
StorageEmptyView* shownEmptyView(CleanupPage& page) {
    for (auto* view : page.body()->findChildren<StorageEmptyView*>()) {
        if (view->isVisibleTo(page.body())) {
            return view;
        }
    }
    return nullptr;
}

TEST_F(CleanupPageTest, EmptyBeforeAScanAndWithoutSuggestions) {
    CleanupPage page(*model);
    page.resize(900, 700);
    page.show();
    EXPECT_EQ(page.subtitle()->text(), QStringLiteral("Review Trash, or scan a folder to find cleanup candidates."));
    auto* empty = shownEmptyView(page);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->title(), QStringLiteral("Scan to find rebuildable items"));

    // The page made before the scan is kept, so this also checks the change from one empty state
    // to the other. The candidate list is then set to empty, whatever the scan left in it, and
    // `rebuild()` applies it without waiting for the page to follow the model.
    scan();
    model->setQuickCleanupCandidateIDs({}, testSeam());
    page.rebuild();
    EXPECT_EQ(page.subtitle()->text(), QStringLiteral("Pick caches, dependencies and builds to clean up."));
    ASSERT_NE(shownEmptyView(page), nullptr);
    EXPECT_EQ(shownEmptyView(page)->title(), QStringLiteral("No rebuildable items found in this scan"));
    // No visibility filter here: even a hidden card below the body would fail the check.
    EXPECT_EQ(page.body()->findChild<AutoCleanerCard*>(), nullptr);
}

TEST_F(CleanupPageTest, SuggestionsShowTheCardInsteadOfTheEmptyState) {
    scan();
    model->setQuickCleanupCandidateIDs({idOf("cache"), idOf("logs")}, testSeam());
    CleanupPage page(*model);
    page.show();
    auto* card = page.body()->findChild<AutoCleanerCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(shownEmptyView(page), nullptr);
    // Only the start of the text is compared. The two candidate ids give the "2"; what stands in
    // the parentheses is left open.
    EXPECT_TRUE(card->reviewButton()->text().startsWith(QStringLiteral("Review 2 items (")));
    EXPECT_TRUE(card->reviewButton()->isEnabled());
}

TEST_F(CleanupPageTest, StagedReviewAndWhatABusyModelDisables) {
    scan();
    // Puts the ids straight into the staged list, so no staging callback has to be waited for.
    model->setStaged({idOf("logs"), idOf("notes.txt")}, testSeam());
    CleanupPage page(*model);
    page.show();
    settle();
    EXPECT_EQ(page.subtitle()->text(),
              QStringLiteral("Review your folders and choose how to clean up. Items with issues are kept."));
    ASSERT_NE(page.measurement(), nullptr);
    ASSERT_NE(page.cleanupButton(), nullptr);
    EXPECT_EQ(page.cleanupButton()->accessibleName(), QStringLiteral("Move to Trash…"));
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("Trash still uses disk space until it is emptied.")));
    auto* toggle = page.body()->findChild<QCheckBox*>();
    // Passes when the check box is absent and also when it exists but is hidden.
    EXPECT_TRUE(!toggle || !toggle->isVisibleTo(page.body())) << "no staged item may be deleted permanently";

    // The measurement panel survives a rebuild with the same selection.
    RemovalMeasurementView* measurement = page.measurement();
    page.rebuild();
    EXPECT_EQ(page.measurement(), measurement);

    // Busy is switched on and off by hand, with a `rebuild()` after each change, so the checks
    // don't depend on when the page would refresh by itself.
    model->setBusy(true, testSeam());
    page.rebuild();
    EXPECT_FALSE(page.cleanupButton()->isEnabled());
    // The button must still be there while the model is busy, only disabled: `button()` finds
    // visible buttons and would return null for a hidden one.
    EXPECT_FALSE(button(page.body(), QStringLiteral("Remove"))->isEnabled());
    model->setBusy(false, testSeam());
    page.rebuild();
    // Two rows are staged and `button()` takes the first "Remove" it finds. The check needs only
    // the count, which drops from 2 to 1, so it holds for either row.
    QTest::mouseClick(button(page.body(), QStringLiteral("Remove")), Qt::LeftButton);
    EXPECT_EQ(model->staged().size(), 1u);
}

// A staged folder's symbolic-link review takes the row's width, as the
// inspector's copy does: its header reads whole ("Symlinks" and the count)
// and its body is not squeezed to a word a line.
TEST_F(CleanupPageTest, AStagedFoldersSymlinkReviewTakesTheRowsWidth) {
    // The link must exist before `scan()` so that it belongs to the scanned tree. Its target is
    // relative and names the file beside it in "cache".
    ASSERT_EQ(::symlink("a.bin", (tree.path() + "/cache/link").toLocal8Bit().constData()), 0);
    scan();
    model->setStaged({idOf("cache")}, testSeam());
    CleanupPage page(*model);
    // The fixed page width gives the 400 pixel minimum below its meaning: the review has to get a
    // good part of 900 pixels.
    page.resize(900, 700);
    page.show();
    settle();
    auto* section = page.body()->findChild<FolderSymlinksView*>();
    ASSERT_NE(section, nullptr);
    // The section exists before its index does, because the index arrives later. The second
    // `settle()` lets the layout take up the loaded content before widths are read.
    ASSERT_TRUE(waitFor([&] { return section->model().index().has_value(); }));
    settle();
    auto* header = section->findChild<QAbstractButton*>(QStringLiteral("symlinks-header"));
    ASSERT_NE(header, nullptr);
    // A width of at least the size hint means the header has the room it asks for, whatever font
    // the test machine uses.
    EXPECT_GE(header->width(), header->sizeHint().width()) << "the header is cut";
    EXPECT_GE(section->width(), 400) << "the review is squeezed beside the row's texts";
}

TEST_F(CleanupPageTest, AMeasurementGoesWithTheSelectionItMeasured) {
    scan();
    model->setStaged({idOf("logs"), idOf("notes.txt")}, testSeam());
    CleanupPage page(*model);
    page.show();
    settle();
    RemovalMeasurementView* measurement = page.measurement();
    ASSERT_NE(measurement, nullptr);
    // A default report is enough, since the test looks only at whether the panel holds one. No
    // real measurement has to run.
    measurement->showReport(diskcore::LiveRemovalReport{});
    // Changes the model without touching the staged list, so the page updates while the measured
    // selection stays the same.
    model->setQuickCleanupCandidateIDs({idOf("logs")}, testSeam());
    settle();
    EXPECT_TRUE(page.measurement()->report().has_value()) << "the same selection keeps its measurement";
    model->unstage(idOf("notes.txt"));
    settle();
    // The panel is fetched again and the old pointer is not used, because a changed selection may
    // bring a new panel object.
    ASSERT_NE(page.measurement(), nullptr);
    EXPECT_FALSE(page.measurement()->report().has_value()) << "another selection is measured afresh";
    EXPECT_TRUE(page.measurement()->measureButton()->isEnabled());
}

TEST_F(CleanupPageTest, StagedRowsShowAllocationDetailsCautionAndSharedSize) {
    // "second" holds the other name of a file the scan charged to "first":
    // the scan gives it nothing, and its file shares storage.
    writeFile(tree.path() + "/first/one.bin", 8192);
    // `link()` creates no folders, so "second" has to exist first. After the call both names refer
    // to one file on disk, with one allocation of storage.
    ASSERT_TRUE(QDir().mkpath(tree.path() + "/second"));
    ASSERT_EQ(::link((tree.path() + "/first/one.bin").toLocal8Bit().constData(),
                     (tree.path() + "/second/one.bin").toLocal8Bit().constData()),
              0);
    scan();
    ASSERT_TRUE(model->allocationIndex());
    const int64_t logs = idOf("logs"), notes = idOf("notes.txt"), first = idOf("first"), second = idOf("second");
    // Confirms the setup before the page is checked: the shared file was charged to "first", which
    // leaves "second" at zero. The "Shared" size expected further down rests on this.
    ASSERT_EQ(model->scan()->nodes[static_cast<size_t>(second)].allocatedBytes, 0);
    // Only "logs" is a suggestion, so of the four staged rows one carries the "Rebuildable" label
    // and the other three carry the pill, which gives the count of 3 below.
    model->setQuickCleanupCandidateIDs({logs}, testSeam());
    model->setStaged({logs, notes, first, second}, testSeam());
    CleanupPage page(*model);
    page.show();
    settle();

    const auto details = page.body()->findChildren<AllocationDetailsView*>();
    ASSERT_EQ(details.size(), 4);
    QStringList values, shared;
    for (auto* view : details) {
        values << QString::fromStdString(view->texts().value);
        shared << QString::fromStdString(view->texts().sharedLabel.value_or(""));
    }
    // Rows in id order; each file of the pair frees nothing alone.
    const auto byteText = [](int64_t bytes) { return QString::fromStdString(diskcore::DiskFormat::bytes(bytes)); };
    const auto& nodes = model->scan()->nodes;
    EXPECT_TRUE(values.contains(byteText(nodes[static_cast<size_t>(logs)].allocatedBytes))) << values.join("|").toStdString();
    // Both "first" and "second" report one shared entry, although the scan charged the bytes to
    // only one of them.
    EXPECT_EQ(shared.count(QStringLiteral("1 file entry shares storage")), 2) << shared.join("|").toStdString();

    QStringList sizes;
    for (auto* label : page.body()->findChildren<QLabel*>(QStringLiteral("staged-size"))) {
        sizes << label->text();
    }
    // Just one row reads "Shared": "second", with nothing charged to it. "first" shows its
    // allocated size even though its file is shared too.
    EXPECT_EQ(sizes.count(QStringLiteral("Shared")), 1) << sizes.join("|").toStdString();
    EXPECT_TRUE(sizes.contains(byteText(nodes[static_cast<size_t>(first)].allocatedBytes)));

    // The suggestion keeps its "Rebuildable" label; the others carry the
    // caution pill of their category (none here: "Regeneration unconfirmed").
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("Rebuildable · Downloads or rebuilds may be needed")));
    QStringList pills;
    for (auto* pill : page.body()->findChildren<quovary::QVStatusPill*>()) {
        pills << pill->accessibleName();
    }
    EXPECT_EQ(pills.count(QStringLiteral("Regeneration unconfirmed")), 3) << pills.join("|").toStdString();

    // Both names staged together free the file once.
    diskcore::CancellationToken token;
    // Measures the same two paths outside the page, to get a figure the page's total can be
    // compared with. The token is never cancelled, so the measurement isn't cut short by it.
    const auto report = diskcore::RemovalMeasurement::measure(
        {model->scan()->path(first), model->scan()->path(second)}, {}, diskcore::RemovalMeasurement::kStandardEntryLimit,
        token);
    model->setStaged({first, second}, testSeam());
    page.rebuild();
    // The pair frees 8192 bytes, not 16384: the storage is released once, and only because both
    // names are in the selection.
    EXPECT_EQ(report.total.freesBytes, 8192);
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("2 items · ") + byteText(report.total.freesBytes) +
                                           QStringLiteral(" exclusive allocation")));
}

// Unlike the busy test above, this one never calls `rebuild()`. The page has to notice the change
// in the model by itself, both when work starts and when it ends.
TEST_F(CleanupPageTest, StartingWorkDisablesTheControlsAtOnce) {
    scan();
    model->setStaged({idOf("logs")}, testSeam());
    CleanupPage page(*model);
    page.show();
    settle();
    ASSERT_TRUE(page.cleanupButton()->isEnabled());
    // A run holds the model busy and changes the list item by item; the
    // page follows the list a few times a second, but the start of the work
    // shows at once.
    model->setBusy(true, testSeam());
    model->setProgress("Cleaning 1 of 1 · logs", testSeam());
    settle(60);
    ASSERT_NE(page.cleanupButton(), nullptr);
    EXPECT_FALSE(page.cleanupButton()->isEnabled());
    EXPECT_FALSE(button(page.body(), QStringLiteral("Remove"))->isEnabled());
    model->setBusy(false, testSeam());
    settle(60);
    EXPECT_TRUE(page.cleanupButton()->isEnabled());
}

TEST_F(CleanupPageTest, ManyKeptItemsDrawTheFirstRowsAndCountTheRest) {
    // Five files more than the cap are enough to force the counting line. The folders and the
    // fixture's own files get failures too, so the total is taken from the map and not from this
    // number.
    const size_t extra = CleanupPage::kMaximumRows + 5;
    for (size_t i = 0; i < extra; ++i) {
        writeFile(tree.path() + "/kept/" + QString::number(i) + ".log", 10);
    }
    scan();
    FailureTexts failures;
    // Ids are indices into the node list. Counting from 1 leaves out node 0 and gives each other
    // node a failure.
    for (int64_t id = 1; id < static_cast<int64_t>(model->scan()->nodes.size()); ++id) {
        failures[id] = "Kept.";
    }
    // Read before the map is moved into the model, since a moved-from map can't be relied on for
    // its size.
    const size_t total = failures.size();
    model->setQuickCleanupFailures(std::move(failures), testSeam());
    CleanupPage page(*model);
    page.show();
    size_t inspectButtons = 0;
    for (auto* b : page.body()->findChildren<QAbstractButton*>()) {
        // The comparison adds 1 for a match and 0 otherwise.
        inspectButtons += b->accessibleName() == QStringLiteral("Inspect kept item");
    }
    EXPECT_EQ(inspectButtons, CleanupPage::kMaximumRows);
    // The line counts what has no row: with a total of the cap plus 11 it reads "+ 11 more kept or
    // skipped items".
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("+ ") + QString::number(total - CleanupPage::kMaximumRows) +
                                           QStringLiteral(" more kept or skipped items")));
}

TEST_F(CleanupPageTest, AfterACleanupTheNoticeAndKeptItems) {
    scan();
    // Nothing exists at this path and nothing needs to. The platform only records the request, so
    // the test checks that the path is passed on as given.
    model->setLastTrashedURLs({tree.path().toStdString() + "/gone"}, testSeam());
    model->setQuickCleanupFailures({{idOf("logs"), "The cleanup candidate changed: b.log."}}, testSeam());
    CleanupPage page(*model);
    page.show();
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("Moved to Trash")));
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("Kept or skipped")));
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("The cleanup candidate changed: b.log.")));
    ASSERT_NE(button(page.body(), QStringLiteral("Show in Trash")), nullptr);
    button(page.body(), QStringLiteral("Show in Trash"))->click();
    EXPECT_EQ(platform.shown, (std::vector<std::vector<std::string>>{{tree.path().toStdString() + "/gone"}}))
        << "the moved items, selected where they lie in the Trash";
    // The result of a cleanup counts as content, so the empty state stays away even though nothing
    // is staged. The same is checked below for permanent deletion.
    EXPECT_EQ(shownEmptyView(page), nullptr);

    // Clearing the trashed list while setting a deletion count leaves permanent deletion as the
    // only result, so the earlier notice has to go and the new one has to take its place.
    model->setLastTrashedURLs({}, testSeam());
    model->setLastPermanentlyDeletedCount(2, testSeam());
    page.rebuild();
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("2 permanently deleted")));
    EXPECT_FALSE(showsText(page.body(), QStringLiteral("Moved to Trash")));
    EXPECT_EQ(shownEmptyView(page), nullptr);
}

// A page that followed the model through a series of changes shows what a
// page made at once on the final state shows: the same parts in the same
// order with the same texts and accessible names, and the same Tab order.
class CleanupPageFollowTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        writeFile(tree.path() + "/app/package.json", 20);
        writeFile(tree.path() + "/app/node_modules/m.js", 300);
        writeFile(tree.path() + "/.npm/_cacache/c.bin", 400);
        writeFile(tree.path() + "/docs/a.txt", 500);
        // Makes f1000.bin to f1204.bin, with sizes from 10 to 214 bytes. Starting at 1000 keeps
        // all names four digits long, so name order and number order agree.
        for (int i = 0; i < 205; ++i) {
            writeFile(tree.path() + "/many/f" + QString::number(1000 + i) + ".bin", 10 + i);
        }
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        // The scanned tree doubles as the home folder, so `.npm/_cacache` lies where npm keeps its
        // cache.
        services.home = tree.path().toStdString();
        services.preflight = [](auto&&...) {};  // every item passes its checks
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), std::nullopt, false, false, false);
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
    }
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }
    int64_t idOf(const std::string& name) const { return uitest::nodeID(*model, name); }
    // `file(5)` is the node of "f1005.bin".
    int64_t file(int i) const { return idOf("f" + std::to_string(1000 + i) + ".bin"); }
    // Staging finishes later through a callback, so this waits for the callback and for an idle
    // model. Each item is therefore done before the next begins, and a case's calls take effect in
    // the order they are written.
    void stage(int64_t id) {
        bool finished = false;
        model->stage(id, {}, {}, [&] { finished = true; });
        ASSERT_TRUE(waitFor([&] { return finished && !model->busy(); }));
    }

protected:
    // The visible parts of the page's body in layout order, one line each.
    static void describe(QLayout* layout, QWidget* root, QStringList& lines) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QLayout* inner = item->layout()) {
                describe(inner, root, lines);
                continue;
            }
            QWidget* widget = item->widget();
            if (!widget || !widget->isVisibleTo(root)) {
                continue;
            }
            // The meta object is compared exactly, so a label or button never counts as a plain
            // box. A box with an accessible name gets its own line, because the name is something
            // the page offers.
            if (QLayout* own = widget->layout(); own && widget->metaObject() == &QWidget::staticMetaObject &&
                                                 widget->accessibleName().isEmpty()) {
                describe(own, root, lines);  // a plain box shows nothing of its own
                continue;
            }
            QString line = QString::fromLatin1(widget->metaObject()->className());
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                line += QStringLiteral(" ") + label->text();
            }
            // State is part of the line, so two pages with equal texts still differ when a button
            // is checked or enabled on only one of them. A ticked, disabled check box would read
            // "QCheckBox Text [on] [disabled]".
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                line += QStringLiteral(" ") + button->text() + (button->isChecked() ? " [on]" : "") +
                        (button->isEnabled() ? "" : " [disabled]");
            }
            if (!widget->accessibleName().isEmpty()) {
                line += QStringLiteral(" «") + widget->accessibleName() + QStringLiteral("»");
            }
            lines << line;
            if (QLayout* own = widget->layout()) {
                describe(own, root, lines);
            }
        }
    }
    static QStringList parts(CleanupPage& page) {
        QStringList lines;
        describe(page.body()->layout(), page.body(), lines);
        return lines;
    }
    // The body's controls in the order Tab visits them.
    static QStringList tabOrder(CleanupPage& page) {
        QStringList order;
        QWidget* start = page.window();
        for (QWidget* at = start->nextInFocusChain(); at && at != start; at = at->nextInFocusChain()) {
            if ((at->focusPolicy() & Qt::TabFocus) && page.body()->isAncestorOf(at) && at->isVisibleTo(&page)) {
                auto* button = qobject_cast<QAbstractButton*>(at);
                // A button without an accessible name is listed by its text. Any other nameless
                // control adds an empty entry, which still counts in the comparison.
                order << (at->accessibleName().isEmpty() && button ? button->text() : at->accessibleName());
            }
        }
        return order;
    }
    // The followed page and one made now agree once both have settled (the
    // totals and the symlink counts arrive from the workers).
    void expectSameAsMadeAtOnce(CleanupPage& followed, const char* what) {
        CleanupPage fresh(*model);
        // Both pages get the same size, so a difference can't come from the space they have.
        fresh.resize(followed.size());
        fresh.show();
        // The descriptions are taken anew on each try, since either page may still be waiting for
        // results. The test fails only if the two never agree within the time limit, and then
        // prints both.
        const bool same = waitFor([&] {
            return !followed.totalPending() && parts(followed) == parts(fresh) && tabOrder(followed) == tabOrder(fresh);
        }, 5000);
        EXPECT_TRUE(same) << what << "\nfollowed:\n" << parts(followed).join("\n").toStdString()
                          << "\nmade at once:\n" << parts(fresh).join("\n").toStdString()
                          << "\nTab followed: " << tabOrder(followed).join(" | ").toStdString()
                          << "\nTab made at once: " << tabOrder(fresh).join(" | ").toStdString();
    }

public:
    // Public because the cases below reach the model through a `CleanupPageFollowTest&`. A derived
    // test class may not use protected members through a reference to its base.
    QTemporaryDir tree;
    RevealingPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

TEST_F(CleanupPageFollowTest, AFollowedPageEqualsOneMadeAtOnce) {
    // `changes` gets the fixture and alters only the model, never the page. `what` names the case
    // in a failure message.
    struct Case {
        const char* what;
        std::function<void(CleanupPageFollowTest&)> changes;
    };
    const std::vector<Case> cases = {
        {"items staged out of order, folders with sections and permanent places among them",
         [](CleanupPageFollowTest& t) {
             t.stage(t.idOf("docs"));
             t.stage(t.file(5));
             t.stage(t.file(2));
             t.stage(t.idOf("_cacache"));
             t.stage(t.idOf("node_modules"));
             t.stage(t.file(9));
         }},
        {"a removal from the middle",
         [](CleanupPageFollowTest& t) {
             // Stages six files and takes out the third, which leaves 1, 2, 4, 5 and 6: the rows
             // on both sides of the gap must close up in the right order.
             for (int i = 1; i <= 6; ++i) {
                 t.stage(t.file(i));
             }
             t.model->unstage(t.file(3));
         }},
        {"everything unstaged again",
         [](CleanupPageFollowTest& t) {
             // Ends with an empty staged list, so the followed page has to drop all it built for
             // the two items.
             t.stage(t.idOf("docs"));
             t.stage(t.file(4));
             t.model->unstage(t.idOf("docs"));
             t.model->unstage(t.file(4));
         }},
        {"the switch turned off, a warning accepted, a suggestion",
         [](CleanupPageFollowTest& t) {
             t.stage(t.idOf("_cacache"));
             t.stage(t.idOf("node_modules"));
             t.stage(t.file(7));
             // The loop below turns this switch on before each case, so turning it off here is a
             // real change that the page has to follow.
             t.model->setDeleteNodeCachesPermanently(false);
             t.model->setIncompleteCleanup(
                 {{t.file(7), diskcore::CleanupIncompleteReview::withDetails(2, {"locked: unreadable"})}},
                 testSeam());
             t.model->setQuickCleanupCandidateIDs({t.idOf("node_modules")}, testSeam());
         }},
        {"past the row cap, a drawn row removed so the next one moves up",
         [](CleanupPageFollowTest& t) {
             // Leaves 204 staged items, still more than are drawn, so removing a row must both
             // bring in a new one and lower the count of the rest.
             for (int i = 0; i < 205; ++i) {
                 t.stage(t.file(i));
             }
             t.model->unstage(t.file(10));
         }},
    };
    for (const Case& c : cases) {
        // The cases share one model, so its state is put back first. The page is made after the
        // reset and before the changes, and settles in between, so it lives through the whole
        // series instead of starting at the end.
        model->setStaged({}, testSeam());
        model->setIncompleteCleanup({}, testSeam());
        model->setQuickCleanupCandidateIDs({}, testSeam());
        model->setDeleteNodeCachesPermanently(true);
        CleanupPage page(*model);
        page.resize(900, 700);
        page.show();
        settle();
        c.changes(*this);
        settle();
        expectSameAsMadeAtOnce(page, c.what);
    }
}

TEST_F(CleanupPageFollowTest, RowsStayWhileTheirItemsStayAndTheCapCountsTheRest) {
    // Made before anything is staged, so its rows come from following the model and not from a
    // single build.
    CleanupPage page(*model);
    page.resize(900, 700);
    page.show();
    for (int i = 0; i < 205; ++i) {
        stage(file(i));
    }
    settle();
    // Finds the visible label with the file's name. Its address serves as the row's identity: the
    // same pointer later means the row was kept, not built again with the same text.
    const auto rowOf = [&](int i) -> QWidget* {
        const QString name = QStringLiteral("f") + QString::number(1000 + i) + QStringLiteral(".bin");
        for (QLabel* label : page.body()->findChildren<QLabel*>()) {
            if (label->text() == name && label->isVisibleTo(page.body())) {
                return label;
            }
        }
        return nullptr;
    };
    QWidget* kept = rowOf(3);
    ASSERT_NE(kept, nullptr);
    // Files 0 to 199 fill the 200 rows, so `file(200)` is the first without one, and 205 - 200
    // gives the "5 more" below.
    EXPECT_EQ(rowOf(200), nullptr) << "the 201st item draws no row";
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("+ 5 more staged items")));

    // 204 items remain and 200 are drawn, so 4 are left to count, and `file(200)` takes the last
    // row.
    model->unstage(file(0));
    settle();
    EXPECT_EQ(rowOf(3), kept) << "a row stays while its item stays";
    EXPECT_NE(rowOf(200), nullptr) << "the next item moves up into the rows";
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("+ 4 more staged items")));
    // The exclusive total is computed in the background, and `stagedExclusiveBytes()` is
    // dereferenced below, so the wait has to come first.
    ASSERT_TRUE(waitFor([&] { return !page.totalPending(); }));
    // The total covers all 204 staged items, not just the 200 that have a row.
    EXPECT_TRUE(showsText(page.body(), QStringLiteral("204 items · ") +
                                                             QString::fromStdString(diskcore::DiskFormat::bytes(
                                                                 *model->stagedExclusiveBytes())) +
                                                             QStringLiteral(" exclusive allocation")));
}

}  // namespace
}  // namespace zizarer
