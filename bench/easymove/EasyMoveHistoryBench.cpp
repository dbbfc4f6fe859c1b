// SPDX-License-Identifier: MIT
// The move history's sheet offscreen with many records: the longest stall of
// the event loop while it opens, while a status changes under it, and while
// it is scrolled from end to end.
//
//   easymove_history_bench RECORDS   (STALL_MS lines)
#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "model/easyMove/EasyMoveModel.h"
#include "pages/easyMove/EasyMoveView.h"

namespace {

// Fills a list with made-up move records, hands it to an EasyMoveModel through an engine factory,
// and times an EasyMoveView on that model while a StallMeter watches the event loop. Replay is the
// engine behind the model: history() gives back the prepared records and the other calls return
// empty values, so it moves no files. The arguments and the Qt platform are settled first, then
// opening, a status change and scrolling run in turn, with the meter reset between them so that
// each figure stands alone.
struct Replay final : zizarer::EasyMoveEngine {
    std::vector<diskcore::EasyMoveRecord> records;
    std::vector<diskcore::EasyMoveRecord> history() override { return records; }
    diskcore::EasyMovePlan prepare(const diskcore::EasyMoveRequest&, const diskcore::CancellationToken&) override {
        return {};
    }
    diskcore::EasyMoveRecord execute(const diskcore::EasyMovePlan&, const diskcore::CancellationToken&) override {
        return {};
    }
    diskcore::EasyMoveRecord rollback(const diskcore::Uuid&, const diskcore::CancellationToken&) override { return {}; }
};

// Waits inside a nested event loop, so timers, paints and posted events are still delivered
// meanwhile; a plain sleep would itself be a stall.
void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

int history(int count) {
    using Phase = diskcore::EasyMoveRecord::Phase;
    std::vector<diskcore::EasyMoveRecord> records;
    for (int i = 0; i < count; ++i) {
        diskcore::EasyMoveRecord record;
        record.plan.id = diskcore::Uuid::random();
        record.plan.source = "/home/owner/Projects/Folder " + std::to_string(i);
        record.plan.destination = "/run/media/owner/Archive/Folder " + std::to_string(i);
        record.plan.copyRequired = true;
        // The phases cycle with the index: 0 is completed, 1 copying, 2 restored, 3 completed
        // again. Only the copying ones carry a message.
        record.phase = i % 3 == 0 ? Phase::completed : i % 3 == 1 ? Phase::copying : Phase::restored;
        if (i % 3 == 1) record.message = "Easy Move stopped: copy destination file: No space left on device.";
        records.push_back(record);
    }
    // The factory holds its own copy of the records and copies them again into each engine it
    // makes, so no engine depends on this function's list.
    zizarer::EasyMoveModel model([records] {
        auto engine = std::make_unique<Replay>();
        engine->records = records;
        return engine;
    });
    model.setRecords(records);
    StallMeter meter;
    spin(20);
    meter.reset();
    // The construction blocks before the meter's first turn: timed on its own.
    QElapsedTimer built;
    built.start();
    auto sheet = std::make_unique<zizarer::EasyMoveView>(model, [](const std::string&) {});
    sheet->show();
    const double construction = static_cast<double>(built.nsecsElapsed()) / 1e6;
    spin(400);  // the sheet's own reload lands and is shown
    // The larger of the two, not their sum: a construction of 120 ms and a later gap of 80 ms give
    // 120.
    const double open = std::max(construction, meter.longestMilliseconds());
    meter.reset();
    spin(5);  // the meter's first turn, so that the rebuild's gap is counted
    model.setStatus("Restoring the destination’s current contents…");
    spin(100);
    const double status = meter.longestMilliseconds();
    meter.reset();
    for (auto* area : sheet->findChildren<QAbstractScrollArea*>()) {
        QScrollBar* bar = area->verticalScrollBar();
        // Steps 0 to 39 over 39 reach both ends exactly: a maximum of 1000 gives 0, 25, 51 and at
        // last 1000. The maximum is read anew each step, as the range may change while the loop
        // spins.
        for (int step = 0; step < 40 && bar->maximum() > 0; ++step) {
            bar->setValue(bar->maximum() * step / 39);
            spin(5);
        }
    }
    const double scroll = meter.longestMilliseconds();
    std::printf("STALL_MS open %.1f\nSTALL_MS status %.1f\nSTALL_MS scroll %.1f\n", open, status, scroll);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: easymove_history_bench [RECORDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int records = argc > 1 ? static_cast<int>(values.whole("RECORDS", argv[1], 1, 10'000'000)) : 1000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // Must come before the QApplication, which picks its platform plugin when constructed. It
    // replaces a value already in the environment.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return history(records);
}
