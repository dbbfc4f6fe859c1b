// SPDX-License-Identifier: MIT
// The sheet of one git worktree review: what git and the disk say about the
// checkout, its blockers, and, when nothing blocks, the acknowledged and
// confirmed move of the worktree to the Trash.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QCheckBox;
class QLabel;

class QVBoxLayout;

namespace zizarer {

class GitWorktreeReviewModel;
class StorageButton;

// Window-modal, 620 points wide, as tall as its content. Shows the model's
// state and calls its remove() and close(); "Done" is the one way out (Esc
// and the window's close button do nothing). The acknowledgement belongs to
// this sheet only. Interface thread.
class GitWorktreeReviewSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kWarning =
        "Moves this checkout, with its ignored files, and Git's record of it to the Trash. The branch stays in the "
        "repository; putting both back from the Trash restores the checkout.";

    explicit GitWorktreeReviewSheet(GitWorktreeReviewModel& model, QWidget* parent = nullptr);

    QCheckBox* acknowledgement() const { return m_acknowledgement; }
    StorageButton* removeButton() const { return m_remove; }
    StorageButton* doneButton() const { return m_done; }
    QWidget* progressLine() const { return m_progress; }
    QWidget* details() const { return m_details; }
    QLabel* messageLabel() const { return m_message; }
    // The open confirmation, or null.
    QMessageBox* confirmation() const { return m_confirmation; }
    // Asks for confirmation ("Move Worktree to Trash…").
    void confirmRemoval();

    // Ignored: only "Done" ends the review.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildDetails();

    GitWorktreeReviewModel& m_model;
    QWidget* m_progress = nullptr;
    QWidget* m_details = nullptr;
    QVBoxLayout* m_detailsLayout = nullptr;
    QWidget* m_removal = nullptr;
    QCheckBox* m_acknowledgement = nullptr;
    StorageButton* m_remove = nullptr;
    QLabel* m_message = nullptr;
    StorageButton* m_done = nullptr;
    QPointer<QMessageBox> m_confirmation;
};

}  // namespace zizarer
