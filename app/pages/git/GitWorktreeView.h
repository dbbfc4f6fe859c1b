// SPDX-License-Identifier: MIT
// The "Git worktrees" section: the checkouts of the loaded scan grouped by
// repository, each with a review that can end in moving a linked worktree
// to the Trash.
#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "diskcore/git/GitCheckoutProbe.h"
#include "pages/git/GitWorktreeReviewSheet.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace diskcore {
class GitWorktreeManager;
}

namespace zizarer {

class FeatureHost;
class GitWorktreeReviewModel;
class GitWorktreeSectionModel;
class StorageButton;

// Owns its discovery and review models; reads the explorer model and calls
// its models' operations only. Interface thread.
class GitWorktreeView : public QWidget {
    Q_OBJECT

public:
    // `run` and `manager` empty: the product's git runner and engine.
    explicit GitWorktreeView(FeatureHost& model, diskcore::GitRunner run = {},
                             std::shared_ptr<diskcore::GitWorktreeManager> manager = {}, QWidget* parent = nullptr);
    ~GitWorktreeView() override;

    GitWorktreeSectionModel& section() const { return *m_section; }
    GitWorktreeReviewModel& review() const { return *m_review; }
    GitWorktreeReviewSheet* sheet() const { return m_sheet; }
    StorageButton* refreshButton() const { return m_refresh; }
    // The "Review" button of the checkout at `path`, or null.
    StorageButton* reviewButton(const std::string& path) const;
    // Brings the list up to date now (tests, screenshots).
    void refreshNow() { rebuild(); }

signals:
    void sheetOpened(GitWorktreeReviewSheet* sheet);

private:
    void rebuild();
    void refreshButtons();
    void followReview();

    FeatureHost& m_model;
    GitWorktreeSectionModel* m_section = nullptr;
    GitWorktreeReviewModel* m_review = nullptr;
    QPointer<GitWorktreeReviewSheet> m_sheet;
    StorageButton* m_refresh = nullptr;
    QProgressBar* m_spinner = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_empty = nullptr;
    QVBoxLayout* m_panels = nullptr;
    std::vector<std::pair<std::string, StorageButton*>> m_reviewButtons;
};

}  // namespace zizarer
