// SPDX-License-Identifier: MIT
// The "Git worktrees" section: the checkouts of the loaded scan grouped by
// repository, each with a review that can end in moving a linked worktree
// to the Trash.
#pragma once

#include <QPointer>
#include <QWidget>

#include <deque>
#include <memory>
#include <vector>

#include "diskcore/git/GitCheckoutProbe.h"
#include "model/git/GitWorktreeSectionModel.h"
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
// its models' operations only. The checkouts' rows are made kRowsPerStep at
// a time, one step per turn of the event loop (a scan of a home with
// hundreds of repositories lists hundreds of rows); the rows come in the
// order of a list built at once. Interface thread.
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
    // Brings the list up to date now, every row made (tests, screenshots).
    void refreshNow();
    // Whether every row of the groups shown is made.
    bool hasAllRows() const { return m_nextGroup == m_shown.end(); }

    static constexpr size_t kRowsPerStep = 10;

signals:
    void sheetOpened(GitWorktreeReviewSheet* sheet);

private:
    void rebuild();
    // Makes up to `rows` rows more of the groups shown.
    void addRows(size_t rows);
    // Makes the rest of listing `listing`'s rows, a step per turn.
    void continueListing(int listing);
    // Deletes the blocks of rows no longer shown, a few per turn.
    void retireBlocks();
    void refreshButtons();
    // The spinner, the error and the empty line, as the section stands.
    void showState();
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
    // The groups being listed, and where the next row comes from: its
    // group, its place in the group and the panel it goes into.
    GitWorktreeSectionModel::Groups m_shown;
    GitWorktreeSectionModel::Groups::const_iterator m_nextGroup = m_shown.end();
    size_t m_nextRow = 0;
    QVBoxLayout* m_openPanel = nullptr;
    int m_shownList = -1;  // the section's list the rows were made from
    int m_listing = 0;  // counts the rebuilds: a step of an earlier one does nothing
    // The blocks of rows shown, and those hidden and waiting for deletion.
    std::vector<QWidget*> m_blocks;
    std::deque<QPointer<QWidget>> m_retired;
    bool m_retiring = false;
};

}  // namespace zizarer
