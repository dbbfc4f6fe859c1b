// SPDX-License-Identifier: MIT
// The coverage sheet of the AI Sessions page: what the inventory examined
// and where its listing is incomplete.
#pragma once

#include <QDialog>
#include <QStringList>

class QVBoxLayout;

namespace zizarer {

class AISessionsModel;
class StorageButton;

// A window-modal sheet of 680 × 470 points on the page background: the
// title with "done", the explanation, the counts line and one line per
// checked and absent root, the partial-coverage sentences, and the notes on
// what the counts mean. It reads the model's current report whenever the
// model changes, so a refresh that ends while it is open shows at once.
// Interface thread.
class AISessionCoverageSheet : public QDialog {
    Q_OBJECT

public:
    AISessionCoverageSheet(const AISessionsModel& model, QWidget* parent = nullptr);

    static constexpr int kWidth = 680;
    static constexpr int kHeight = 470;

    static constexpr const char* kExplanation =
        "zizarer inventories regular JSONL transcript files in the standard local Claude and Codex "
        "folders. Claude totals include nested subagent transcripts. It does not display "
        "conversation text, upload data, alter files, or require a storage scan.";
    static constexpr const char* kNotes =
        "Counts describe transcript files, not guaranteed distinct conversations. Custom "
        "CLAUDE_CONFIG_DIR and CODEX_HOME locations are not included. Project names come from a "
        "bounded metadata read of at most 64 KiB per file; Unknown project can mean access failed "
        "or metadata was missing, malformed, or beyond that limit. On-disk size is storage "
        "allocated by Linux; logical size is the file\u2019s content length.";

    // The texts of the report lines now shown, top to bottom (the counts
    // line, the roots, the partial-coverage sentences); empty without a
    // report.
    QStringList reportLines() const;
    StorageButton* doneButton() const { return m_done; }

private:
    void rebuild();

    const AISessionsModel& m_model;
    QVBoxLayout* m_lines = nullptr;
    StorageButton* m_done = nullptr;
};

}  // namespace zizarer
