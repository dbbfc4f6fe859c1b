// SPDX-License-Identifier: MIT
// Keyboard focus in the order a page shows its controls.
#pragma once

class QWidget;

namespace zizarer {

// Orders the focus chain of the controls below `root` as its layouts place
// them, top to bottom and leading to trailing, nested layouts in place. A
// page whose parts are made at different times (a row inserted between
// rows made earlier, a panel made again) calls it after each such change:
// Tab then moves as it would through the same page made at once. Children
// that no layout holds keep their place. Interface thread.
void orderFocusAsLaidOut(QWidget* root);

}  // namespace zizarer
