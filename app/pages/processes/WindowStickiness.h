// SPDX-License-Identifier: MIT
// Asks an X11 window manager to show a window on every virtual desktop
// (`_NET_WM_STATE_STICKY`). Interface thread.
#pragma once

class QWindow;

namespace zizarer {

namespace WindowStickiness {

// Before the window is mapped, adds `_NET_WM_STATE_STICKY` to (or removes
// it from) the window's own `_NET_WM_STATE`, which Qt keeps when it maps
// the window; once it is mapped, sends the window manager the state change
// as a client message to the root window. Returns false where there is no
// X11 connection (Wayland, offscreen): nothing is done there.
bool apply(QWindow& window, bool sticky);

}  // namespace WindowStickiness

}  // namespace zizarer
