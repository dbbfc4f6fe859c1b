// SPDX-License-Identifier: MIT
// The Processes and Drive Monitoring pages offscreen, over a runtime model
// with fake parts: the memory map's rectangles, the heat map's cells, the
// status row, the end actions and their dialog, the error alert, and the
// probe leaving with the page.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <cmath>
#include <functional>

#include "ModelTestSupport.h"
#include "RuntimeFakes.h"
#include "UiTestSupport.h"
#include "model/ExplorerPlatform.h"
#include "model/processes/RuntimeTexts.h"
#include "model/processes/RuntimeTreemap.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/UiText.h"
#include "pages/processes/DriveMonitoringView.h"
#include "pages/processes/ProcessDetailsView.h"
#include "pages/processes/ProcessListModel.h"
#include "pages/processes/ProcessListView.h"
#include "pages/processes/ProcessesView.h"
#include "pages/processes/RuntimeCPUHeatmap.h"
#include "pages/processes/RuntimeMemoryMap.h"
#include "pages/processes/RuntimeParts.h"
#include "pages/processes/RuntimeSummary.h"
#include "pages/processes/RuntimeVisibilityProbe.h"
#include "pages/processes/RuntimeWidget.h"

namespace zizarer::runtimetest {
namespace {

// Calls the treemap layout and the text helpers directly with tables of inputs, then checks real
// widgets over a RuntimeModel fed by a RuntimeRig. A typical page test sets the next snapshot,
// waits until the model holds it, and calls refreshNow before it reads the widgets, so the result
// does not depend on when a pending update would run. PageRig::open bundles these steps for
// ProcessesView. The final test asks for the registered pages and checks their widget classes.
// Rounding to two decimals here lets the layout test compare rectangles for equality.
double round2(double v) { return std::round(v * 100) / 100; }

TEST(RuntimeTreemapLayout, RowsFollowTheWorstAspectRule) {
    struct Case {
        std::vector<double> weights;
        double width, height;
        std::vector<std::array<double, 4>> rects;
    };
    // In the first case the weights sum to 24 over 240000 units of area, so a weight of 1 gets
    // 10000. Tiles are stacked along the shorter side while that does not worsen the worst aspect
    // ratio. The two 6s fill a column 120000 / 400 = 300 wide, at ratio 1.5; adding the 4 would
    // give ratio 4. Then 4 and 3 share a row 70000 / 300 = 233.33 high. In the last strip a second
    // tile would worsen the ratio each time, so 2, 2 and 1 stand side by side.
    const std::vector<Case> cases = {
        {{6, 6, 4, 3, 2, 2, 1}, 600, 400,
         {{0, 0, 300, 200}, {0, 200, 300, 200}, {300, 0, 171.43, 233.33}, {471.43, 0, 128.57, 233.33},
          {300, 233.33, 120, 166.67}, {420, 233.33, 120, 166.67}, {540, 233.33, 60, 166.67}}},
        {{5, 5}, 100, 100, {{0, 0, 100, 50}, {0, 50, 100, 50}}},
        {{7}, 30, 20, {{0, 0, 30, 20}}},
        {{0, 0}, 100, 100, {}},
        {{3, -5}, 100, 100, {}},
        {{1, 2}, 0, 100, {}},
        {{1, 2}, 100, 0, {}},
    };
    // With {5, 5} in a square, one tile alone and two stacked tiles both have a worst ratio of 2,
    // and the tie keeps them together. Weights that sum to 0 or less, as in {0, 0} and {3, -5},
    // and an area without width or height give no tiles.
    for (const Case& c : cases) {
        const auto rects = runtimeTreemap(c.weights, c.width, c.height);
        // Has to stop the test on a mismatch, because the loop below indexes the expected
        // rectangles by the actual tile count.
        ASSERT_EQ(rects.size(), c.rects.size());
        for (size_t i = 0; i < rects.size(); ++i) {
            const std::array<double, 4> got{round2(rects[i].x), round2(rects[i].y), round2(rects[i].width),
                                            round2(rects[i].height)};
            EXPECT_EQ(got, c.rects[i]) << "tile " << i;
        }
    }
}

TEST(RuntimeTextsTest, FiguresRatesAndHeat) {
    using diskcore::StorageDashboardMetrics::IOUnavailable;
    using diskcore::StorageDashboardMetrics::Rate;
    EXPECT_EQ(RuntimeTexts::percent(12.345), "12.3%");
    EXPECT_EQ(RuntimeTexts::percent(std::nullopt), "\u2014");
    EXPECT_EQ(RuntimeTexts::bytes(std::nullopt), "\u2014");
    EXPECT_EQ(RuntimeTexts::rate(std::nullopt), "\u2014");
    EXPECT_EQ(RuntimeTexts::rate(Rate::unavailable(IOUnavailable::counterReset)), "\u2014");
    // A negative rate is shown as zero, whereas a missing or unavailable one is shown as a dash.
    EXPECT_EQ(RuntimeTexts::rate(Rate::measured(-5)), RuntimeTexts::bytes(0) + "/s");
    // Opacity rises in a straight line from 0.06 at 0% to 1.0 at 100% and stays there, so 250%
    // also gives 1.0. For 12.5% it is 0.06 + 0.94 × 0.125 = 0.1775.
    for (const auto& [value, opacity] : {std::pair{0.0, 0.06}, std::pair{250.0, 1.0}, std::pair{12.5, 0.1775}}) {
        EXPECT_NEAR(RuntimeTexts::heatOpacity(value), opacity, 1e-9) << value;
    }
    const int64_t total = 1000;
    // The share is cut down, not rounded: 149 of 1000 is 14.9% and reads as 14%. The leading space
    // in the expected text keeps a longer number such as 114% from matching.
    for (const auto& [free, share] : {std::pair{149, " 14% free"}, std::pair{150, " 15% free"}, std::pair{0, " 0% free"}}) {
        EXPECT_TRUE(RuntimeTexts::driveLine(drive("a", total, free)).ends_with(share)) << free;
    }
    // A drive with a total of zero reads as 0% free, so the share must not be computed by dividing
    // by that total.
    EXPECT_TRUE(RuntimeTexts::driveLine(drive("a", 0, 0)).ends_with(" 0% free"));
    // 600 of 1000 reserved for root: 200 used, 200 free, so half is free.
    auto reserved = drive("a", 1000, 200);
    reserved.usedBytes = 200;
    EXPECT_EQ(RuntimeTexts::driveLine(reserved), RuntimeTexts::bytes(200) + " free of " + RuntimeTexts::bytes(1000) +
                                                     " \u00b7 50% free \u00b7 " + RuntimeTexts::bytes(600) + " reserved");
}

// A process's own storage traffic: rates and totals where the counters can
// be read, the administrator's part where the system refused them.
TEST(RuntimeTextsTest, DiskTrafficOfProcesses) {
    // Takes the process by value and returns the changed copy. A rate of nullopt means that totals
    // are known but no rate has been measured.
    const auto withIO = [](RuntimeProcess p, uint64_t read, uint64_t written, std::optional<double> readRate,
                           std::optional<double> writeRate) {
        p.diskIO = diskcore::RuntimeProcessDiskIO{read, written, readRate, writeRate};
        return p;
    };
    RuntimeProcess refused = process(30, "root-daemon");
    refused.diskIONeedsAdministrator = true;
    const RuntimeProcess quiet = withIO(process(10, "editor"), 4'000'000, 1'000'000, 0.0, 0.0);
    const RuntimeProcess busy = withIO(process(11, "indexer"), 90'000'000, 2'000'000, 3'000'000.0, 250'000.0);
    const RuntimeProcess writer = withIO(process(12, "backup"), 0, 70'000'000, std::nullopt, 2'000'000.0);
    const RuntimeProcess fresh = withIO(process(13, "new"), 5, 5, std::nullopt, std::nullopt);

    EXPECT_EQ(RuntimeTexts::byteRate(1'500'000.0), RuntimeTexts::bytes(1'500'000) + "/s");
    EXPECT_EQ(RuntimeTexts::byteRate(-3.0), RuntimeTexts::bytes(0) + "/s");
    EXPECT_EQ(RuntimeTexts::byteRate(std::nullopt), "\u2014");
    // NaN is treated like a missing rate, while the negative rate above is raised to zero.
    EXPECT_EQ(RuntimeTexts::byteRate(NAN), "\u2014");
    // The second argument picks the total: true for bytes read, false for bytes written.
    EXPECT_EQ(RuntimeTexts::diskTotal(busy, true), RuntimeTexts::bytes(90'000'000) + " since it started");
    EXPECT_EQ(RuntimeTexts::diskTotal(busy, false), RuntimeTexts::bytes(2'000'000) + " since it started");
    // Two reasons for a missing total are kept apart. The administrator text needs the
    // diskIONeedsAdministrator flag; a process with neither counters nor the flag reads as
    // unavailable.
    EXPECT_EQ(RuntimeTexts::diskTotal(refused, true), "needs administrator rights");
    EXPECT_EQ(RuntimeTexts::diskTotal(process(14, "no counters"), false), "unavailable");

    struct Case {
        const char* what;
        std::vector<RuntimeProcess> processes;
        std::string top;
        std::string note;
    };
    const std::string gpu = "GPU unavailable on Linux";
    // The ranking adds both directions: the indexer has 3.0 + 0.25 = 3.25 MB/s and beats the
    // backup's 2.0 MB/s, although the backup writes more. Rates that are zero or missing in both
    // directions do not qualify, which leaves "none". The note counts refused entries in the list,
    // so the same process given twice counts as 2.
    const std::vector<Case> cases = {
        {"no sample", {}, "Top disk I/O: none", gpu},
        {"nobody reads or writes", {quiet, fresh}, "Top disk I/O: none", gpu},
        {"the most traffic wins, reads and writes together",
         {quiet, writer, busy, refused},
         "Top disk I/O: indexer \u00b7 read " + RuntimeTexts::byteRate(3'000'000.0) + " \u00b7 write " +
             RuntimeTexts::byteRate(250'000.0),
         gpu + " \u00b7 disk I/O of 1 process needs administrator rights"},
        {"a missing rate reads as none",
         {writer, refused, refused},
         "Top disk I/O: backup \u00b7 read " + RuntimeTexts::byteRate(0.0) + " \u00b7 write " +
             RuntimeTexts::byteRate(2'000'000.0),
         gpu + " \u00b7 disk I/O of 2 processes needs administrator rights"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RuntimeTexts::topDiskProcess(c.processes), c.top);
        EXPECT_EQ(RuntimeTexts::widgetNote(c.processes), c.note);
    }
}

// The page is the last member and so is destroyed first, before the platform and the model in the
// base class that it was built with. Keep it last.
struct PageRig : RuntimeRig {
    HeadlessPlatform platform;
    std::unique_ptr<ProcessesView> page;

    // The snapshot is handed to the sampler before the model is made, so the first sample already
    // holds these processes. The returned reference stays valid as long as the rig's page does.
    ProcessesView& open(std::vector<RuntimeProcess> processes) {
        sampler->setNext(snapshotOf(std::move(processes)));
        make();
        page = std::make_unique<ProcessesView>(*model, platform);
        StorageTheme::apply(page.get());
        page->resize(1200, 800);
        page->show();
        // Waits for a non-empty group list as well as a snapshot. An empty process list does not
        // meet this condition, so pass at least one process.
        waitUntil([&] { return model->snapshot() != nullptr && !model->visibleGroups().empty(); });
        page->refreshNow();
        return *page;
    }
};

TEST(RuntimePages, ThePageSamplesWhileShownAndStopsWhenItGoes) {
    PageRig rig;
    ProcessesView& page = rig.open({process(10, "ten", 1.0, 100)});
    EXPECT_TRUE(rig.model->hasConsumer("processes"));
    page.hide();
    // Leaving after a hide may take a few turns of the event loop, hence the wait. The sample
    // count is read after it, so that a sample still under way during the hide is not held against
    // the page.
    ASSERT_TRUE(waitUntil([&] { return !rig.model->hasConsumer("processes"); }));
    const int hiddenSamples = rig.sampler->samples;
    EXPECT_TRUE(rig.clock->live().empty()) << "no wake-up is left to sample with";
    // Leaves time for a stray sample to arrive; without this pause an unchanged count would prove
    // little.
    spin(100);
    EXPECT_EQ(rig.sampler->samples, hiddenSamples);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return rig.model->hasConsumer("processes"); }));
    // Here the page is destroyed while still shown. The checks follow without a wait, so the
    // consumer has to be gone by the time the destructor returns.
    rig.page.reset();
    EXPECT_FALSE(rig.model->hasConsumer("processes"));
    EXPECT_FALSE(rig.model->isSampling());
}

// Memory in use reads as free and the desktop's system monitor count it:
// total − available, not the Active list that holds the page cache.
TEST(RuntimePages, MemoryInUseIsTotalLessAvailableOnThePageAndTheWidget) {
    // Does not use PageRig::open, because that builds its snapshot from processes alone and this
    // test has to set the memory figures too.
    PageRig rig;
    diskcore::RuntimeSnapshot snapshot = snapshotOf({process(10, "ten", 1.0, 100)});
    diskcore::RuntimeMemory memory;
    // In use is 16.0 − 14.6 = 1.4 GB. The other fields are chosen to give clearly different
    // results if used by mistake: 7.12 GB for active memory, or 15 GB for total less free.
    memory.physicalBytes = 16'000'000'000;
    memory.availableBytes = 14'600'000'000;
    memory.activeBytes = 7'120'000'000;
    memory.wiredBytes = 300'000'000;
    memory.freeBytes = 1'000'000'000;
    snapshot.memory = memory;
    rig.sampler->setNext(snapshot);
    rig.make();
    ProcessesView page(*rig.model, rig.platform);
    page.resize(1200, 800);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return rig.model->snapshot() && rig.model->snapshot()->memory; }));
    page.refreshNow();
    RuntimeWidgetView widget(*rig.model);
    const QList<RuntimeMetricTile*> tiles = page.summary()->findChildren<RuntimeMetricTile*>();
    ASSERT_GE(tiles.size(), 2);
    // Memory is the second tile in both places, so a change in tile order breaks this lookup. Page
    // and widget must agree on the value and on the hint.
    for (RuntimeMetricTile* tile : {tiles[1], widget.tile(1)}) {
        EXPECT_EQ(tile->value(), QStringLiteral("1.4 GB"));
        EXPECT_EQ(tile->hint(), QStringLiteral("Total − available (MemAvailable)"));
    }
}

TEST(RuntimePages, AProbeBoundToASecondModelLeavesTheFirstFirst) {
    RuntimeRig first;
    RuntimeRig second;
    RuntimeModel& a = first.make();
    RuntimeModel& b = second.make();
    // Declared after both rigs, so the window and the probe it owns are destroyed while the two
    // models still exist.
    QWidget window;
    auto* probe = new RuntimeVisibilityProbe(&window);
    window.show();
    probe->bind(a);
    ASSERT_TRUE(waitUntil([&] { return a.hasConsumer("processes"); }));
    // Binding again must move the consumer within the call itself, since both checks below run
    // without waiting.
    probe->bind(b);
    EXPECT_FALSE(a.hasConsumer("processes"));
    EXPECT_TRUE(b.hasConsumer("processes"));
}

TEST(RuntimePages, StatusSubtitleAndPauseFollowTheModel) {
    PageRig rig;
    // The last argument makes process 10 the parent of process 11, which lets the parent tree
    // below join them into one group.
    ProcessesView& page = rig.open({process(10, "ten", 1.0, 100), process(11, "eleven", 2.0, 50, std::nullopt, 10)});
    EXPECT_EQ(page.statusText(), QStringLiteral("2 processes shown · 2 processes · 0 inaccessible"));
    rig.model->setGrouping(diskcore::RuntimeProcessGrouping::parentTree);
    ASSERT_TRUE(waitUntil([&] { return rig.model->visibleGroups().size() == 1; }));
    page.refreshNow();
    // Grouping changes the first figure and its noun, but the process count stays at 2.
    EXPECT_EQ(page.statusText(), QStringLiteral("1 group shown · 2 processes · 0 inaccessible"));
    rig.model->setCPUScale(diskcore::RuntimeCPUScale::wholeSystem);
    page.refreshNow();
    EXPECT_TRUE(page.subtitle().endsWith(QStringLiteral("100% CPU equals all logical cores combined.")));
    page.pauseButton()->click();
    page.refreshNow();
    EXPECT_TRUE(rig.model->paused());
    // The button is named after what the next click does, so it reads "Resume" once the model is
    // paused.
    EXPECT_EQ(page.pauseButton()->accessibleName(), QStringLiteral("Resume"));
}

TEST(RuntimePages, EndActionsAreOfferedOnlyForProcessesTheOwnerMayEnd) {
    PageRig rig;
    const std::string home = qgetenv("HOME").toStdString();
    RuntimeProcess init = process(1, "init", 0.5, 100, "/usr/lib/systemd/systemd");
    // The offset keeps this PID different from the test's own. The owner and the path under the
    // home directory make it a process that the current user may end.
    RuntimeProcess mine = process(static_cast<int32_t>(::getpid()) + 100000, "mine", 3.0, 100, home + "/bin/mine");
    mine.uid = ::getuid();
    ProcessesView& page = rig.open({init, mine});
    ProcessListView* list = page.list();
    // Finds the top-level row with this PID and returns its menu entries with their enabled state.
    // The entries are copied because the menu is deleted on return. An unknown PID gives an empty
    // map, and at() then throws and fails the test.
    const auto actionsOf = [&](int32_t pid) {
        for (int row = 0; row < list->rows()->rowCount(); ++row) {
            const QModelIndex index = list->rows()->index(row, 0);
            if (list->rows()->process(index)->id.pid == pid) {
                std::unique_ptr<QMenu> menu(list->menuFor(index));
                std::map<QString, bool> out;
                for (QAction* action : menu->actions()) {
                    if (!action->isSeparator()) {
                        out[action->text()] = action->isEnabled();
                    }
                }
                return out;
            }
        }
        return std::map<QString, bool>{};
    };
    const auto pid1 = actionsOf(1);
    EXPECT_FALSE(pid1.at(QStringLiteral("End Process…")));
    EXPECT_FALSE(pid1.at(QStringLiteral("Force Quit Process…")));
    // Checks just that the entry is present; whether it is enabled plays no part here.
    EXPECT_TRUE(pid1.count(QStringLiteral("Reveal Executable")));
    const auto own = actionsOf(mine.id.pid);
    EXPECT_TRUE(own.at(QStringLiteral("End Process…")));

    // The dialog: title, message, default Cancel; Cancel sends nothing.
    page.requestEnd(mine, true);
    QMessageBox* box = page.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Force quit mine (PID %1)?").arg(mine.id.pid));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Unsaved work can be lost. The process identity is checked again before SIGKILL is sent."));
    // Cancel has to be the default button, so that pressing Enter by reflex does not end a
    // process.
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    box->defaultButton()->click();
    // The first dialog must be gone before the next request, otherwise confirmation() could still
    // return the old one. The box pointer is not used after this point.
    ASSERT_TRUE(waitUntil([&] { return !page.confirmation(); }));
    EXPECT_TRUE(rig.sent.empty());
    page.requestEnd(mine, false);
    for (QAbstractButton* button : page.confirmation()->buttons()) {
        if (button->text() == QStringLiteral("End Process")) {
            button->click();
        }
    }
    // The pair holds the PID and the forced flag. A single entry shows that the confirmed request
    // was sent once and that the cancelled one left nothing behind.
    EXPECT_EQ(rig.sent, (std::vector<std::pair<int32_t, bool>>{{mine.id.pid, false}}));

    // A refusal shows in "Process action"; OK clears it.
    rig.model->setError(std::string("That PID now belongs to a different process. Nothing was sent."));
    ASSERT_TRUE(waitUntil([&] { return page.errorAlert() != nullptr; }));
    EXPECT_EQ(page.errorAlert()->text(), QStringLiteral("Process action"));
    EXPECT_EQ(page.errorAlert()->informativeText(),
              QStringLiteral("That PID now belongs to a different process. Nothing was sent."));
    page.errorAlert()->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([&] { return !rig.model->error(); }));
}

TEST(RuntimePages, MemoryMapNamesEightyTilesAndMergesTheRest) {
    std::vector<RuntimeProcess> processes;
    // Memory grows with the index, so p84 is the largest with 1084 bytes and PID 184. The input
    // order is the reverse of the expected one, which shows that the map sorts.
    for (int i = 0; i < 85; ++i) {
        processes.push_back(process(100 + i, "p" + std::to_string(i), 1.0, 1000 + static_cast<uint64_t>(i)));
    }
    processes.push_back(process(500, "unmeasured", 1.0, std::nullopt));
    processes.push_back(process(501, "zero", 1.0, 0));
    PageRig rig;
    ProcessesView& page = rig.open(processes);
    rig.model->setPresentation(RuntimePresentation::memoryMap);
    page.refreshNow();
    RuntimeMemoryCanvas* canvas = page.memoryMap()->canvas();
    EXPECT_EQ(canvas->groups().size(), 80u);
    EXPECT_TRUE(canvas->hasOther());
    // The 80 largest processes get a tile of their own and one more tile stands for the rest,
    // which makes 81.
    EXPECT_EQ(canvas->tiles().size(), 81u);
    EXPECT_EQ(canvas->groups().front().name, "p84") << "largest first";
    const auto first = canvas->tiles().front();
    // A point one unit inside the first tile's corner avoids any doubt about its edge. Opening the
    // tile selects its process and switches the page to the details.
    canvas->open(canvas->tileAt(QPointF(first.x + 1, first.y + 1)));
    EXPECT_EQ(rig.model->presentation(), RuntimePresentation::details);
    EXPECT_EQ(rig.model->selectedID()->pid, 184);
}

TEST(RuntimePages, TheListUpdatesInPlaceSoExpandedAndKeptRowsFollowTheirGroup) {
    PageRig rig;
    // The PIDs stay the same from sample to sample, so the list can recognise its rows. Just the
    // parent's CPU load and the presence of the loner change.
    const auto sample = [](double parentCPU, bool withLoner) {
        std::vector<RuntimeProcess> list{process(20, "parent", parentCPU, 100), process(21, "child", 1.0, 100, std::nullopt, 20)};
        if (withLoner) {
            list.push_back(process(30, "loner", 50.0, 100));
        }
        return snapshotOf(list);
    };
    ProcessesView& page = rig.open(sample(5.0, true).processes);
    rig.model->setGrouping(diskcore::RuntimeProcessGrouping::parentTree);
    ASSERT_TRUE(waitUntil([&] { return rig.model->visibleGroups().size() == 2; }));
    page.refreshNow();
    ProcessListModel* rows = page.list()->rows();
    QTreeView* tree = page.list()->tree();
    // The loner's 50% beats the parent at 5%, so the parent starts in row 1. The later sample with
    // 90% moves it to row 0.
    ASSERT_EQ(rows->group(rows->index(1, 0))->name, "parent") << "CPU order: the loner first";
    tree->expand(rows->index(1, 0));
    // Persistent indexes follow a row when the model announces a move and become invalid when the
    // row is removed or the model is reset. They tell a real move apart from a list that was
    // rebuilt with the same contents.
    const QPersistentModelIndex parentRow(rows->index(1, 0));
    const QPersistentModelIndex childRow(rows->index(1, 0, rows->index(1, 0)));
    const QPersistentModelIndex lonerRow(rows->index(0, 0));
    ASSERT_EQ(rows->process(childRow)->id.pid, 21);
    // Set up after the opening refreshes, so it counts just the resets caused by the two updates
    // below.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);

    // The parent climbs above the loner: the rows trade places in place.
    rig.sampler->setNext(sample(90.0, true));
    rig.model->refresh();
    ASSERT_TRUE(waitUntil([&] { return rig.model->visibleGroups().front().name == "parent"; }));
    page.refreshNow();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_TRUE(parentRow.isValid());
    EXPECT_EQ(parentRow.row(), 0);
    EXPECT_TRUE(tree->isExpanded(parentRow)) << "the view's own expansion is kept";
    ASSERT_TRUE(childRow.isValid());
    EXPECT_EQ(rows->process(childRow)->id.pid, 21);
    // The child must still hang below the moved parent, not merely hold the right process.
    EXPECT_EQ(childRow.parent(), QModelIndex(parentRow));
    EXPECT_EQ(lonerRow.row(), 1);

    // The loner exits: its kept index goes, the others stay.
    rig.sampler->setNext(sample(90.0, false));
    rig.model->refresh();
    ASSERT_TRUE(waitUntil([&] { return rig.model->visibleGroups().size() == 1; }));
    page.refreshNow();
    EXPECT_EQ(resets.count(), 0);
    // Removing the loner invalidates its own index and leaves the others valid, which a reset
    // would not do.
    EXPECT_FALSE(lonerRow.isValid());
    EXPECT_EQ(parentRow.row(), 0);
    EXPECT_EQ(rows->process(childRow)->id.pid, 21);
}

// A switch to the page builds the presentation it shows; each other one is
// built when first chosen, and then stays.
TEST(RuntimePages, OnlyThePresentationsShownAreBuilt) {
    PageRig rig;
    ProcessesView& page = rig.open({process(10, "ten", 1.0, 100)});
    // Counts the existing views in a fixed order: list, memory map, heat map, details. The
    // expected vectors below use the same order.
    const auto built = [&] {
        return std::vector<qsizetype>{page.findChildren<ProcessListView*>().size(),
                                      page.findChildren<RuntimeMemoryMap*>().size(),
                                      page.findChildren<RuntimeCPUHeatmap*>().size(),
                                      page.findChildren<ProcessDetailsView*>().size()};
    };
    EXPECT_EQ(built(), (std::vector<qsizetype>{1, 0, 0, 0}));
    // The second step returns to the list and still expects the heat map, so a view that is left
    // must be kept. No count goes above 1, so returning to a view must not build a second one.
    const std::pair<RuntimePresentation, std::vector<qsizetype>> steps[] = {
        {RuntimePresentation::cpuHeatmap, {1, 0, 1, 0}},
        {RuntimePresentation::list, {1, 0, 1, 0}},
        {RuntimePresentation::memoryMap, {1, 1, 1, 0}},
        {RuntimePresentation::details, {1, 1, 1, 1}},
    };
    for (const auto& [presentation, expected] : steps) {
        rig.model->setPresentation(presentation);
        page.refreshNow();
        EXPECT_EQ(built(), expected) << RuntimePresentations::rawValue(presentation);
        EXPECT_TRUE(page.content()->isVisibleTo(&page));
        // The placeholder shown while loading is a plain QWidget, so the class name tells it apart
        // from a real presentation.
        EXPECT_NE(page.content()->metaObject()->className(), QByteArrayLiteral("QWidget")) << "not the loading state";
    }
}

TEST(RuntimePages, TheViewSwitcherShowsWhichViewIsChosen) {
    PageRig rig;
    ProcessesView& page = rig.open({process(10, "ten", 1.0, 100)});
    // Finds a segment by its visible text, which has to equal the presentation's raw value. The
    // length is passed along because a string_view need not end in a null character.
    const auto segment = [&](RuntimePresentation presentation) {
        for (auto* button : page.findChildren<QPushButton*>()) {
            const std::string_view title = RuntimePresentations::rawValue(presentation);
            if (button->text() == QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()))) {
                return button;
            }
        }
        return static_cast<QPushButton*>(nullptr);
    };
    // Two choices in turn make sure that the memory map segment also loses its chosen look once
    // the list is picked.
    for (RuntimePresentation chosen : {RuntimePresentation::memoryMap, RuntimePresentation::list}) {
        rig.model->setPresentation(chosen);
        page.refreshNow();
        for (RuntimePresentation presentation : RuntimePresentations::allCases) {
            QPushButton* button = segment(presentation);
            ASSERT_NE(button, nullptr);
            const bool isChosen = presentation == chosen;
            EXPECT_EQ(button->isChecked(), isChosen);
            EXPECT_EQ(button->font().bold(), isChosen) << RuntimePresentations::rawValue(presentation);
            if (!isChosen) {
                // Compares the two colours with each other instead of with a fixed one, so the
                // theme's colours can change without breaking the test.
                EXPECT_NE(button->palette().color(QPalette::Button), segment(chosen)->palette().color(QPalette::Button))
                    << "the chosen face differs from the others";
            }
        }
    }
}

TEST(RuntimePages, HeatMapRowsAndCellOpacities) {
    PageRig rig;
    // The three loads cover a value above 100%, a measured zero and a missing measurement.
    ProcessesView& page = rig.open({process(20, "busy", 250.0, 10), process(10, "idle", 0.0, 10),
                                    process(30, "new", std::nullopt, 10)});
    rig.model->setPresentation(RuntimePresentation::cpuHeatmap);
    page.refreshNow();
    RuntimeCPUHeatmap* map = page.heatmap();
    ASSERT_EQ(map->rows().size(), 3u);
    EXPECT_EQ(map->rows()[0].group.name, "busy");
    // A missing load ranks like a peak of zero here, so PIDs 10 and 30 tie and the lower one comes
    // first.
    EXPECT_EQ(map->rows()[1].group.name, "idle") << "equal peaks: the lower PID first";
    EXPECT_EQ(map->title(), QStringLiteral("Recent CPU · 24 processes with the highest sampled peaks"));
    // At a width of 1200 each of the 120 columns is 10 wide. With a single frame sampled, its
    // cells sit in the last column, at 119 × 10 = 1190.
    map->cells()->resize(1200, map->cells()->height());
    const auto cells = map->cells()->cells();
    ASSERT_EQ(cells.size(), 3u) << "one frame, three rows";
    EXPECT_NEAR(cells[0].colour.alphaF(), 1.0, 0.01);
    EXPECT_NEAR(cells[1].colour.alphaF(), 0.06, 0.01);
    // A process without a measurement gets a fainter cell than one measured at zero, 0.025 against
    // 0.06, so the two can be told apart.
    EXPECT_NEAR(cells[2].colour.alphaF(), 0.025, 0.01);
    EXPECT_NEAR(cells[0].rect.x(), 119 * 10.0, 0.01) << "the newest frame at the right";
}

TEST(RuntimePages, DetailsShowTheChoicePromptAndTheExitedState) {
    PageRig rig;
    ProcessesView& page = rig.open({process(10, "ten", 1.0, 100)});
    rig.model->setPresentation(RuntimePresentation::details);
    page.refreshNow();
    EXPECT_FALSE(page.details()->showsProcess());
    EXPECT_EQ(page.details()->emptyText(), QStringLiteral("Choose a process from the list or the memory map."));
    // A selection needs the whole identity: the PID and the second value that the fake process
    // carries.
    rig.model->setSelectedID(diskcore::RuntimeProcessIdentity{10, 10'000'000});
    page.refreshNow();
    EXPECT_TRUE(page.details()->showsProcess());
    EXPECT_TRUE(page.details()->protectedNote()->isVisibleTo(page.details()));
    EXPECT_FALSE(page.details()->endButton()->isEnabled()) << "another user's process";
    // The same PID with another second value is a different process. The page must report an exit
    // and not show the process that now has PID 10.
    rig.model->setSelectedID(diskcore::RuntimeProcessIdentity{10, 1});
    page.refreshNow();
    EXPECT_EQ(page.details()->emptyText(), QStringLiteral("This process has exited. Choose another process."));
}

TEST(RuntimePages, DetailsAndWidgetShowAProcesssOwnDiskTrafficOrThatItNeedsAdministratorRights) {
    RuntimeProcess own = process(10, "indexer", 1.0, 100);
    // The fields are total read, total written, read rate and write rate, in this order.
    own.diskIO = diskcore::RuntimeProcessDiskIO{90'000'000, 2'000'000, 3'000'000.0, 250'000.0};
    RuntimeProcess other = process(20, "root-daemon", 1.0, 100);
    other.diskIONeedsAdministrator = true;
    PageRig rig;
    ProcessesView& page = rig.open({own, other});
    rig.model->setPresentation(RuntimePresentation::details);

    struct Case {
        const char* what;
        RuntimeProcess process;
        QString read, readHint, write, writeHint;
    };
    // The cases copy both processes, so the later change to the rates of own does not reach them.
    const std::vector<Case> cases = {
        {"readable", own, qs(RuntimeTexts::byteRate(3'000'000.0)), qs(RuntimeTexts::bytes(90'000'000)) + " since it started",
         qs(RuntimeTexts::byteRate(250'000.0)), qs(RuntimeTexts::bytes(2'000'000)) + " since it started"},
        {"refused", other, QStringLiteral("\u2014"), QStringLiteral("needs administrator rights"), QStringLiteral("\u2014"),
         QStringLiteral("needs administrator rights")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both processes go through the same details view, so the refused one must also clear the
        // figures left by the readable one.
        rig.model->setSelectedID(c.process.id);
        page.refreshNow();
        ASSERT_TRUE(page.details()->showsProcess());
        EXPECT_EQ(page.details()->diskReadTile()->value(), c.read);
        EXPECT_EQ(page.details()->diskReadTile()->hint(), c.readHint);
        EXPECT_EQ(page.details()->diskWriteTile()->value(), c.write);
        EXPECT_EQ(page.details()->diskWriteTile()->hint(), c.writeHint);
    }

    // The page and the widget share one model. The widget has to show the sample taken earlier,
    // before it was created.
    RuntimeWidgetView widget(*rig.model);
    EXPECT_EQ(widget.topDiskLine()->text(), QStringLiteral("Top disk I/O: indexer · read %1 · write %2")
                                                .arg(qs(RuntimeTexts::byteRate(3'000'000.0)),
                                                     qs(RuntimeTexts::byteRate(250'000.0))));
    EXPECT_EQ(widget.note()->text(),
              QStringLiteral("GPU unavailable on Linux · disk I/O of 1 process needs administrator rights"));
    // The next sample, with nothing refused and nobody busy, replaces both.
    own.diskIO->readRate = 0.0;
    own.diskIO->writeRate = 0.0;
    // Replaces the whole process list: the refused process is gone and the remaining one has zero
    // rates, so both lines must fall back to their plain text.
    rig.sampler->setNext(snapshotOf({own}));
    rig.model->refresh();
    ASSERT_TRUE(waitUntil([&] { return rig.model->snapshot() && rig.model->snapshot()->processes.size() == 1; }));
    // No refresh is called on the widget; it has to follow the model's new sample by itself.
    EXPECT_EQ(widget.topDiskLine()->text(), QStringLiteral("Top disk I/O: none"));
    EXPECT_EQ(widget.note()->text(), QStringLiteral("GPU unavailable on Linux"));
}

TEST(RuntimePages, DriveMonitoringDisablesWithMonitoringOffAndListsEventsNewestFirst) {
    RuntimeRig rig;
    // The second drive's id starts with "unverified:", which is what keeps its switch disabled
    // further down.
    rig.setDrives({drive("u1", 1000, 500), drive("unverified:sdb1:/mnt/x", 1000, 140, "USB")});
    RuntimeModel& m = rig.make();
    DriveMonitoringView page(m);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return m.driveHistory().latest.size() == 2; }));
    page.refreshNow();
    EXPECT_FALSE(page.frequency()->isEnabled());
    EXPECT_FALSE(page.alertSwitch()->isEnabled());
    // The threshold stays editable while monitoring is off, unlike the frequency, the alerts and
    // the drive switches.
    EXPECT_TRUE(page.thresholdGB()->isEnabled());
    ASSERT_EQ(page.driveSwitches().size(), 2u);
    EXPECT_FALSE(page.driveSwitches()[0]->isEnabled());
    m.setMonitoringEnabled(true);
    page.refreshNow();
    EXPECT_TRUE(page.driveSwitches()[0]->isEnabled());
    EXPECT_FALSE(page.driveSwitches()[1]->isEnabled()) << "unverified drives cannot be switched";
    page.driveSwitches()[0]->click();
    // Switching a drive off adds its id to the excluded set, and the second click below takes it
    // out again. The refresh in between brings the switch in line with the model first.
    EXPECT_EQ(m.excludedDriveIDs(), std::set<std::string>{"u1"});
    page.refreshNow();
    page.driveSwitches()[0]->click();
    EXPECT_TRUE(m.excludedDriveIDs().empty());

    // Without a notification service the switch goes back off and says why.
    EXPECT_FALSE(page.alertsNote()->isVisibleTo(&page));
    page.alertSwitch()->click();
    // The fake holds on to the permission callback until the test answers it. The assertion comes
    // first because calling an empty std::function throws.
    ASSERT_TRUE(rig.notices->pendingPermission);
    // An answer of nullopt stands for no notification service, which is distinct from a refusal
    // and leads to its own sentence.
    rig.notices->pendingPermission(std::nullopt);
    page.refreshNow();
    EXPECT_FALSE(page.alertSwitch()->isChecked());
    EXPECT_TRUE(page.alertsNote()->isVisibleTo(&page));
    EXPECT_EQ(page.alertsNote()->text().toStdString(), RuntimeModel::kNoNoticeService);

    // Works on a copy of the current history and replaces just the events, so the drives read
    // earlier stay in it.
    diskcore::DriveMonitorHistory history = m.driveHistory();
    diskcore::DriveSpaceEvent older;
    older.kind = diskcore::DriveSpaceEvent::Kind::spaceDropped;
    older.droppedBytes = 3'000'000'000;
    diskcore::DriveSpaceEvent newer;
    newer.kind = diskcore::DriveSpaceEvent::Kind::pressureChanged;
    newer.pressure = diskcore::DrivePressure::low;
    // The history is stored oldest first and the page shows the reverse, so the pressure change
    // comes before the drop in the expected texts.
    history.events = {older, newer};
    m.setDriveHistory(history);
    page.refreshNow();
    EXPECT_EQ(page.eventTexts(), (QStringList{QStringLiteral("Free-space pressure changed to low"),
                                              QStringLiteral("Available space dropped by 3 GB")}));
}

// The two workspaces' registered pages: Processes and Drive Monitoring, over
// the session's runtime model.
class RuntimeWorkspacePages : public test::ModelTest {};

TEST_F(RuntimeWorkspacePages, EachWorkspaceShowsItsView) {
    struct Case {
        Workspace workspace;
        // A function for each case, because qobject_cast needs the target class at compile time.
        // It returns null for a null page too, so a workspace without a page fails the check
        // instead of crashing.
        std::function<bool(QWidget*)> isItsView;
    };
    const Case cases[] = {
        {Workspace::processes, [](QWidget* page) { return qobject_cast<ProcessesView*>(page) != nullptr; }},
        {Workspace::driveMonitoring,
         [](QWidget* page) { return qobject_cast<DriveMonitoringView*>(page) != nullptr; }},
    };
    for (const Case& c : cases) {
        // The test owns the page it gets back, and each one is destroyed before the next
        // workspace's page is made.
        const std::unique_ptr<QWidget> page = uitest::registeredPage(model(), c.workspace);
        EXPECT_TRUE(c.isItsView(page.get())) << rawValue(c.workspace);
    }
}

}  // namespace
}  // namespace zizarer::runtimetest
