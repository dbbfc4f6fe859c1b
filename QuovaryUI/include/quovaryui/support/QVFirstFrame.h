// SPDX-License-Identifier: MIT
// A measuring aid for start-up benchmarks: when the environment variable
// QV_FIRST_FRAME_EXIT is set, the first paint of a window prints
// "first-frame <CLOCK_MONOTONIC nanoseconds>" on standard output and quits
// the application. Without the variable nothing happens.
#pragma once

class QWidget;

namespace quovary {

class QVFirstFrame {
public:
    static constexpr const char* kVariable = "QV_FIRST_FRAME_EXIT";

    // Watches `window` (a top-level widget) when the variable is set. GUI
    // thread.
    static void watch(QWidget* window);
};

}  // namespace quovary
