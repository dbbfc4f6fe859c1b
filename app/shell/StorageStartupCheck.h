// SPDX-License-Identifier: MIT
// The start-up self-test: "--check-app-startup" proves that the application
// starts, shows and draws its main window and, with "--scan", finishes a
// scan; it prints "Zizarer app startup verified" and exits 0, or says on
// standard error what failed and exits 1.
#pragma once

#include <QStringList>
#include <functional>

class QWidget;

namespace zizarer {

class FeatureHost;

class StorageStartupCheck {
public:
    static constexpr const char* kOption = "--check-app-startup";
    static constexpr const char* kSuccessLine = "Zizarer app startup verified";

    // Whether the process arguments hold "--check-app-startup" (read once).
    static bool enabled();
    // Sets the mode for this process (the entry reads the arguments).
    static void setEnabled(bool enabled);

    // Starts the check once: after 0.3 s, waits up to 100 × 0.1 s for a
    // running scan, then verifies that no scan runs, that a scan is loaded
    // when the arguments hold "--scan", and that a visible window titled
    // "zizarer" exists; draws it once and calls `finish` with the exit
    // status (printing the success line first, or what failed on standard
    // error). Later calls do nothing.
    // Interface thread.
    static void windowAppeared(FeatureHost& model, const QStringList& arguments,
                               std::function<void(int)> finish);

    // The verdict of step 3 (0 or 1), without waiting. Interface thread.
    static int verify(const FeatureHost& model, const QStringList& arguments);
    // What failed in step 3 (a scan still running, no scan loaded and why,
    // no window), empty when the check passes. Interface thread.
    static QString failure(const FeatureHost& model, const QStringList& arguments);
};

}  // namespace zizarer
