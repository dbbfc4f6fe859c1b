// SPDX-License-Identifier: MIT
// "--screenshot-workspaces DIR [--appearance light|dark] [--scan FOLDER]":
// renders every workspace, and the shell's other states, offscreen to PNG
// files for looking at them.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

class WorkspaceScreenshots {
public:
    // Writes "DIR/<workspace raw value>.png" for every workspace and
    // "DIR/state-<name>.png" for the first-run introduction, the empty state,
    // the about and message sheets. With "--scan" the folder is scanned
    // first. Returns the exit status (1 with a line on standard error when
    // the folder cannot be written). Needs the QApplication.
    // The run is a list of steps in ascending order: the shell's own and
    // those each registered page brings (see WorkspacePages.h).
    static int run(const QStringList& arguments);

    // The steps of every registered page, in the order the run takes them.
    static std::vector<ScreenshotState> pageSteps();

    // "<raw value>.png" for each registered workspace: its page in the
    // window (Storage on its explore section). False when an image could not
    // be written.
    static bool saveWorkspaces(const ScreenshotScene& scene);
};

}  // namespace zizarer
