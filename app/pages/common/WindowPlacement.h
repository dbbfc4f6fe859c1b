// SPDX-License-Identifier: MIT
// Where the application's own windows open: on the main window's screen,
// centred on it, or back where the owner left them while that place is
// still on a screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

class QWidget;

namespace zizarer {

// The frame of a window of `size` given the available areas of the
// screens: at `remembered` (its frame's top-left) when the whole frame lies
// on one screen; else centred on `anchor` (the main window's frame) and
// moved inside the available area of the screen that holds the anchor's
// centre (the screen it overlaps most, else the first). A frame larger than
// that area keeps its top-left corner on it. With no screen, `remembered` or
// the anchor's centre is used as is.
QRect placedFrame(const QSize& size, const QRect& anchor, const QList<QRect>& screens,
                  std::optional<QPoint> remembered = std::nullopt);

// The window a dialog or window of the application opens over: the active
// window, else the visible main window (none is active before a window
// manager has focused one), else none. Interface thread.
QWidget* windowAnchor();

// Moves the top-level `window` (not shown yet, or shown) to placedFrame()
// for its frame size (a window not shown yet counts the frame the window
// manager put around the anchor), anchored on `anchor`'s window (the
// primary screen when there is none). Interface thread.
void placeWindow(QWidget* window, const QWidget* anchor, std::optional<QPoint> remembered = std::nullopt);

}  // namespace zizarer
