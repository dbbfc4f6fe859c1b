// SPDX-License-Identifier: MIT
// "--screenshot-workspaces DIR [--appearance light|dark] [--scan FOLDER]":
// renders every workspace, and the shell's other states, offscreen to PNG
// files for looking at them.
#pragma once

#include <QString>
#include <QStringList>

namespace zizarer {

class WorkspaceScreenshots {
public:
    // Writes "DIR/<workspace raw value>.png" for the sixteen workspaces and
    // "DIR/state-<name>.png" for the first-run introduction, the empty state,
    // the about and message sheets. With "--scan" the folder is scanned
    // first. Returns the exit status (1 with a line on standard error when
    // the folder cannot be written). Needs the QApplication.
    static int run(const QStringList& arguments);
};

}  // namespace zizarer
