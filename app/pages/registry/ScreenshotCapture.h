// SPDX-License-Identifier: MIT
// The picture-taking helpers of the "--screenshot-workspaces" run, shared by
// the shell's driver and the pages' own states. Interface thread.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace zizarer::screenshots {

// Runs the event loop for at least `milliseconds` (once at the least).
void settle(int milliseconds = 60);

// `widget` as drawn, after a short settle, written as PNG to `path`; false
// when the file could not be written.
bool save(QWidget* widget, const QString& path);

// The window with its open sheet (none: the window alone) drawn centred over
// it, as the owner sees it.
bool saveWithSheet(QWidget* window, QDialog* sheet, const QString& path);

}  // namespace zizarer::screenshots
