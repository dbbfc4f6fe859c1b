// SPDX-License-Identifier: MIT
#include "model/git/GitWorktreeReviewModel.h"

#include "diskcore/git/GitWorktreeManager.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

namespace {

// Keeps the explorer model busy while it exists.
class BusyHold : public QObject {
public:
    BusyHold(WorkTicket ticket, QObject* parent) : QObject(parent), m_ticket(std::move(ticket)) {}

private:
    // Nothing reads the ticket; being a member ties its life to this object's.
    WorkTicket m_ticket;
};

}  // namespace

GitWorktreeReviewModel::GitWorktreeReviewModel(FeatureHost& explorer,
                                               std::shared_ptr<diskcore::GitWorktreeManager> manager, QObject* parent)
    : QObject(parent), m_explorer(&explorer), m_manager(std::move(manager)) {
    // Without a manager from the caller, one is built around the explorer's own Trash.
    if (!m_manager) {
        diskcore::GitWorktreeManager::Options options;
        options.trash = explorer.services().trash;
        m_manager = std::make_shared<diskcore::GitWorktreeManager>(std::move(options));
    }
}

GitWorktreeReviewModel::~GitWorktreeReviewModel() {
    // While work runs, its completion releases the hold (see start()).
    if (!m_working) {
        // The pointer is null if the explorer has already destroyed the hold as its child, and
        // deleting null does nothing.
        delete m_hold.data();
    }
}

// Runs `work` as a job and hands its outcome to `apply` on the model. Callers must first check
// that nothing is working and that m_explorer exists. It does not signal the start, so they emit
// changed() themselves.
template <class Result, class Work, class Apply>
void GitWorktreeReviewModel::start(Work work, Apply apply) {
    m_working = true;
    QPointer<GitWorktreeReviewModel> self(this);
    // Copied because the member is gone if the model is destroyed before the job ends; the
    // completion then releases the hold.
    QPointer<QObject> hold = m_hold;
    m_explorer->jobs().run(std::move(work), [self, hold, apply](JobOutcome<Result>& outcome) {
        if (!self) {
            delete hold.data();
            return;
        }
        apply(*self, outcome);
        self->m_working = false;
        // Must follow apply(), which may just have stored a review that a pending end has to drop.
        // Listeners hear of the change only after both.
        self->finishPending();
        emit self->changed();
    });
}

void GitWorktreeReviewModel::inspect(const diskcore::GitWorktreeCandidate& candidate) {
    if (m_working || !m_explorer || m_explorer->exclusiveWorkBlockReason()) {
        return;
    }
    delete m_hold.data();
    m_hold = new BusyHold(m_explorer->work().begin(WorkKind::gitWorktreeReview, "Reviewing a Git worktree"),
                          m_explorer.data());
    m_review.reset();
    m_message.reset();
    m_presented = true;
    // An end requested for an earlier review must not close this one.
    m_endWhenIdle = false;
    // The folders and the manager are copied here so that the worker never touches this model.
    const std::vector<std::string> excluded = m_explorer->excludedFolders();
    auto manager = m_manager;
    start<diskcore::GitWorktreeReview>(
        [manager, candidate, excluded](const diskcore::CancellationToken& token) {
            return manager->inspect(candidate, excluded, token);
        },
        [](GitWorktreeReviewModel& model, JobOutcome<diskcore::GitWorktreeReview>& outcome) {
            if (outcome.value) {
                model.m_review = std::move(*outcome.value);
            } else if (outcome.error) {
                model.m_message = outcome.errorMessage();
            }
        });
    emit changed();
}

void GitWorktreeReviewModel::remove() {
    if (m_working || !m_review || !m_review->canRemove() || !m_explorer) {
        return;
    }
    const std::vector<std::string> excluded = m_explorer->excludedFolders();
    auto manager = m_manager;
    // The job gets its own copy of the review, while m_review stays readable until the outcome
    // arrives.
    start<bool>(
        [manager, reviewed = *m_review, excluded](const diskcore::CancellationToken& token) {
            manager->remove(reviewed, excluded, token);
            return true;
        },
        [](GitWorktreeReviewModel& model, JobOutcome<bool>& outcome) {
            // Dropped after a failure as well, so another attempt needs a new inspect().
            model.m_review.reset();
            if (outcome.value) {
                model.m_message = kRemovedNotice;
                if (model.m_explorer) {
                    model.m_explorer->announceStatus(kRemovedNotice);
                }
            } else if (outcome.error) {
                model.m_message = outcome.errorMessage();
            }
        });
    emit changed();
}

void GitWorktreeReviewModel::close() {
    if (m_working) {
        return;
    }
    m_presented = false;
    m_review.reset();
    m_endWhenIdle = false;
    delete m_hold.data();
    emit changed();
}

void GitWorktreeReviewModel::end() {
    if (m_working) {
        m_endWhenIdle = true;
        return;
    }
    // With no sheet and no hold there is nothing to end, and no signal is sent.
    if (m_presented || m_hold) {
        close();
    }
}

// With `working` true and no job behind it, inspect(), remove() and close() do nothing until
// another call here clears the flag.
void GitWorktreeReviewModel::showState(bool presented, bool working, std::optional<diskcore::GitWorktreeReview> review,
                                       std::optional<std::string> message) {
    m_presented = presented;
    m_working = working;
    m_review = std::move(review);
    m_message = std::move(message);
    emit changed();
}

// Does the cleanup of close() for an end() that came during work. It does not signal, since the
// completion in start() emits changed() right after.
void GitWorktreeReviewModel::finishPending() {
    if (m_endWhenIdle) {
        m_endWhenIdle = false;
        m_presented = false;
        m_review.reset();
        delete m_hold.data();
    }
}

}  // namespace zizarer
