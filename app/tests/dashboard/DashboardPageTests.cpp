// SPDX-License-Identifier: MIT
// The Dashboard's page, its Trash panels and its probe, offscreen.
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>
#include <QHeaderView>
#include <QTableView>
#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/dashboard/DashboardModel.h"
#include "model/dashboard/DashboardTexts.h"
#include "pages/common/StorageButton.h"
#include "pages/dashboard/DashboardSamplingProbe.h"
#include "pages/dashboard/DashboardScreenshots.h"
#include "pages/dashboard/DashboardTrashPanel.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/dashboard/StorageDashboardMetricsView.h"
#include "pages/dashboard/TrashInventoryView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

diskcore::TrashInventoryReport trashOf(size_t count, int64_t skipped = 0) {
    diskcore::TrashInventoryReport report = cannedTrash();
    // Cuts the canned list short, or pads it with default-constructed items when count is larger
    // than the list.
    report.items.resize(count);
    report.skipped = skipped;
    return report;
}

TrashInventoryModel::Measure answering(diskcore::TrashInventoryReport report) {
    // The report is captured by value, so each measurement gives the same answer. The excluded
    // folders and the cancellation token are ignored.
    return [report](const auto&, const auto&) { return report; };
}

class DashboardPageTest : public ModelTest {
protected:
    // Each test gets a fresh model over canned collectors. It holds no report until something,
    // such as showing a DashboardView, asks for one.
    DashboardModel dashboard{{[] { return cannedDashboardReport(); }, [] { return cannedDashboardHealth(); }}};
};

TEST_F(DashboardPageTest, TheTrashPanelFollowsItsInventory) {
    std::atomic<bool> release{false};
    TrashInventoryModel slow([&](const auto&, const auto& token) {
        // Holds the measurement until the test releases it. Watching the token as well lets a
        // cancelled measurement end instead of keeping its thread busy. The flag is declared
        // before the model, so it outlives the callback that refers to it.
        while (!release && !token.isCancelled()) {
            QThread::msleep(2);
        }
        return trashOf(0);
    });
    DashboardTrashPanel running(slow, [] { return std::vector<std::string>{}; }, [] { return true; }, platform);
    slow.refresh({});
    // Brings the panel up to date at once, so its texts can be read without running the event
    // loop.
    running.rebuildNow();
    EXPECT_EQ(running.stateTexts(), QStringList{"Reading Trash item names and sizes…"});
    // The panel itself is not shown in this test, so isVisible() would be false for all its
    // children. isVisibleTo() asks whether the child would show if the panel did.
    EXPECT_FALSE(running.refreshButton()->isVisibleTo(&running));
    EXPECT_TRUE(running.progress()->isVisibleTo(&running));
    release = true;

    // Each row gives the item count, the skipped count and the expected texts. For one item the
    // second text is only a beginning, and the row with four items is left empty because its lines
    // are checked by index below.
    const std::tuple<size_t, int64_t, QStringList> measured[] = {
        {0, 0, {QString::fromStdString(DashboardTexts::trashSummary(0, 0))}},
        {1, 0, {QString::fromStdString(DashboardTexts::trashSummary(7'340'032'000, 1)), "holiday-2023.mov | "}},
        {4, 1, {}},
    };
    for (const auto& [count, skipped, expected] : measured) {
        TrashInventoryModel inventory(answering(trashOf(count, skipped)));
        DashboardTrashPanel panel(inventory, [] { return std::vector<std::string>{}; }, [] { return true; }, platform);
        inventory.refresh({});
        ASSERT_TRUE(waitUntil([&] { return !inventory.loading(); }));
        panel.rebuildNow();
        QStringList texts = panel.stateTexts();
        EXPECT_TRUE(panel.refreshButton()->isVisibleTo(&panel));
        if (count == 4) {
            // Four items with one skipped give six lines: the summary, three items, "+ 1 more
            // item" for the fourth, and the note on the skipped one.
            ASSERT_EQ(texts.size(), 6) << texts.join("\n").toStdString();
            EXPECT_EQ(texts[4], QStringLiteral("+ 1 more item"));
            EXPECT_EQ(texts[5], QStringLiteral("1 item skipped; measured size is partial."));
        } else {
            ASSERT_EQ(texts.size(), expected.size()) << texts.join("\n").toStdString();
            EXPECT_EQ(texts[0], expected[0]);
            if (count == 1) {
                EXPECT_TRUE(texts[1].startsWith(QStringLiteral("holiday-2023.mov | ")));
            }
        }
    }

    // The return type has to be spelled out: a lambda that only throws would be deduced to return
    // void and would not fit the Measure signature.
    TrashInventoryModel failing([](const auto&, const auto&) -> diskcore::TrashInventoryReport {
        throw diskcore::EngineError("TrashInventory", 1, "Home Trash is excluded by your folder settings.");
    });
    DashboardTrashPanel failed(failing, [] { return std::vector<std::string>{}; }, [] { return true; }, platform);
    failing.refresh({});
    // Loading ends on a failure too, so the same wait serves for success and error.
    ASSERT_TRUE(waitUntil([&] { return !failing.loading(); }));
    failed.rebuildNow();
    EXPECT_EQ(failed.stateTexts(), QStringList{"Home Trash is excluded by your folder settings."});
    // After a failure the panel offers no refresh. Opening the Trash remains as the way on.
    EXPECT_FALSE(failed.refreshButton()->isVisibleTo(&failed));
    EXPECT_TRUE(failed.openButton()->isVisibleTo(&failed));
}

// Narrower than 760 the two rows stack; from 760 the cleanup panel stands
// beside the capacity panel at 0.43 of the width, at most 340.
TEST_F(DashboardPageTest, RowsStackBelow760AndTheCleanupPanelWidthFollows) {
    DashboardView page(model(), dashboard, answering(trashOf(2)));
    page.show();
    // Showing the page is what starts the collection. The layout is measured only after the report
    // is in, so that late content cannot move the panels between the checks.
    ASSERT_TRUE(waitUntil([&] { return dashboard.report() && !dashboard.loading(); }));
    page.rebuildNow();
    // The width is 0.43 of the page, cut to a whole number: 760 gives 326.8 and so 326, 790 gives
    // 339.7 and so 339, while 1100 would give 473 and is held at 340. The last column is the
    // panel's minimum height, 190 when stacked and 294 side by side. The -1 is not read, because a
    // stacked panel's width is not checked.
    const std::tuple<int, bool, int, int> cases[] = {
        {759, false, -1, 190},
        {760, true, 326, 294},
        {790, true, 339, 294},
        {1100, true, 340, 294},
    };
    for (auto [width, wide, cleanupWidth, minimumHeight] : cases) {
        page.resize(width, 900);
        // Runs the layout for the new size. Without it the positions read below could still be
        // those of the previous width.
        QCoreApplication::processEvents();
        EXPECT_EQ(page.isWide(), wide) << width;
        EXPECT_EQ(page.cleanupPanel()->minimumHeight(), minimumHeight) << width;
        if (wide) {
            EXPECT_EQ(page.cleanupPanel()->width(), cleanupWidth) << width;
            // Equal tops mean that the two panels share a row. When stacked, the cleanup panel has
            // to start further down than the capacity panel.
            EXPECT_EQ(page.cleanupPanel()->y(), page.capacityPanel()->y()) << width;
        } else {
            EXPECT_GT(page.cleanupPanel()->y(), page.capacityPanel()->y()) << width;
        }
    }
}

TEST_F(DashboardPageTest, TheReportIsCollectedOnceAndTheTrashOnEveryShow) {
    int measurements = 0;
    DashboardView page(model(), dashboard, [&](const auto&, const auto&) {
        return trashOf(1);
    });
    QObject::connect(&page.trashInventory(), &TrashInventoryModel::loadingChanged, [&] {
        // The signal also comes when a measurement ends, so only the changes to loading are
        // counted.
        measurements += page.trashInventory().loading() ? 1 : 0;
    });
    EXPECT_TRUE(page.refreshButton()->isEnabled());
    page.show();
    ASSERT_TRUE(waitUntil([&] { return dashboard.report() && !dashboard.loading(); }));
    // Kept to compare with the report after the second show: another collection would have
    // replaced it.
    const auto first = dashboard.report();
    page.hide();
    page.show();
    ASSERT_TRUE(waitUntil([&] { return !page.trashInventory().loading(); }));
    EXPECT_EQ(dashboard.report(), first) << "a report exists: showing again does not collect";
    // The page was shown twice, so two measurements have started.
    EXPECT_EQ(measurements, 2);

    const auto reviewSnapshots = [](DashboardView& view) -> StorageButton* {
        for (auto* button : view.findChildren<StorageButton*>()) {
            if (button->text() == QStringLiteral("Review local snapshots") && button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    };
    // This system keeps no local snapshots: nothing offers to review them.
    page.rebuildNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(reviewSnapshots(page), nullptr);

    // Where the system keeps them, the action opens the details and keeps
    // them open.
    DashboardModel withSnapshots{{[] {
                                      auto report = cannedDashboardReport();
                                      // One snapshot name is the only difference from the canned
                                      // report, so it alone brings out the button that the first
                                      // page lacks.
                                      report.pressure.localSnapshotNames = std::vector<std::string>{"daily"};
                                      return report;
                                  },
                                  [] { return cannedDashboardHealth(); }}};
    DashboardView other(model(), withSnapshots, answering(trashOf(1)));
    other.show();
    ASSERT_TRUE(waitUntil([&] { return withSnapshots.report() && !withSnapshots.loading(); }));
    other.rebuildNow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(other.showingSystemDetails());
    // The second click finds the details already open and must leave them so, where a toggle would
    // close them. The button is looked up again each time because opening the details may have
    // replaced it.
    for (int i = 0; i < 2; ++i) {
        StorageButton* review = reviewSnapshots(other);
        ASSERT_NE(review, nullptr);
        review->click();
        EXPECT_TRUE(other.showingSystemDetails());
    }
}

// The page's labels that show (`under` and below), by text.
QStringList shownTexts(QWidget& page) {
    QStringList texts;
    for (auto* label : page.findChildren<QLabel*>()) {
        // A label inside a hidden section is left out even if it is not hidden itself, since
        // isVisibleTo() looks at the ancestors up to the page.
        if (label->isVisibleTo(&page)) {
            texts << label->text();
        }
    }
    return texts;
}

// Returns the first showing label whose text begins with the prefix, or null. A rebuild may delete
// the label, so callers that keep the result hold it in a QPointer.
QLabel* shownLabel(QWidget& page, const QString& prefix) {
    for (auto* label : page.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&page) && label->text().startsWith(prefix)) {
            return label;
        }
    }
    return nullptr;
}

// A rebuild fills again only the sections whose inputs changed: each change
// below reaches the section that shows it, and the sections it does not
// concern keep their widgets (a new I/O sample every 2 seconds used to
// refill the whole page, hidden details included).
TEST_F(DashboardPageTest, EachSectionIsFilledAgainOnlyWhenItsInputsChange) {
    std::atomic<int> readings{0};
    std::atomic<int> measurements{0};
    DashboardView page(model(), dashboard, [&](const auto&, const auto&) {
        // The first measurement finds one item and later ones two, so measuring again changes the
        // size that the panels show.
        return trashOf(++measurements == 1 ? 1 : 2);
    });
    page.probe()->setReading([&] {
        // The counters grow by 2 MB read and 4 MB written per 2 seconds of uptime, so two samples
        // in a row give a read rate of 1,000,000 bytes per second, the figure looked for in the
        // first change.
        const int n = ++readings;
        diskcore::StorageDashboardMetrics::IOSample sample;
        sample.uptime = 100.0 + 2.0 * n;
        sample.bootTime = diskcore::Date{1000};
        sample.drivers.push_back({1 << 16, uint64_t(2'000'000) * n, uint64_t(4'000'000) * n});
        return sample;
    });
    // A short pause only makes the samples come sooner. The rate is worked out from the uptime in
    // the samples, which moves on by 2 seconds each time, so the expected figure stays the same.
    page.probe()->setInterval(std::chrono::milliseconds(1));
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return dashboard.report() && !dashboard.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return !page.trashInventory().loading(); }));
    page.rebuildNow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.systemDetails()->findChildren<QLabel*>().size() <= 2) << "closed details are not filled";

    // A QPointer turns null when its label is deleted. One that still points to a label after a
    // rebuild therefore proves that the section kept its widgets.
    QPointer<QLabel> score = shownLabel(page, QStringLiteral("Storage readiness · "));
    QPointer<QLabel> capacity = shownLabel(page, QStringLiteral("startup storage"));
    QPointer<QLabel> latest = shownLabel(page, QStringLiteral("No scan yet."));
    ASSERT_TRUE(score && capacity && latest);

    TreeBuilder tree("/data/project");
    tree.file(0, "movie.mov", 3'000'000'000);
    const diskcore::SharedScan scan = tree.build();
    const auto scanSize = QString::fromStdString(diskcore::DiskFormat::bytes(3'000'000'000));
    const QString measured = QString::fromStdString(DashboardTexts::rate(
        diskcore::StorageDashboardMetrics::Rate::measured(1'000'000)));
    // A row passes when, after make, a label below where starts with shows and the labels in kept
    // are still the same widgets.
    struct Change {
        const char* what;
        std::function<void()> make;
        QWidget* where;                       // the section that shows it
        QString shows;                        // the start of a text the change must bring there
        // These point to the QPointer variables and are not copies of them, because the variables
        // are set again after each change. A copy would go on following a label that an earlier
        // change had rightly replaced.
        std::vector<QPointer<QLabel>*> kept;  // labels of sections it does not concern
    };
    // The changes add up, so their order counts. An empty make needs no action of its own: the
    // samples keep coming by themselves, and the third row looks for the scan made by the second
    // in another place.
    const std::vector<Change> changes = {
        {"an I/O sample", [] {}, page.metrics(), measured, {&score, &capacity, &latest}},
        {"a scan", [&] { scanTo(scan); }, &page, scanSize, {&score}},
        {"a scan, in the cleanup panel", [] {}, page.cleanupPanel(), QStringLiteral("From data"), {&score}},
        {"the Trash measured again", [&] { model().setExcludedFolders({"/nowhere"}, testSeam()); },
         page.cleanupPanel(), QString::fromStdString(diskcore::DiskFormat::bytes(trashOf(2).allocatedBytes())),
         {&score, &latest}},
        {"the details opened", [&] { page.setShowingSystemDetails(true); }, page.systemDetails(),
         QStringLiteral("Local snapshots are not available on this system."), {&score, &capacity, &latest}},
    };
    for (const Change& change : changes) {
        change.make();
        ASSERT_TRUE(waitUntil([&] {
            QCoreApplication::processEvents();
            // The text is escaped because it may hold characters with a meaning in a pattern, such
            // as the full stop in "on this system.", and anchored so that it must open the label.
            return !page.trashInventory().loading() &&
                   !shownTexts(*change.where).filter(QRegularExpression("^" + QRegularExpression::escape(change.shows)))
                        .isEmpty();
        })) << change.what << ": " << shownTexts(*change.where).join(" | ").toStdString();
        // Carries out any rebuild still due before the kept labels are checked, so that one coming
        // late cannot go unnoticed.
        page.rebuildNow();
        QCoreApplication::processEvents();
        for (QPointer<QLabel>* label : change.kept) {
            // The first half asks whether the label still exists, the second whether it still
            // shows. A section that hid its old label would fail too.
            EXPECT_TRUE(*label && (*label)->isVisibleTo(&page)) << change.what;
        }
        // The latest-scan panel words its line differently once a scan is open, so either form is
        // accepted. The score is not looked up again: its one label has to last through all the
        // changes.
        latest = shownLabel(page, QStringLiteral("on disk in "));
        if (!latest) {
            latest = shownLabel(page, QStringLiteral("No scan yet."));
        }
        capacity = shownLabel(page, QStringLiteral("startup storage"));
    }
}

// A Trash measured again changes its figures alone: the cleanup panel keeps
// its widgets (a button the pointer or the focus is on stays) while only its
// size line follows, and the Trash panel keeps its height while the loading
// line stands in for its figures, so the page below does not move twice
// over; with the new figures it takes the height they need.
TEST_F(DashboardPageTest, ATrashMeasuredAgainChangesItsFiguresAlone) {
    // Changed by the test while measurements may be reading them, hence atomic. The first
    // measurement runs unhindered and finds five items.
    std::atomic<size_t> items{5};
    std::atomic<bool> release{true};
    DashboardView page(model(), dashboard, [&](const auto&, const auto& token) {
        while (!release && !token.isCancelled()) {
            QThread::msleep(2);
        }
        return trashOf(items);
    });
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return dashboard.report() && !dashboard.loading(); }));
    ASSERT_TRUE(waitUntil([&] { return !page.trashInventory().loading(); }));
    page.rebuildNow();
    // Handling one event can post another, as when a changed text leads to a new layout. Several
    // turns let the heights settle before they are read.
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    DashboardTrashPanel* panel = page.trashPanel();
    // Five items make five lines: the summary, three items and one line for the other two.
    ASSERT_EQ(panel->stateTexts().size(), 5) << panel->stateTexts().join("\n").toStdString();
    const int measuredHeight = panel->height();
    QPointer<StorageButton> reviewTrash;
    for (auto* b : page.cleanupPanel()->findChildren<StorageButton*>()) {
        if (b->accessibleName() == QStringLiteral("Review Trash")) {
            reviewTrash = b;
        }
    }
    ASSERT_TRUE(reviewTrash);
    auto sizeLine = [&](const std::string& text) {
        // Only the cleanup panel is searched. The same size may also stand in the Trash panel and
        // would hide a size line that had not followed.
        return shownLabel(*page.cleanupPanel(), QString::fromStdString(text)) != nullptr;
    };
    ASSERT_TRUE(sizeLine(diskcore::DiskFormat::bytes(trashOf(5).allocatedBytes())));

    // The gate is closed before the refresh starts, so the new measurement is sure to stop in its
    // loop and the loading state can be looked at for as long as needed.
    release = false;
    items = 1;
    page.trashInventory().refresh({});
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(panel->stateTexts(), QStringList{"Reading Trash item names and sizes…"});
    // One loading line stands where five lines were, and yet the height is the same.
    EXPECT_EQ(panel->height(), measuredHeight);
    EXPECT_TRUE(sizeLine("Measuring…"));
    EXPECT_TRUE(reviewTrash && reviewTrash->isVisibleTo(&page));

    release = true;
    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        // The end of loading is not enough, as the panel may be filled later. One item gives two
        // lines, the summary and the item.
        return !page.trashInventory().loading() && panel->stateTexts().size() == 2;
    })) << panel->stateTexts().join("\n").toStdString();
    for (int turn = 0; turn < 20; ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(sizeLine(diskcore::DiskFormat::bytes(trashOf(1).allocatedBytes())));
    EXPECT_LT(panel->height(), measuredHeight);
    // A minimum left over from the loading state would stop the panel from shrinking at its next
    // smaller measurement.
    EXPECT_EQ(panel->minimumHeight(), 0);
    // The pointer was taken before both rebuilds, so it also shows that the button was not deleted
    // and made anew.
    EXPECT_TRUE(reviewTrash && reviewTrash->isVisibleTo(&page));
}

// The two drives of one model in the canned report: the failing second one
// reads "Needs attention", never the first one's "Verified".
TEST_F(DashboardPageTest, SameModelDrivesShowTheirOwnVerdicts) {
    DashboardView page(model(), dashboard, answering(trashOf(0)));
    page.resize(1100, 900);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return dashboard.report() && !dashboard.loading(); }));
    // Closed details are not filled, so without this there would be no verdicts to find.
    page.setShowingSystemDetails(true);
    page.rebuildNow();
    QCoreApplication::processEvents();
    QStringList verdicts;
    for (auto* label : page.systemDetails()->findChildren<QLabel*>()) {
        const QString text = label->text();
        // The details hold many other labels. Only the four possible verdicts are gathered, in the
        // order in which findChildren() meets them, so both a wrong verdict and a swapped pair
        // would show.
        if (label->isVisibleTo(&page) && (text == "Verified" || text == "Needs attention" ||
                                          text == "SMART read unavailable" || text == "No SMART interface")) {
            verdicts << text;
        }
    }
    EXPECT_EQ(verdicts, (QStringList{"Verified", "Needs attention", "No SMART interface"}));
    const QString all = [&] {
        QStringList texts;
        // Hidden labels are included here on purpose: a volume that should be left out must not be
        // found in one of those either.
        for (auto* label : page.systemDetails()->findChildren<QLabel*>()) {
            texts << label->text();
        }
        return texts.join("\n");
    }();
    EXPECT_FALSE(all.contains(QStringLiteral("proc"))) << "system volumes without capacity are left out";
    EXPECT_TRUE(all.contains(QStringLiteral("Local snapshots are not available on this system.")));
}

TEST_F(DashboardPageTest, TheQuickCleanupTrashPanel) {
    std::atomic<bool> release{false};
    TrashInventoryView view(model(), [&](const auto&, const auto& token) {
        while (!release && !token.isCancelled()) {
            QThread::msleep(2);
        }
        return trashOf(12);
    });
    view.show();
    view.rebuildNow();
    // The measurement is still held at this point, so the view has to say that it is measuring and
    // must not show a figure.
    EXPECT_EQ(view.sizeLabel()->text(), QStringLiteral("Measuring…"));
    view.setExpanded(true);
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_TRUE(view.cancelButton()->isVisibleTo(&view));
    // Cancelling reaches the held callback through its token while release is still false. With no
    // finished measurement to fall back on, the label then reads "Not measured".
    view.cancelButton()->click();
    view.rebuildNow();
    EXPECT_EQ(view.sizeLabel()->text(), QStringLiteral("Not measured"));
    EXPECT_FALSE(view.cancelButton()->isVisibleTo(&view));
    // The label's accessible name carries the value together with what it measures, so it has to
    // change whenever the text does.
    EXPECT_EQ(view.sizeLabel()->accessibleName(), QStringLiteral("Trash size: Not measured"));

    release = true;
    // Measuring again after a cancel has to work with a new token. If the cancelled one were used
    // again, the report would not be awaited rightly.
    view.refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.inventory().report() != nullptr; }));
    view.rebuildNow();
    EXPECT_EQ(view.list()->model()->rowCount(), 12);
    EXPECT_EQ(view.list()->height(), 220);
    EXPECT_EQ(view.stateTexts().first(),
              QString::fromStdString(DashboardTexts::trashTopLevelSummary(view.inventory().allocatedBytes(), 12)));
    // The second row is chosen so that a reveal which took the first one regardless would fail.
    // The name must match items[1], so the rows have to keep the order of the report.
    view.list()->setCurrentIndex(view.list()->model()->index(1, 0));
    view.revealButton()->click();
    ASSERT_EQ(platform.revealed, std::vector<std::string>{std::string(trashOf(12).items[1].name)});

    // A failure opens a collapsed panel.
    TrashInventoryView failing(model(), [](const auto&, const auto&) -> diskcore::TrashInventoryReport {
        throw diskcore::EngineError("TrashInventory", 1, "Home Trash could not be read. Review it in the file manager.");
    });
    failing.show();
    ASSERT_TRUE(waitUntil([&] { return failing.inventory().error().has_value(); }));
    // Nothing here calls setExpanded(), and this is checked before rebuildNow(), so the failure
    // itself must have opened the panel.
    EXPECT_TRUE(failing.isExpanded());
    failing.rebuildNow();
    EXPECT_EQ(failing.stateTexts(), QStringList{"Home Trash could not be read. Review it in the file manager."});

    // Changing the excluded folders measures again.
    TrashInventoryView empty(model(), answering(trashOf(0)));
    empty.show();
    ASSERT_TRUE(waitUntil([&] { return empty.inventory().report() != nullptr; }));
    empty.setExpanded(true);
    empty.rebuildNow();
    EXPECT_EQ(empty.stateTexts().last(), QStringLiteral("No items found in Trash."));
    model().setExcludedFolders({"/nowhere"}, testSeam());
    // Read straight after the folders change, with no events processed in between: the new
    // measurement has to start within that call.
    EXPECT_TRUE(empty.inventory().loading());
}

// Where nothing can open the Trash or show an item in it, each way on
// answers in the page: the notice with the Trash's folder and what to
// install shows, and goes once a later click opens it.
TEST_F(DashboardPageTest, TheTrashLinksAnswerWhereNothingCanOpenTheTrash) {
    TrashInventoryView inventory(model(), answering(trashOf(3)));
    inventory.show();
    ASSERT_TRUE(waitUntil([&] { return inventory.inventory().report() != nullptr; }));
    inventory.setExpanded(true);
    inventory.rebuildNow();
    DashboardView dashboardPage(model(), dashboard, answering(trashOf(2)));
    dashboardPage.show();
    auto button = [](QWidget* root, const QString& name) {
        for (auto* b : root->findChildren<StorageButton*>()) {
            // Some buttons are known by their accessible name and others by their text, so either
            // may match.
            if (b->accessibleName() == name || b->text() == name) {
                return b;
            }
        }
        // The cast gives this return the same type as the one in the loop, which a lambda without
        // a stated return type needs.
        return static_cast<StorageButton*>(nullptr);
    };
    // The reveal button acts on the list's current row, so one has to be chosen before its link is
    // tried.
    inventory.list()->setCurrentIndex(inventory.list()->model()->index(0, 0));
    struct Way {
        QWidget* root;
        StorageButton* link;
    };
    const std::vector<Way> ways = {
        {&inventory, button(&inventory, QStringLiteral("Open Trash in the file manager"))},
        {&inventory, inventory.revealButton()},
        {dashboardPage.trashPanel(), button(dashboardPage.trashPanel(), QStringLiteral("Open Trash in the file manager"))},
    };
    const QString folder = QString::fromStdString(diskcore::FreedesktopTrash::homeTrashDirectory() + "/files");
    for (const Way& way : ways) {
        ASSERT_NE(way.link, nullptr);
        // Looked up by object name below the link's own root, so a click is answered in the view
        // where it was made and not in the other one.
        auto* notice = way.root->findChild<QWidget*>(QStringLiteral("trash unreachable"));
        ASSERT_NE(notice, nullptr);
        // The first two ways share one view and one notice, so this also checks that the way
        // before left it hidden.
        EXPECT_FALSE(notice->isVisibleTo(way.root));
        // Set on each pass, because the pass before ended with a working file manager.
        platform.fileManagerWorks = false;
        way.link->click();
        EXPECT_TRUE(notice->isVisibleTo(way.root)) << way.link->accessibleName().toStdString();
        QStringList texts;
        for (QLabel* label : notice->findChildren<QLabel*>()) {
            texts << label->text();
        }
        EXPECT_TRUE(texts.contains(folder));
        EXPECT_TRUE(texts.contains(QStringLiteral(
            "Install a file manager such as Nautilus or Thunar to review and restore them.")));
        button(notice, QStringLiteral("Copy Path"))->click();
        EXPECT_EQ(platform.clipboard, folder.toStdString());
        platform.fileManagerWorks = true;
        way.link->click();
        EXPECT_FALSE(notice->isVisibleTo(way.root));
    }
    // Two of the three ways open the Trash, and each is clicked twice, once failing and once
    // working, which makes 4. Revealing an item is not counted as an opening.
    EXPECT_EQ(platform.trashOpenings, 4);
}

// The size column holds every size text whole, also one far down a long
// list (sized by the rows near the top, a column would cut it): 1,099 items
// of one terabyte ("1 TB") come before one whose text is the widest. The
// rows and the column follow the list's font when it changes.
TEST_F(DashboardPageTest, EverySizeOfTheTrashListFitsItsColumn) {
    diskcore::TrashInventoryReport report;
    for (int i = 0; i < 1100; ++i) {
        diskcore::TrashItem item;
        // Only the last item, at row 1099, differs in size. A Qt header that sizes a section to
        // its contents looks at 1000 rows by default, so this row lies beyond what it would
        // measure.
        item.allocatedBytes = i < 1099 ? 1'000'000'000'000 : 999'440'000'000;
        report.add(item, "item " + std::to_string(i));
    }
    TrashInventoryView view(model(), answering(report));
    view.setExpanded(true);
    view.resize(720, 600);
    view.show();
    ASSERT_TRUE(waitUntil([&] { return view.inventory().report() != nullptr; }));
    view.rebuildNow();
    QCoreApplication::processEvents();
    QTableView* list = view.list();
    const auto fits = [&](const char* when) {
        SCOPED_TRACE(when);
        // Row 0 has the short text and row 1099 the widest. The size hint is what a cell needs to
        // be drawn whole, so the column and the row must be at least that large.
        for (int row : {0, 1099}) {
            const QModelIndex size = list->model()->index(row, 1);
            SCOPED_TRACE(size.data().toString().toStdString());
            EXPECT_GE(list->horizontalHeader()->sectionSize(1), list->sizeHintForIndex(size).width());
            EXPECT_GE(list->rowHeight(row), list->sizeHintForIndex(size).height());
        }
    };
    fits("first measurement");
    // A larger font widens and heightens every cell: the list follows it at
    // once, keeping the owner's place, and again with the next measurement.
    list->setCurrentIndex(list->model()->index(1099, 0));
    QFont larger = list->font();
    // A font's size is set either in pixels or in points, and pixelSize() is -1 when points were
    // used. Whichever is in use gets doubled.
    if (larger.pixelSize() > 0) {
        larger.setPixelSize(larger.pixelSize() * 2);
    } else {
        larger.setPointSizeF(larger.pointSizeF() * 2);
    }
    list->setFont(larger);
    QCoreApplication::processEvents();
    fits("a larger font");
    // Fitting the rows to the new font must not reset the model or the selection, or the current
    // row would be lost.
    EXPECT_EQ(list->currentIndex().row(), 1099);
    view.refreshButton()->click();
    ASSERT_TRUE(waitUntil([&] { return view.inventory().report() != nullptr; }));
    view.rebuildNow();
    fits("measured again");
}

// The probe samples while its page can be seen and stops when hidden,
// rebound or destroyed.
TEST_F(DashboardPageTest, TheProbeSamplesOnlyWhileSeen) {
    QWidget window;
    // A child of the window, so the window's visibility governs the probe. Deleting it early is
    // fine, as a QObject takes itself off its parent's list of children.
    auto* probe = new DashboardSamplingProbe(&window);
    std::atomic<int> readings{0};
    probe->setReading([&] {
        ++readings;
        return diskcore::StorageDashboardMetrics::IOSample{};
    });
    probe->bind(&dashboard);
    EXPECT_FALSE(probe->isSampling()) << "not shown yet";
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waits for a reading as well: isSampling() alone would tell that a loop was started, not that
    // it reads.
    ASSERT_TRUE(waitUntil([&] { return probe->isSampling() && readings > 0; }));
    window.hide();
    ASSERT_TRUE(waitUntil([&] { return !probe->isSampling(); }));
    // Once hidden, the probe drops its loop, and the model goes back to waiting instead of showing
    // an old rate.
    EXPECT_EQ(dashboard.ioRates(), diskcore::StorageDashboardMetrics::IORates::waiting());
    window.show();
    ASSERT_TRUE(waitUntil([&] { return probe->isSampling(); }));
    DashboardModel other(DashboardModel::Collectors{});
    probe->bind(&other);
    // The probe is already seen when it is bound again, so sampling moves to the new model at
    // once, without waiting for another show.
    EXPECT_TRUE(probe->isSampling());
    // Deleted while other is still alive, since the probe is bound to it. Its loop has to end with
    // it.
    delete probe;
    EXPECT_EQ(other.ioRates(), diskcore::StorageDashboardMetrics::IORates::waiting());
}

// After a restart no scan is open: the latest-scan panel names the newest
// saved scan and opens it.
TEST_F(DashboardPageTest, WithoutAnOpenScanTheNewestSavedScanIsNamedAndOpens) {
    SavedScanSnapshot newest;
    newest.id = Uuid::random();
    newest.savedAt = diskcore::Date::now();
    newest.scan.rootPath = "/data/photos";
    std::atomic<int> opened{0};
    services.loadHistory = [newest](const std::string&) {
        SnapshotHistoryListing listing;
        listing.snapshots = {newest};
        return listing;
    };
    services.readSavedTree = [&opened](const SavedScanSnapshot&, const std::string&, const auto&) {
        // Counts how often a saved tree is read, to tell below that one click opens it once.
        ++opened;
        TreeBuilder tree("/data/photos");
        tree.file(0, "a.jpg", 10);
        return *tree.build();
    };
    DashboardView page(model(), dashboard, answering(trashOf(0)));
    page.show();
    ASSERT_TRUE(waitUntil([&] {
        // Rebuilding inside the wait lets the page take in the report and the history, whichever
        // comes first.
        page.rebuildNow();
        return dashboard.report() && !model().savedSnapshots().empty();
    }));
    page.rebuildNow();
    QCoreApplication::processEvents();
    QLabel* line = nullptr;
    for (auto* label : page.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&page) && label->text().startsWith(QStringLiteral("No scan is open. The latest saved scan"))) {
            line = label;
        }
    }
    ASSERT_NE(line, nullptr) << shownTexts(page).join(" | ").toStdString();
    EXPECT_TRUE(line->text().contains(QStringLiteral("photos")));
    StorageButton* open = nullptr;
    for (auto* button : page.findChildren<StorageButton*>()) {
        if (button->text() == QStringLiteral("open saved scan")) {
            open = button;
        }
    }
    ASSERT_NE(open, nullptr);
    open->click();
    // Opening does not finish within the click, so the test waits for the scan and knows it by the
    // root path of the tree built above.
    ASSERT_TRUE(waitUntil([&] { return model().scan() && model().scan()->rootPath == "/data/photos"; }));
    EXPECT_EQ(opened, 1);
}

// The Dashboard workspace's registered page is this view, over the
// session's own dashboard model.
TEST_F(DashboardPageTest, TheWorkspacePageIsTheDashboardView) {
    const std::unique_ptr<QWidget> page = uitest::registeredPage(model(), Workspace::dashboard);
    // qobject_cast gives null for a widget of another class, so this checks the type of the
    // registered page and not merely that there is one.
    EXPECT_NE(qobject_cast<DashboardView*>(page.get()), nullptr);
}

}  // namespace
}  // namespace zizarer::test
