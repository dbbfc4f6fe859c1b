// SPDX-License-Identifier: MIT
// The sheet in which the owner writes, acknowledges, saves or clears the
// recovery plan of one project artefact.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

#include "model/projects/ProjectPurgePageState.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

namespace zizarer {

class StorageButton;

// What became of a reported plan.
enum class RecoveryPlanReport {
    recorded,  // kept by the model: the sheet closes
    dropped,   // the page no longer shows that review: the sheet closes
    refused,   // the model is busy: the sheet stays with its text
};

// Window-modal, 520 points wide. Save and Clear report through `onReport`
// and close unless the report was refused, in which case the sheet stays
// open with its text and says why. Cancel reports nothing. Interface thread.
class RecoveryPlanSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kNotSaved = "Not saved: another task is running. Save again when it ends.";
    using Report = std::function<RecoveryPlanReport(int64_t id, const std::optional<std::string>& plan)>;

    RecoveryPlanSheet(ProjectPurgeRecoveryPlanState draft, const QString& artifactName, Report onReport,
                      QWidget* parent = nullptr);

    const ProjectPurgeRecoveryPlanState& draft() const { return m_draft; }
    QPlainTextEdit* editor() const { return m_editor; }
    QCheckBox* acknowledgement() const { return m_acknowledgement; }
    StorageButton* saveButton() const { return m_save; }
    StorageButton* clearButton() const { return m_clear; }
    StorageButton* cancelButton() const { return m_cancel; }
    QLabel* refusal() const { return m_refusal; }

    void save();
    void clearPlan();

private:
    void report(const std::optional<std::string>& plan);
    void refresh();

    ProjectPurgeRecoveryPlanState m_draft;
    Report m_onReport;
    QPlainTextEdit* m_editor = nullptr;
    QCheckBox* m_acknowledgement = nullptr;
    StorageButton* m_save = nullptr;
    StorageButton* m_clear = nullptr;
    StorageButton* m_cancel = nullptr;
    QLabel* m_refusal = nullptr;
};

}  // namespace zizarer
