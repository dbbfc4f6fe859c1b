// SPDX-License-Identifier: MIT
// Work done ahead of time while the interface is idle: after a window's first
// paint, a chain of short steps, one per event-loop turn, that pays the
// per-process first-use costs (font engines, glyph caches) before a page
// needs them, so a page's first construction does not.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace zizarer {

class IdleWarmup : public QObject {
    Q_OBJECT

public:
    using Step = std::function<void()>;

    // Runs `steps` in order on the turns of the event loop after `window`'s
    // first paint, one step per turn. The chain stops for good (the steps
    // left are dropped) when the user presses a key or a mouse button, turns
    // the wheel or touches the screen anywhere in the application, and when
    // the application is about to quit. Owned by `window`. GUI thread.
    IdleWarmup(QWidget* window, std::vector<Step> steps);

    // The warm-up of the kit's fonts as the pages use them: each step
    // measures and draws a sample text in one font, so that its engine and
    // glyphs are loaded (Qt loads them per thread, on first use).
    static std::vector<Step> fontSteps();

    // Starts fontSteps() on `window`.
    static IdleWarmup* watch(QWidget* window);

    // Steps not run yet (0 once the chain has finished or stopped).
    std::size_t stepsLeft() const { return m_steps.size() - m_next; }
    bool isStopped() const { return m_stopped; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNext();
    void stop();

    QWidget* m_window;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_started = false;
    bool m_stopped = false;
    QTimer m_timer;
};

}  // namespace zizarer
