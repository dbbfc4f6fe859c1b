// SPDX-License-Identifier: MIT
// One review of a git checkout at a time: inspection, then, after the
// owner's acknowledgement and confirmation, the move of a linked worktree to
// the Trash through the worktree engine.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>
#include <string>

#include "diskcore/git/GitWorktree.h"
#include "model/FeatureHost.h"

namespace diskcore {
class GitWorktreeManager;
}

namespace zizarer {

// Interface thread only. From inspect() until the review ends the explorer
// model is busy (scans and other exclusive work wait). The review ends with
// close(); if its sheet goes some other way (the window closed, the section
// destroyed), `end()` or the destructor releases the busy flag at once when
// nothing runs, else as soon as the running inspection or removal ends.
// Inspections and removals run on the explorer model's workers; one at a
// time; the model never cancels them.
class GitWorktreeReviewModel : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kRemovedNotice =
        "Worktree moved to the Trash. Its branch remains in the repository. Rescan for current totals.";

    // `manager` empty: the engine with the explorer model's Trash and the
    // standard active-use check.
    explicit GitWorktreeReviewModel(FeatureHost& explorer,
                                    std::shared_ptr<diskcore::GitWorktreeManager> manager = {},
                                    QObject* parent = nullptr);
    ~GitWorktreeReviewModel() override;

    bool presented() const { return m_presented; }
    bool working() const { return m_working; }
    const std::optional<diskcore::GitWorktreeReview>& review() const { return m_review; }
    const std::optional<std::string>& message() const { return m_message; }

    // Opens the review of `candidate` and inspects it; nothing while working
    // or while the explorer model gives a reason for exclusive work to wait
    // (running work, open reviews or waiting selections; not the page shown).
    void inspect(const diskcore::GitWorktreeCandidate& candidate);
    // Moves the reviewed worktree to the Trash; nothing unless a review
    // without blockers is shown and nothing runs.
    void remove();
    // Ends the review ("Done"); nothing while working.
    void close();
    // The sheet went without "Done": ends the review now, or when the
    // running work ends.
    void end();

    // Puts the review in a state as it would stand (tests and screenshot
    // states); holds no busy flag and starts nothing.
    void showState(bool presented, bool working, std::optional<diskcore::GitWorktreeReview> review,
                   std::optional<std::string> message);

signals:
    void changed();

private:
    template <class Result, class Work, class Apply>
    void start(Work work, Apply apply);
    void finishPending();

    QPointer<FeatureHost> m_explorer;
    std::shared_ptr<diskcore::GitWorktreeManager> m_manager;
    bool m_presented = false;
    bool m_working = false;
    bool m_endWhenIdle = false;
    std::optional<diskcore::GitWorktreeReview> m_review;
    std::optional<std::string> m_message;
    // The busy registration, parented to the explorer model so that it can
    // outlive this model until the work it waits for ends.
    QPointer<QObject> m_hold;
};

}  // namespace zizarer
