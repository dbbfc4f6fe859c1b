// SPDX-License-Identifier: MIT
// One rebuild of a page per turn of the event loop, however many changes
// asked for it.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace zizarer {

// Collects requests to rebuild a page and runs the page's rebuild once for
// all of them: on the next turn of the event loop, or within a given delay
// when the page asks for a slower pace. `now()` rebuilds at once and drops
// what was pending (tests and screenshots call it). Keep it as a member of
// the page it rebuilds: nothing pending runs once it is destroyed, and the
// signals it follows are disconnected with it. Interface thread.
class CoalescedRebuild : public QObject {
public:
    // Where in the next turn the rebuild runs. The two differ in whether
    // the layouts that the current changes asked for are done before the
    // page rebuilds, and a scrolling page can settle differently on each:
    // a page keeps the one it was laid out with.
    enum class Turn {
        // With the events posted so far (a queued call).
        withPostedEvents,
        // Once the events posted so far, layouts included, are handled (a
        // zero timer).
        afterPostedEvents,
    };

    explicit CoalescedRebuild(std::function<void()> rebuild, Turn turn = Turn::withPostedEvents);

    // Asks for a rebuild on the next turn of the event loop whenever
    // `sender` emits `signal`.
    template <typename Sender, typename Signal>
    void follow(const Sender* sender, Signal signal) {
        connect(sender, signal, this, [this] { schedule(); });
    }

    // Asks for a rebuild on the next turn of the event loop.
    void schedule() { scheduleWithin(0); }
    // Asks for a rebuild at most `milliseconds` from now; a pending request
    // that runs sooner is kept, one that runs later is brought forward.
    void scheduleWithin(int milliseconds);
    // Rebuilds at once; nothing pending runs afterwards.
    void now();
    // True while a rebuild is asked for and has not run yet.
    bool isPending() const { return m_queued || m_timer.isActive(); }

private:
    std::function<void()> m_rebuild;
    Turn m_turn;
    QTimer m_timer;
    bool m_queued = false;
};

}  // namespace zizarer
