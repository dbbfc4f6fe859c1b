// SPDX-License-Identifier: MIT
#include "pages/common/SteppedPage.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace zizarer {
namespace {

// Interface thread only.
int aheadDepth = 0;
int showingDepth = 0;
// The page built ahead whose step runs now: pages constructed by that step
// hand it their own steps.
SteppedPage* runningAhead = nullptr;

}  // namespace

SteppedPage::AheadScope::AheadScope() { ++aheadDepth; }

SteppedPage::AheadScope::~AheadScope() { --aheadDepth; }

SteppedPage::ShowingScope::ShowingScope() { ++showingDepth; }

SteppedPage::ShowingScope::~ShowingScope() { --showingDepth; }

SteppedPage::SteppedPage(QWidget* parent, Showing showing)
    : QWidget(parent),
      m_showing(showing),
      m_ahead(aheadDepth > 0 || runningAhead ||
              (showing == Showing::beforeComplete && showingDepth > 0)),
      m_owner(runningAhead) {}

SteppedPage::~SteppedPage() = default;

void SteppedPage::addBuildStep(Step step) {
    if (!m_ahead) {
        step();
    } else if (m_owner) {
        // Built inside another page's step: that page runs this one's steps
        // next, unless this page is gone by then.
        m_owner->addBuildStep([page = QPointer<SteppedPage>(this), step = std::move(step)] {
            if (page) {
                step();
            }
        });
    } else if (m_running) {
        m_added.push_back(std::move(step));
    } else {
        m_steps.push_back(std::move(step));
    }
}

void SteppedPage::run(Step step) {
    m_running = true;
    SteppedPage* const outer = std::exchange(runningAhead, this);
    step();
    runningAhead = outer;
    m_running = false;
    // What the step added comes next, in the order it was added.
    while (!m_added.empty()) {
        m_steps.push_front(std::move(m_added.back()));
        m_added.pop_back();
    }
}

bool SteppedPage::buildNextStep() {
    if (!m_steps.empty() && !m_running) {
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        run(std::move(step));
    }
    return !m_steps.empty();
}

void SteppedPage::finishBuilding() {
    if (m_running) {
        return;  // the step that runs now is finishing the page itself
    }
    while (buildNextStep()) {
    }
}

void SteppedPage::abandonSteps() {
    m_steps.clear();
    m_added.clear();
}

void SteppedPage::setVisible(bool visible) {
    if (visible && m_showing == Showing::complete) {
        finishBuilding();
    }
    QWidget::setVisible(visible);
}

bool SteppedPage::event(QEvent* event) {
    if (event->type() == QEvent::Paint && !std::exchange(m_painted, true) &&
        m_showing == Showing::beforeComplete && !isComplete()) {
        // After this paint has been composed and flushed.
        QTimer::singleShot(0, this, &SteppedPage::buildAfterPaint);
    }
    return QWidget::event(event);
}

void SteppedPage::buildAfterPaint() {
    if (buildNextStep()) {
        QTimer::singleShot(0, this, &SteppedPage::buildAfterPaint);
    } else {
        builtAfterShowing();
    }
}

SteppedPage* steppedPage(QWidget* widget) { return qobject_cast<SteppedPage*>(widget); }

}  // namespace zizarer
