// SPDX-License-Identifier: MIT
// A measuring aid for start-up benchmarks. When the environment variable
// QV_FIRST_FRAME_EXIT is set, a watched window prints, on standard output,
// one "<moment> <CLOCK_MONOTONIC nanoseconds>" line per moment of its first
// frame, then quits the application on the turn after its first paint with
// the line "first-frame <ns>":
//   window-show   the window is asked to show (`markShow`, just before show())
//   window-shown  its show event, after the show's own work, before mapping
//   first-expose  its first exposure arrives
//   first-paint   that exposure's paint is done and flushed to the server
//   first-put     a round trip after it: the X server has put the frame's
//                 image (xcb only; other platforms print no such line)
// Without the variable nothing happens.
#pragma once

class QWidget;

namespace quovary {

class QVFirstFrame {
public:
    static constexpr const char* kVariable = "QV_FIRST_FRAME_EXIT";

    // Watches `window` (a top-level widget) when the variable is set. GUI
    // thread.
    static void watch(QWidget* window);

    // Prints "<moment> <ns>" now when the variable is set. GUI thread.
    static void mark(const char* moment);

    // Prints "window-show <ns>" the first time, when the variable is set:
    // called just before the window's show(). GUI thread.
    static void markShow();
};

}  // namespace quovary
