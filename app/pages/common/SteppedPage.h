// SPDX-License-Identifier: MIT
// A page whose construction can be split into steps, so that a page built
// ahead of time (while the interface is idle) never holds the interface
// thread for the whole of its construction at once.
#pragma once

#include <QPointer>
#include <QWidget>
#include <deque>
#include <functional>

namespace zizarer {

// A page derives from SteppedPage and builds its parts through addBuildStep,
// in the order they would be built at once. Constructed normally, every step
// runs inside addBuildStep, so the page is complete when its constructor
// returns. Constructed while an AheadScope is open, the steps wait: whoever
// builds ahead calls buildNextStep() once per turn of the event loop. Showing
// the page (setVisible(true)) or finishBuilding() runs whatever is left at
// once, so what the page shows never depends on how far the steps came.
// A page constructed by a step of a page built ahead is built ahead too, and
// hands its steps to that page (they run next, before the steps that waited
// already), so showing the outer page completes both. Destroying a page drops
// its steps. A page that declares Showing::beforeComplete may instead show
// as it is (its first state, built by its constructor) when constructed under
// a ShowingScope: after its first paint it runs its steps, one per turn of
// the event loop, then calls builtAfterShowing(); it finishes building
// itself (finishBuilding) before it shows anything the steps build.
// Interface thread only.
class SteppedPage : public QWidget {
    Q_OBJECT

public:
    using Step = std::function<void()>;

    // While one is open on the interface thread, pages constructed wait for
    // their steps instead of running them. Scopes nest.
    class AheadScope {
    public:
        AheadScope();
        ~AheadScope();
        AheadScope(const AheadScope&) = delete;
        AheadScope& operator=(const AheadScope&) = delete;
    };

    // While one is open on the interface thread, a page constructed to be
    // shown at once waits for its steps if it can show before they ran
    // (Showing::beforeComplete); any other page builds at once. Scopes nest.
    class ShowingScope {
    public:
        ShowingScope();
        ~ShowingScope();
        ShowingScope(const ShowingScope&) = delete;
        ShowingScope& operator=(const ShowingScope&) = delete;
    };

    // What showing the page waits for.
    enum class Showing {
        complete,        // every step left runs before the page shows
        beforeComplete,  // the page shows as it is: its steps build parts it
                         // shows only once it has finished building
    };

    explicit SteppedPage(QWidget* parent = nullptr, Showing showing = Showing::complete);
    ~SteppedPage() override;

    // Runs the oldest waiting step. Returns whether steps are still left
    // (false at once for a complete page).
    bool buildNextStep();
    // Runs every waiting step, in order.
    void finishBuilding();
    // Drops the steps still waiting, for a page that will not show again.
    void abandonSteps();
    bool isComplete() const { return m_steps.empty() && !m_running; }
    std::size_t stepsLeft() const { return m_steps.size(); }

    // Completes the page before it is first shown (unless it shows before
    // it is complete).
    void setVisible(bool visible) override;

protected:
    // Runs `step` now, or, for a page built ahead, after the steps already
    // waiting. A step may add further steps; they run after it, before the
    // steps that were already waiting behind it.
    void addBuildStep(Step step);
    // Whether the page has been painted once (on screen or into an image).
    bool hasPainted() const { return m_painted; }
    // Called once a page that showed before it was complete has run its
    // steps after its first paint (or found them run already).
    virtual void builtAfterShowing() {}

    bool event(QEvent* event) override;

private:
    void run(Step step);
    // One step per turn after the first paint, then builtAfterShowing().
    void buildAfterPaint();

    Showing m_showing;
    bool m_ahead = false;
    bool m_painted = false;
    QPointer<SteppedPage> m_owner;  // the page whose step constructed this one
    bool m_running = false;
    std::deque<Step> m_steps;
    std::deque<Step> m_added;  // added by the step that runs now
};

// The page `widget` as a SteppedPage, or nullptr for a page built at once.
SteppedPage* steppedPage(QWidget* widget);

}  // namespace zizarer
