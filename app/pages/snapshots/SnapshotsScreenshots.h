// SPDX-License-Identifier: MIT
// The Find Files, History and Recurring Scans states of the screenshot run.
#pragma once

#include <QDir>
#include <functional>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

class FeatureHost;

// Renders, from temporary fixtures, "Find Files-start", "-results" (on the
// real quarryd), "-failure"; "Snapshots-empty", "-list" (25 saved scans),
// "-detail" (with comparison rows); and "Recurring Scans" (the settings tab
// on its own), the pages shown in `window` (`refresh` brings it up to date).
// Replaces the model's scan and writes to its history folder, so it runs
// last. False when an image could not be written.
bool saveSearchAndHistoryStates(QWidget& window, FeatureHost& model, const QDir& out,
                                const std::function<void()>& refresh);

// The History page's screenshot step (see WorkspacePages.h): the states above.
ScreenshotState snapshotsScreenshots();

}  // namespace zizarer
