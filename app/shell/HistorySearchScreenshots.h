// SPDX-License-Identifier: MIT
// The Find Files, History and Recurring Scans states of the screenshot run.
#pragma once

#include <QDir>

namespace zizarer {

class ExplorerModel;
class MainWindow;

// Renders, from temporary fixtures, "Find Files-start", "-results" (on the
// real quarryd), "-failure"; "Snapshots-empty", "-list" (25 saved scans),
// "-detail" (with comparison rows); and "Recurring Scans" (the settings tab
// on its own). Replaces the model's scan and writes to its history folder,
// so it runs last. False when an image could not be written.
bool saveSearchAndHistoryStates(MainWindow& window, ExplorerModel& model, const QDir& out);

}  // namespace zizarer
