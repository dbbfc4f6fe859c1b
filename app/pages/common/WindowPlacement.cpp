// SPDX-License-Identifier: MIT
#include "pages/common/WindowPlacement.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace zizarer {

namespace {

qint64 overlap(const QRect& a, const QRect& b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : qint64(both.width()) * both.height();
}

}  // namespace

QRect placedFrame(const QSize& size, const QRect& anchor, const QList<QRect>& screens,
                  std::optional<QPoint> remembered) {
    if (remembered) {
        const QRect back(*remembered, size);
        if (screens.isEmpty() ||
            std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) { return screen.contains(back); })) {
            return back;
        }
    }
    QRect frame(QPoint(), size);
    frame.moveCenter(anchor.center());
    if (screens.isEmpty()) {
        return frame;
    }
    const QRect* home = nullptr;
    for (const QRect& screen : screens) {
        if (screen.contains(anchor.center())) {
            home = &screen;
            break;
        }
    }
    if (!home) {
        home = &*std::max_element(screens.begin(), screens.end(), [&](const QRect& a, const QRect& b) {
            return overlap(a, anchor) < overlap(b, anchor);
        });
    }
    // Inside the screen: the right and bottom edges first, so that a frame
    // larger than the screen keeps its top-left corner on it.
    frame.moveRight(std::min(frame.right(), home->right()));
    frame.moveBottom(std::min(frame.bottom(), home->bottom()));
    frame.moveLeft(std::max(frame.left(), home->left()));
    frame.moveTop(std::max(frame.top(), home->top()));
    return frame;
}

QWidget* windowAnchor() {
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && qobject_cast<QMainWindow*>(window)) {
            return window;
        }
    }
    return nullptr;
}

void placeWindow(QWidget* window, const QWidget* anchor, std::optional<QPoint> remembered) {
    QList<QRect> screens;
    for (const QScreen* screen : QApplication::screens()) {
        screens << screen->availableGeometry();
    }
    QRect anchorFrame;
    // The window manager's frame around a window, as it has it around the
    // anchor: a window not shown yet has none, and a title bar left out of
    // the sum would put the bottom of a window placed low off the screen.
    QMargins decoration;
    if (anchor && anchor->window()->isVisible()) {
        anchorFrame = anchor->window()->frameGeometry();
        const QRect inner = anchor->window()->geometry();
        decoration = QMargins(inner.left() - anchorFrame.left(), inner.top() - anchorFrame.top(),
                              anchorFrame.right() - inner.right(), anchorFrame.bottom() - inner.bottom());
    } else if (const QScreen* primary = QApplication::primaryScreen()) {
        anchorFrame = primary->availableGeometry();
    }
    const QSize frame = window->isVisible() ? window->frameGeometry().size() : window->size().grownBy(decoration);
    window->move(placedFrame(frame, anchorFrame, screens, remembered).topLeft());
}

}  // namespace zizarer
