// SPDX-License-Identifier: MIT
// The real-program helpers on the test program's own X server (its DISPLAY
// is set by the test program's main before any test runs).
#pragma once

#include "RealProgram.h"

namespace zizarer::windowtest {

using realprogram::readFile;
using realprogram::waitUntil;
using realprogram::zizarerBinary;

inline QString display() { return qEnvironmentVariable("DISPLAY"); }

inline QRect findWindow(const QString& title = QStringLiteral("zizarer")) {
    return realprogram::findWindow(display(), title);
}

// The application's environment on this display, with home, settings, data,
// cache and runtime folders of its own under `root`; the shown workspace is
// written to "<root>/state" (and the loaded scan's folder to
// "<root>/state.scan" once the scan that loaded it has ended).
inline QProcessEnvironment applicationEnvironment(const QString& root) {
    return realprogram::applicationEnvironment(root, display());
}

}  // namespace zizarer::windowtest
