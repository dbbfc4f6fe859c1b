// SPDX-License-Identifier: MIT
// The shell's idle-work queue: work done ahead of time while the interface
// is idle. After a window's first paint, the queued steps run in order, one
// per event-loop turn, so each turn stays short and input is answered between
// steps. It pays first-use costs (font engines, glyph caches, the pages the
// window shows most, their first layout and paint) before the owner waits
// for them.
#pragma once

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

class QWidget;

namespace zizarer {

class IdleWork : public QObject {
    Q_OBJECT

public:
    using Step = std::function<void()>;
    // A step that takes another turn while it returns true: a long piece of
    // work cut into parts (a page built ahead, one part per turn).
    using RepeatingStep = std::function<bool()>;

    // How long the queue waits after the owner's last key, button, wheel or
    // touch before it takes the next step.
    static constexpr int kQuietMs = 400;

    // A queue for `window`, owned by it. Steps run on the turns of the event
    // loop after the window's first paint, one step per turn, in the order
    // they were posted. Input anywhere in the application defers the next
    // step until the input has been quiet for the quiet interval. Closing
    // the window, quitting the application or cancel() drops every step left.
    // GUI thread.
    explicit IdleWork(QWidget* window, std::vector<Step> steps = {});

    // Appends `step` (or `steps`, in order). Ignored once cancelled.
    void post(Step step);
    void post(std::vector<Step> steps);
    // Appends `step`, run once per turn until it returns false; the steps
    // behind it wait until then.
    void postRepeating(RepeatingStep step);

    // The warm-up of the kit's fonts as the pages use them: each step
    // measures and draws a sample text in one font, so that its engine and
    // glyphs are loaded (Qt loads them per thread, on first use).
    static std::vector<Step> fontSteps();

    // Drops every step left; later posts are ignored.
    void cancel();
    // The wait after input (kQuietMs by default; tests shorten or lengthen it).
    void setQuietInterval(int ms);

    std::size_t stepsLeft() const { return m_steps.size(); }
    bool isCancelled() const { return m_cancelled; }
    // True while input keeps the next step waiting.
    bool isDeferred() const { return m_quiet.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNext();
    void resume();

    QWidget* m_window;
    std::deque<RepeatingStep> m_steps;
    bool m_painted = false;
    bool m_cancelled = false;
    QTimer m_turn;
    QTimer m_quiet;
};

}  // namespace zizarer
