// SPDX-License-Identifier: MIT
// The sheet of a folder explanation by a local AI agent.
#pragma once

#include <QDialog>

#include "model/insight/FolderExplanationState.h"

class QLabel;
class QStackedLayout;
class QTextBrowser;

namespace zizarer {

class FeatureHost;
class MiddleElidedLabel;
class StorageButton;

// Window-modal, 640 × 520 on the canvas colour: the header (symbol, "Folder
// Explanation", the folder's path on one line, "Done"), the content of the
// state (asking with "Cancel"; the answer with the time it took; or the
// failure sentence with "Copy Prompt Instead") and the footer that says what
// was sent, with "Copy" once there is an answer. "Done", Escape, closing the
// window, "Cancel" and "Copy Prompt Instead" dismiss the model's explanation
// (which stops a running agent); "Copy" leaves the sheet open. Shows the
// state it is given; the inspector passes each new state. Deletes itself
// when closed. Interface thread.
class FolderExplanationSheet : public QDialog {
    Q_OBJECT

public:
    FolderExplanationSheet(FeatureHost& model, const FolderExplanationState& state, QWidget* parent = nullptr);
    void setState(const FolderExplanationState& state);
    // The main text of the current content: "Asking Claude…", the answer,
    // or the failure sentence.
    QString bodyText() const;
    // Closes without dismissing again (the model's explanation is gone).
    void closeQuietly();

protected:
    void done(int result) override;

private:
    QWidget* buildAsking();
    QWidget* buildAnswered();
    QWidget* buildFailed();

    FeatureHost& m_model;
    FolderExplanationState m_state;
    MiddleElidedLabel* m_path = nullptr;
    QStackedLayout* m_content = nullptr;
    QLabel* m_asking = nullptr;
    QTextBrowser* m_answer = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_failure = nullptr;
    QLabel* m_footer = nullptr;
    StorageButton* m_copy = nullptr;
    bool m_quiet = false;
};

}  // namespace zizarer
