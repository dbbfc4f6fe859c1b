// SPDX-License-Identifier: MIT
// The review sheet (the plan of the current choices, Apply) and the run
// sheet (progress, the profile steps, the result). Window-modal dialogs over
// the Mac Controls screen. Interface thread.
#pragma once

#include <QDialog>
#include <optional>

#include "model/macControls/AppModel.h"

class QPushButton;
class QVBoxLayout;

namespace zizarer::maccontrols {

// Builds its plan on the model's worker when created; Apply hands it to the
// model. Closing it in any way clears the model's `reviewing`.
class ReviewSheet : public QDialog {
    Q_OBJECT
public:
    ReviewSheet(AppModel& model, QWidget* parent);

    const std::optional<mactools::Plan>& plan() const { return m_plan; }
    QPushButton* applyButton() const { return m_apply; }
    // Whether a plan carries out anything. Pure.
    static bool hasWork(const mactools::Plan& plan);

protected:
    void done(int result) override;

private:
    void showPlan();

    AppModel& m_model;
    std::optional<mactools::Plan> m_plan;
    std::map<std::string, std::vector<std::string>> m_commands;
    QVBoxLayout* m_body = nullptr;
    QPushButton* m_apply = nullptr;
    bool m_applied = false;
};

// Follows the model's `run`. Escape and the window's close button do what
// its one button does (Done dismisses the finished run, Cancel stops the
// wait for the profile); while the work runs there is nothing to dismiss.
class RunSheet : public QDialog {
    Q_OBJECT
public:
    RunSheet(AppModel& model, QWidget* parent);
    // Draws the current run state again.
    void refresh();

protected:
    void reject() override;

private:
    AppModel& m_model;
    QVBoxLayout* m_body = nullptr;
    std::optional<RunState> m_shown;
};

}  // namespace zizarer::maccontrols
