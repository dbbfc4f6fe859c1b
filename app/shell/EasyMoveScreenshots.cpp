// SPDX-License-Identifier: MIT
#include "shell/EasyMoveScreenshots.h"

#include <QDialog>

#include "model/FeatureHost.h"
#include "model/easyMove/EasyMoveModel.h"
#include "pages/registry/ScreenshotCapture.h"
#include "shell/ExplorerView.h"

namespace zizarer {
namespace {

using diskcore::EasyMovePlan;
using diskcore::EasyMoveRecord;
using Phase = EasyMoveRecord::Phase;

// Builds sample data in memory only; the paths are plain strings and nothing is read from or
// written to them. Each call draws a new random id, so two plans with the same name still count as
// different moves. The size is 7000 × 1,048,576 bytes.
EasyMovePlan samplePlan(const std::string& name, bool copy) {
    EasyMovePlan plan;
    plan.id = diskcore::Uuid::random();
    plan.source = QDir::homePath().toStdString() + "/Projects/" + name;
    plan.destination = "/run/media/owner/Archive/" + name;
    plan.bytes = 7'340'032'000;
    plan.copyRequired = copy;
    return plan;
}

}  // namespace

bool saveEasyMoveStates(QWidget& window, ExplorerView& view, FeatureHost& model, const QDir& out) {
    EasyMoveModel& moves = model.feature<EasyMoveModel>();
    bool ok = true;
    // Every picture goes through the same steps: settle, refresh the view, then save whichever
    // sheet the view reports as open. The &= still calls the save after an earlier failure, so one
    // failed picture does not stop the rest but leaves the result false.
    auto shoot = [&](const QString& name) {
        screenshots::settle(150);  // the sheet's own reload lands first
        view.refreshNow();
        ok &= screenshots::saveWithSheet(&window, view.openSheet(), out.filePath(name));
    };
    moves.setPresented(true);
    shoot(QStringLiteral("Easy Move-history.png"));

    std::vector<EasyMoveRecord> records;
    const std::pair<const char*, Phase> states[] = {{"Photos", Phase::completed},
                                                    {"Datasets", Phase::copying},
                                                    {"Old renders", Phase::restored}};
    for (const auto& [name, phase] : states) {
        EasyMoveRecord record;
        record.plan = samplePlan(name, true);
        record.phase = phase;
        // Only the interrupted and the restored record carry a message; the completed one shows
        // the row without any.
        if (phase == Phase::copying) {
            record.message = "Easy Move stopped: copy destination file: No space left on device. Open move history "
                             "to recover or restore.";
        }
        if (phase == Phase::restored) {
            record.message = "Original retained. Review any unfinished staging copies in move history.";
        }
        records.push_back(record);
    }
    screenshots::settle(150);
    moves.setRecords(records);
    shoot(QStringLiteral("Easy Move-records.png"));

    const std::string journal = QDir::homePath().toStdString() + "/.local/share/Zizarer/EasyMoves/";
    const std::string name = "6F1C2A9E-3B7D-4E21-9C55-0D8A4B2E7F10.json";
    moves.setUnreadable({{name, journal + name, "The move journal has an unknown phase"}});
    shoot(QStringLiteral("Easy Move-unreadable record.png"));
    moves.setUnreadable({});

    moves.setPlan(samplePlan("Photos", false));
    shoot(QStringLiteral("Easy Move-review.png"));

    // The single plan is cleared before the batch is set, so the two reviews are never both
    // present. The batch is named 100-IMG_2041.jpg to 105-IMG_2041.jpg.
    moves.setPlan(std::nullopt);
    std::vector<EasyMovePlan> batch;
    for (int i = 0; i < 6; ++i) {
        batch.push_back(samplePlan(std::to_string(100 + i) + "-IMG_2041.jpg", true));
    }
    moves.setBatchPlans(batch);
    shoot(QStringLiteral("Easy Move-batch.png"));

    moves.setBatchPlans({});
    moves.setBusy(true);
    moves.setStatus("Restoring the destination’s current contents…");
    shoot(QStringLiteral("Easy Move-busy.png"));

    // Busy, status and presentation are undone in turn, and the last settle lets the closing sheet
    // finish before the caller continues.
    moves.setBusy(false);
    moves.setStatus(std::nullopt);
    moves.setPresented(false);
    screenshots::settle();
    return ok;
}

}  // namespace zizarer
