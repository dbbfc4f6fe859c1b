// SPDX-License-Identifier: MIT
// The one QApplication of the kit's tests (offscreen platform).
#pragma once

#include <QApplication>

namespace quovary::test {

// The application, created before the first test and destroyed after the
// last one (before static destruction, which Qt's font cache needs). The test
// runner sets QT_QPA_PLATFORM=offscreen, and so does this when it is unset.
QApplication& app();

// Gives `widget` a font that asks for capital letters, the way an enclosing
// view could; kit text must not inherit it.
void useUppercaseFont(QWidget& widget);

}  // namespace quovary::test
