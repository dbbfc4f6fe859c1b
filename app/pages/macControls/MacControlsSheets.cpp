// SPDX-License-Identifier: MIT
#include "pages/macControls/MacControlsSheets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "mactools/ControlsRules.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AppColors.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/StorageButton.h"
#include "pages/macControls/MacControlsParts.h"

namespace zizarer::maccontrols {

namespace ap = agentpage;

namespace {

// Shows the two dialogs around a change: one to look over the plan, one to follow the run.
// ReviewSheet opens with a placeholder and asks the model for a plan; the answer is stored,
// showPlan rebuilds the body from it, and Apply hands a copy of it to the model. RunSheet draws
// whatever state the model's run is in, and its buttons only send requests back to the model. It
// therefore has to be refreshed after each change of that state to stay current.
QLabel* ink(const QString& text, const QFont& font) { return ap::text(text, [] { return AppColors::ink(); }, font); }

QWidget* centredGlyph(const QString& symbol, std::function<QColor()> colour) {
    auto* g = glyph(symbol, std::move(colour), 44);
    return g;
}

// One Apply or Undo row: the title with its lock, the commands when open.
QWidget* changeRow(const mactools::Tweak& tweak, bool adding, const std::vector<std::string>& commandTexts) {
    // The row has two parts: a head line with a flat, checkable button, and below it the command
    // list that the button opens and closes.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    const QString label = qs(tweak.title);
    auto* headLine = new QHBoxLayout;
    headLine->setSpacing(6);
    headLine->addWidget(glyph(adding ? QStringLiteral("plus.circle.fill") : QStringLiteral("arrow.uturn.backward.circle.fill"),
                              adding ? greenInk : orangeInk, 14));
    auto* head = new QPushButton(QStringLiteral("▸ ") + label);
    head->setFlat(true);
    head->setCheckable(true);
    head->setStyleSheet(QStringLiteral("text-align: left; padding: 2px;"));
    // The button's text carries an arrow that changes with each click, so the accessible name is
    // set apart and stays the plain title.
    head->setAccessibleName(qs(tweak.title));
    headLine->addWidget(head);
    if (tweak.hasProfileChange()) {
        headLine->addWidget(glyph(QStringLiteral("lock.fill"), secondaryInk, 11, QStringLiteral("Locked by the Zizarer profile")));
    }
    headLine->addStretch(1);
    column->addLayout(headLine);
    auto* commands = new QWidget;
    auto* lines = new QVBoxLayout(commands);
    lines->setContentsMargins(18, 4, 0, 4);
    lines->setSpacing(4);
    for (const auto& text : commandTexts) lines->addWidget(ap::selectable(qs(text), secondaryInk, ap::monoCaption()));
    // The button starts unchecked, and toggled fires only on a change, so the closed state has to
    // be set by hand to match the ▸ arrow.
    commands->setVisible(false);
    column->addWidget(commands);
    // label is captured without its arrow, so each toggle builds the text anew and the arrows do
    // not pile up.
    QObject::connect(head, &QPushButton::toggled, commands, [head, commands, label](bool open) {
        commands->setVisible(open);
        head->setText((open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + label);
    });
    return box;
}

void addSection(QVBoxLayout* body, const QString& title) {
    auto* heading = ink(title, ap::headline());
    heading->setContentsMargins(0, 8, 0, 0);
    body->addWidget(heading);
}

}  // namespace

// True when at least one part of the plan asks for something. The profile counts by being there,
// not by its contents: one with no tweaks and ai off stands for a removal, which is work too. Both
// the state of the Apply button and its click handler rely on this test.
bool ReviewSheet::hasWork(const mactools::Plan& plan) {
    return !plan.apply.empty() || !plan.revert.empty() || plan.profile || !plan.models.empty();
}

ReviewSheet::ReviewSheet(AppModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Review changes"));
    setFixedSize(600, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(10);
    outer->addWidget(ink(QStringLiteral("Review changes"), ap::title()));
    outer->addWidget(ap::text(QStringLiteral("Nothing changes until you click Apply. Settings can be undone; removed "
                                             "models download again when you enable their features."),
                              secondaryInk, ap::body()));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    m_body = new QVBoxLayout(content);
    m_body->setAlignment(Qt::AlignTop);
    // A placeholder until the plan arrives; showPlan clears it along with the rest of the body.
    m_body->addWidget(ap::text(QStringLiteral("Building the plan…"), secondaryInk, ap::body()));
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new StorageButton(QStringLiteral("Cancel"));
    m_apply = new StorageButton(QStringLiteral("Apply"), {}, {}, true);
    // Stays disabled until showPlan has a plan with work in it.
    m_apply->setEnabled(false);
    m_apply->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        if (!m_plan || !hasWork(*m_plan)) return;
        // Has to be set before accept, which runs done: done would otherwise take this for a
        // cancelled review and switch the model's reviewing state off before apply is called.
        m_applied = true;
        // A copy, so that the model can take it over by move while m_plan stays whole.
        auto plan = *m_plan;
        accept();
        m_model.apply(std::move(plan));
    });
    buttons->addWidget(cancel);
    buttons->addWidget(m_apply);
    outer->addLayout(buttons);
    // Asked for last, because the answer ends in showPlan, which needs both m_body and m_apply.
    // The plan and its commands are stored before that call, since showPlan reads them from the
    // members.
    m_model.makePlan(this, [this](PlanReview review) {
        m_plan = std::move(review.plan);
        m_commands = std::move(review.commands);
        showPlan();
    });
}

// Accept, reject and closing the window all end up here, so this one place ends the review in the
// model. After Apply it leaves the reviewing state alone.
void ReviewSheet::done(int result) {
    if (!m_applied && m_model.reviewing()) m_model.setReviewing(false);
    QDialog::done(result);
}

// Needs m_plan to be set, as it is read without a check. Sections with nothing to say are left
// out, so an empty plan gives an empty body and a disabled Apply button.
void ReviewSheet::showPlan() {
    clearLayout(m_body, Disposal::nextTurn);
    const auto& plan = *m_plan;
    if (!plan.apply.empty()) {
        addSection(m_body, QStringLiteral("Apply"));
        for (const auto& tweak : plan.apply) m_body->addWidget(changeRow(tweak, true, m_commands[tweak.id]));
    }
    if (!plan.revert.empty()) {
        addSection(m_body, QStringLiteral("Undo"));
        for (const auto& tweak : plan.revert) m_body->addWidget(changeRow(tweak, false, m_commands[tweak.id]));
    }
    if (m_model.aiPending() || !plan.models.empty()) {
        addSection(m_body, QStringLiteral("Apple Intelligence"));
        if (m_model.aiPending()) {
            m_body->addWidget(ink(qs(mactools::rules::reviewAIChoiceText(
                                      m_model.aiOff(), static_cast<int64_t>(m_model.aiKept().size()))),
                                  ap::body()));
        }
        if (!plan.models.empty()) {
            m_body->addWidget(ink(qs(mactools::rules::reviewModelsText(plan.models, m_model.modelBytes())), ap::body()));
        }
    }
    if (plan.profile) {
        addSection(m_body, QStringLiteral("Approval"));
        // The same profile field covers both directions. With ai off and one locked tweak the text
        // asks for approval; with ai off and no tweaks it asks for removal.
        const bool install = plan.profile->ai || !plan.profile->tweaks.empty();
        m_body->addWidget(ink(install ? QStringLiteral("Approve the Zizarer profile in System Settings. macOS asks for "
                                                       "this click. The locked settings change once you do.")
                                      : QStringLiteral("Remove the Zizarer profile in System Settings."),
                              ap::body()));
    }
    m_apply->setEnabled(hasWork(plan));
}

// --- run sheet

RunSheet::RunSheet(AppModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("System Controls"));
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setFixedWidth(460);
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(28, 28, 28, 28);
    m_body->setSpacing(18);
    m_body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    refresh();
}

// Escape arrives here. The base class is not called, so the sheet does not close itself: work in
// progress ignores the key, a wait for approval is cancelled through the model, and a finished run
// is dismissed through it.
void RunSheet::reject() {
    if (!m_shown) return;
    switch (m_shown->kind) {
        case RunState::Kind::working: return;
        case RunState::Kind::approveProfile: m_model.requestCancelWait(); return;
        case RunState::Kind::finished: m_model.dismissRun(); return;
    }
}

void RunSheet::refresh() {
    // An unchanged state keeps its widgets, so repeated calls do not restart the spinner or take
    // the focus away. The count lets an empty body through to be built.
    if (m_model.run() == m_shown && m_body->count() > 0) return;
    m_shown = m_model.run();
    clearLayout(m_body, Disposal::nextTurn);
    if (!m_shown) return;
    const auto& run = *m_shown;
    // Returns the label so that a caller can go on to name it, as the progress and title lines do.
    auto centred = [&](QLabel* label) {
        label->setAlignment(Qt::AlignHCenter);
        m_body->addWidget(label);
        return label;
    };
    switch (run.kind) {
        case RunState::Kind::working:
            {
                auto* spinner = new QProgressBar;
                // An equal minimum and maximum of 0 makes Qt show a busy bar with no percentage.
                spinner->setRange(0, 0);
                spinner->setTextVisible(false);
                spinner->setFixedWidth(200);
                m_body->addWidget(spinner, 0, Qt::AlignHCenter);
            }
            centred(ink(qs(run.text), ap::headline()))->setObjectName(QStringLiteral("runProgress"));
            break;
        case RunState::Kind::approveProfile: {
            m_body->addWidget(centredGlyph(QStringLiteral("checkmark.shield"), greenInk), 0, Qt::AlignHCenter);
            centred(ink(run.remove ? QStringLiteral("Remove the profile in System Settings")
                                   : QStringLiteral("Approve the profile in System Settings"),
                        ap::title()));
            // Installing and removing both take two steps. The loop below counts to 2 by hand, so
            // a third step needs both numbers changed.
            const QString steps[2] = {
                run.remove ? QStringLiteral("In Device Management, select Zizarer Apple Intelligence.")
                           : QStringLiteral("Under Downloaded, double-click Zizarer Apple Intelligence."),
                run.remove ? QStringLiteral("Click the minus button or Remove, then enter your password.")
                           : QStringLiteral("Click Install, then enter your password.")};
            for (int i = 0; i < 2; ++i) {
                auto* step = new QHBoxLayout;
                step->setSpacing(10);
                auto* number = oneLine(QString::number(i + 1), [] { return AppColors::ink(); }, ap::headline());
                // One width for both numbers keeps the step texts aligned.
                number->setFixedWidth(22);
                number->setAlignment(Qt::AlignCenter);
                step->addWidget(number, 0, Qt::AlignTop);
                step->addWidget(ink(steps[i], ap::body()), 1);
                m_body->addLayout(step);
            }
            centred(ap::text(QStringLiteral("Waiting for System Settings…"), secondaryInk, ap::body()));
            centred(ap::text(QStringLiteral("If System Settings says the profile couldn't be installed, click Cancel and "
                                            "report it on GitHub."),
                             tertiaryInk, ap::caption()));
            auto* buttons = new QHBoxLayout;
            auto* cancel = new StorageButton(QStringLiteral("Cancel"));
            auto* open = new StorageButton(QStringLiteral("Open System Settings"), {}, {}, true);
            connect(cancel, &QPushButton::clicked, this, [this] { m_model.requestCancelWait(); });
            connect(open, &QPushButton::clicked, this, [this] { m_model.openProfileSettings(); });
            buttons->addStretch(1);
            buttons->addWidget(cancel);
            buttons->addWidget(open);
            buttons->addStretch(1);
            m_body->addLayout(buttons);
            break;
        }
        case RunState::Kind::finished: {
            // The problem list alone decides between the two endings; the freed space is reported
            // in either case, when freedText has something to say.
            const bool clean = run.problems.empty();
            m_body->addWidget(centredGlyph(clean ? QStringLiteral("checkmark.circle.fill")
                                                 : QStringLiteral("exclamationmark.triangle.fill"),
                                           clean ? greenInk : orangeInk),
                              0, Qt::AlignHCenter);
            centred(ink(clean ? QStringLiteral("Done") : QStringLiteral("Finished with problems"), ap::title()))
                ->setObjectName(QStringLiteral("runTitle"));
            if (auto freed = mactools::rules::freedText(run.freed)) centred(ap::text(qs(*freed), secondaryInk, ap::body()));
            if (!clean) {
                auto* scroll = new QScrollArea;
                scroll->setWidgetResizable(true);
                // A long list scrolls instead of stretching the sheet. The height is the limit
                // that counts: the sheet's 460 less two margins of 28 leaves 404, already under
                // 420.
                scroll->setMaximumSize(420, 160);
                scroll->setFrameShape(QFrame::NoFrame);
                auto* list = new QWidget;
                auto* lines = new QVBoxLayout(list);
                lines->setSpacing(6);
                for (const auto& problem : run.problems) {
                    lines->addWidget(ap::selectable(QStringLiteral("• ") + qs(problem), [] { return AppColors::ink(); }, ap::body()));
                }
                scroll->setWidget(list);
                m_body->addWidget(scroll);
            }
            auto* done = new StorageButton(QStringLiteral("Done"), {}, {}, true);
            done->setDefault(true);
            done->setAutoDefault(true);
            connect(done, &QPushButton::clicked, this, [this] { m_model.dismissRun(); });
            m_body->addWidget(done, 0, Qt::AlignHCenter);
            // Comes after the button is in the layout, and so part of this window, which lets the
            // keyboard dismiss the result at once.
            done->setFocus();
            break;
        }
    }
    // The width is fixed, so this fits the height to the new content, which differs between the
    // states.
    adjustSize();
}

}  // namespace zizarer::maccontrols
