// SPDX-License-Identifier: MIT
// The user's Trash in the desktop's file manager, and what the page says
// when nothing on this computer can open it.
#pragma once

#include <QString>

class QWidget;

namespace zizarer {

class ExplorerPlatform;

// The home Trash's files/ folder, where a file manager would show it.
QString homeTrashFilesFolder();

// Opens the user's Trash through `platform` (the desktop's opener, then its
// folder); false when nothing could open it. Interface thread.
bool openTrashInFileManager(ExplorerPlatform& platform);

// The notice a page shows once nothing could open the Trash (or show items
// in it): that it could not, the Trash's folder as selectable text with a
// "Copy Path" button, and what to install. Hidden until the page shows it;
// its object name is "trash unreachable". Interface thread.
QWidget* makeTrashUnreachableNotice(ExplorerPlatform& platform, QWidget* parent);

}  // namespace zizarer
