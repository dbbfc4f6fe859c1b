// SPDX-License-Identifier: MIT
// The main window of the test program itself, on the test program's own X
// server, as a returning owner meets it.
#pragma once

#include <QStringList>
#include <QTest>

#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

namespace zizarer {

// Gives `window` its launch arguments, marks the introduction as seen, shows
// it and waits until the X server has mapped it; false when it never is.
inline bool showMainWindow(MainWindow& window, const QStringList& arguments = {QStringLiteral("zizarer")}) {
    window.view()->setLaunchArguments(arguments);
    window.view()->setIntroductionSeen();
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

}  // namespace zizarer
