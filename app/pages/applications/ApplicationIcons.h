// SPDX-License-Identifier: MIT
// The icon of one installed application in the Applications list.
#pragma once

#include <QIcon>

#include "model/applications/InstalledApplicationsEngine.h"

namespace zizarer {

// Decoded icons, kept for the life of the program so that a rebuilt list
// decodes nothing again. Interface thread only.
class ApplicationIcons {
public:
    // The icon of `app`: the bytes the inventory read for an absolute Icon=
    // path, decoded; else the desktop theme's icon of that name (a name
    // given with an image file's ending is looked up without it); else the
    // generic application symbol. Never null.
    static QIcon icon(const InstalledApplication& app);

    // The generic application symbol shown where no icon can be had.
    static QIcon placeholder();

    // Whether `icon` is the placeholder (tests).
    static bool isPlaceholder(const QIcon& icon);
};

}  // namespace zizarer
