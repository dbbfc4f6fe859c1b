// SPDX-License-Identifier: MIT
// Emptying a layout that a page fills afresh on each change.
#pragma once

class QLayout;

namespace zizarer {

// When the widgets taken out of a layout are deleted.
enum class Disposal {
    // At once.
    now,
    // Hidden at once, deleted on the next turn of the event loop: for a
    // rebuild that a signal of one of those widgets may have started.
    nextTurn,
};

// Takes every item out of `layout`, nested layouts' items too, and deletes
// their widgets as `disposal` says; the layout stays, empty.
void clearLayout(QLayout* layout, Disposal disposal = Disposal::now);

}  // namespace zizarer
