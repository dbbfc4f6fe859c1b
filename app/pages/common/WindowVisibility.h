// SPDX-License-Identifier: MIT
// Whether the owner can see a page: the answer that pages sampling live
// figures (processes, I/O rates) start and stop their sampling by.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QWindow;

namespace zizarer {

// Watches a widget placed in a page (usually a zero-size child, the page's
// probe) and the window that holds it, and tells whether the page can be
// seen: the probe is shown (its page is the current one, every ancestor
// shown), its window is shown, not minimised, and exposed (mapped, some
// part of it on screen). A window that others cover but that stays exposed
// counts as seen: X11 with a compositor and Wayland do not tell a client
// that it is covered. The application being hidden is not a state on this
// desktop, so it never counts against.
//
// The answer is worked out again, on the next turn of the event loop, after
// the probe is shown, hidden or moved to another window and after its
// window is shown, hidden, closed, exposed, minimised or restored;
// `seenChanged` fires only when it differs from the last one. Interface
// thread; the watch stops with its probe.
class WindowVisibility : public QObject {
    Q_OBJECT

public:
    explicit WindowVisibility(QWidget* probe);

    // The last answer (false until the first one is worked out).
    bool isSeen() const { return m_seen; }
    // Works the answer out now (tests and pages that need it at once).
    void updateNow();

    // The rule itself, on the widget's state as it is now.
    static bool canBeSeen(const QWidget* probe);

signals:
    void seenChanged(bool seen);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void follow();
    void schedule();

    QPointer<QWidget> m_probe;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_handle;
    bool m_seen = false;
    bool m_scheduled = false;
};

}  // namespace zizarer
