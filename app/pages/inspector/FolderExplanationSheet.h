// SPDX-License-Identifier: MIT
// The sheet of a folder explanation by a local AI agent.
#pragma once

#include <QDialog>

#include "model/FolderExplanationState.h"

class QLabel;
class QPlainTextEdit;

namespace zizarer {

class ExplorerModel;

// Window-modal, 560 × 460: the folder's name and the agent, then the
// agent's answer as plain text, its failure, or a line saying that it is
// still working; "done" (also Escape or closing the window) dismisses the
// model's explanation, which cancels a running agent. Shows the state it is
// given; the inspector passes each new state. Deletes itself when closed.
// Interface thread.
class FolderExplanationSheet : public QDialog {
    Q_OBJECT

public:
    FolderExplanationSheet(ExplorerModel& model, const FolderExplanationState& state, QWidget* parent = nullptr);
    void setState(const FolderExplanationState& state);
    // The text shown in the body.
    QString bodyText() const;
    // Closes without dismissing again (the model's explanation is gone).
    void closeQuietly();

protected:
    void done(int result) override;

private:
    ExplorerModel& m_model;
    QLabel* m_title = nullptr;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_body = nullptr;
    bool m_quiet = false;
};

}  // namespace zizarer
