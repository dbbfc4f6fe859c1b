// SPDX-License-Identifier: MIT
// The user's Trash in the desktop's file manager.
#pragma once

namespace zizarer {

// Opens the user's Trash: "trash:///" through the desktop's handler, else
// the home Trash's files/ folder. Interface thread.
void openTrashInFileManager();

}  // namespace zizarer
