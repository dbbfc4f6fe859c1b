// SPDX-License-Identifier: MIT
#include "pages/projects/ProjectInspectorPane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/projects/ProjectPurgePageState.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// The inspector's scroll area is given the height of the cards it shows; its
// size hint says that height. A plain scroll area keeps the hint of the
// first content it measured, so refilled cards for a shorter project would
// leave the inspector as tall as the longest one shown before.
class FittedScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // show() fixes the height by making minimum and maximum equal, and that is the sign this test
    // looks for. In the empty state the limits are 0 and QWIDGETSIZE_MAX, so the base hint stands.
    QSize sizeHint() const override {
        QSize hint = QScrollArea::sizeHint();
        if (minimumHeight() == maximumHeight()) {
            hint.setHeight(minimumHeight());
        }
        return hint;
    }
};

bool contains(const std::vector<diskcore::ProjectPurgeProtection>& protections,
              diskcore::ProjectPurgeProtection protection) {
    return std::find(protections.begin(), protections.end(), protection) != protections.end();
}

// Shows `widget` under `name` with `show`, or hides it nameless (so that a
// hidden widget is never found by the name of one shown).
void showNamed(QWidget* widget, bool show, const QString& name) {
    widget->setObjectName(show ? name : QString());
    widget->setVisible(show);
}

}  // namespace

// One line per protection, in order: the lines made so far are filled, the
// rest hidden.
class ProjectInspectorPane::Reasons : public QWidget {
public:
    // The caller passes the spacing of its own column, so the reason lines stand as far apart as
    // the widgets around them.
    explicit Reasons(int spacing, QWidget* parent) : QWidget(parent), m_column(new QVBoxLayout(this)) {
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(spacing);
    }
    void show(const std::vector<diskcore::ProjectPurgeProtection>& protections) {
        for (size_t i = 0; i < protections.size(); ++i) {
            const QString text = qs(diskcore::message(protections[i]));
            // At most one line is missing at each step, because i rises by one and the push makes
            // m_lines.size() equal i + 1. The access to m_lines[i] below is therefore in range.
            if (i == m_lines.size()) {
                m_lines.push_back(
                    projectSymbolLine(QStringLiteral("lock.shield"), text, TextTone::secondary, projectCaption(), this));
                m_column->addWidget(m_lines.back());
            } else {
                setProjectSymbolLineText(m_lines[i], text);
            }
            // A reused line may have been hidden by an earlier, shorter list, so filling its text
            // is not enough.
            m_lines[i]->setVisible(true);
        }
        for (size_t i = protections.size(); i < m_lines.size(); ++i) {
            m_lines[i]->setVisible(false);
        }
        // With no protections the whole widget is hidden, so the surrounding layout gives it
        // neither room nor spacing.
        setVisible(!protections.empty());
    }

private:
    QVBoxLayout* m_column;
    // The lines are Qt children of this widget, which deletes them; the vector only finds them
    // again by position and never shrinks.
    std::vector<QWidget*> m_lines;
};

// The widgets of one artefact's card, filled for the artefact it shows.
struct ProjectInspectorPane::ArtifactCard {
    // The artefact shown now, or -1 while the card is spare. The signal handlers made in card()
    // read it when they fire, so it must be set before the card can be used.
    int64_t id = -1;
    OutlineFrame* frame = nullptr;
    QCheckBox* box = nullptr;
    QLabel* title = nullptr;
    QLabel* size = nullptr;
    QLabel* evidence = nullptr;
    QLabel* consequence = nullptr;
    QWidget* rebuildability = nullptr;
    QWidget* plan = nullptr;
    StorageButton* planButton = nullptr;
    Reasons* reasons = nullptr;
};

// Builds the two pages of the stack: the empty state, complete from here on, and a scroll area
// without content. The pane inside the scroll area is made by the first show() that has a record.
ProjectInspectorPane::ProjectInspectorPane(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("project-inspector"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("project-inspector-empty"));
    m_empty->setMinimumHeight(220);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 0, 0, 0);
    empty->setSpacing(10);
    empty->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    empty->addWidget(new SymbolGlyph(QStringLiteral("scope"), [] { return Tints::mint(); }, 22, m_empty));
    empty->addWidget(makeLabel(QStringLiteral("Choose a workspace to inspect"), TextTone::ink, projectHeadline(),
                               m_empty));
    empty->addWidget(makeWrappingLabel(QStringLiteral("The ledger shows existing artifact footprints. Inspect "
                                                         "protections, then select individual artifacts to stage "
                                                         "for preflight."),
                                          TextTone::secondary, sans(13), m_empty));
    empty->addStretch(1);
    m_stack->addWidget(m_empty);

    m_scroll = new FittedScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("project-inspector-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_stack->setCurrentWidget(m_empty);
}

// Defined here, where ArtifactCard is a complete type: the header only declares it, and destroying
// the unique_ptrs in m_cards needs its definition.
ProjectInspectorPane::~ProjectInspectorPane() = default;

bool ProjectInspectorPane::isEmptyState() const {
    return m_stack->currentWidget() == m_empty;
}

// Null for an artefact that is not in the project shown now, since show() empties the map before
// it refills the cards. The box belongs to its card and may stand for another artefact after the
// next show().
QCheckBox* ProjectInspectorPane::checkbox(int64_t artifactID) const {
    auto found = m_checkboxes.find(artifactID);
    return found == m_checkboxes.end() ? nullptr : found->second;
}

// Null also for an artefact that is shown when the input has planButtons off, because only visible
// buttons are entered in the map.
StorageButton* ProjectInspectorPane::planButton(int64_t artifactID) const {
    auto found = m_planButtons.find(artifactID);
    return found == m_planButtons.end() ? nullptr : found->second;
}

// Takes the place of QWidget::show() for this class. The order matters: the cards are filled
// first, then the pane is measured, then the page is switched, and the ticks come last because
// filling a card clears its box.
void ProjectInspectorPane::show(const Input& input, const std::set<int64_t>& chosen) {
    // The maps point at widgets that are reused, so an id left from the previous project would
    // lead to a box that now belongs to another artefact.
    m_checkboxes.clear();
    m_planButtons.clear();
    if (!input.record) {
        m_stack->setCurrentWidget(m_empty);
        // Lifts the fixed height set for the last project; otherwise the stack would stay as tall
        // as that project's cards while it shows the empty text.
        m_scroll->setMinimumHeight(0);
        m_scroll->setMaximumHeight(QWIDGETSIZE_MAX);
        if (m_pane) {
            m_pane->hide();  // keeps its cards for the next project, out of reach
        }
        return;
    }
    if (!m_pane) {
        buildPane();
    }
    fillProject(input);
    // An earlier empty state may have hidden the pane explicitly, and such a widget stays hidden
    // until it is shown itself, even when its parent appears.
    m_pane->show();
    m_pane->adjustSize();
    // Measured only after the texts and the visibility of the cards are final. A pane below the
    // maximum gets exactly its own height and needs no scrolling; a taller one is cut at the
    // maximum and scrolls.
    m_scroll->setFixedHeight(std::min(m_pane->sizeHint().height(), ProjectPurgeLayout::kInspectorMaximumHeight));
    m_stack->setCurrentWidget(m_scroll);
    setChosen(chosen);
}

// Goes through the boxes shown, not through the chosen ids: with cards 4 and 7 and the chosen set
// {4, 9}, box 4 is ticked, box 7 is cleared and 9 is ignored.
void ProjectInspectorPane::setChosen(const std::set<int64_t>& chosen) {
    for (auto& [id, box] : m_checkboxes) {
        // Keeps artifactToggled for changes made by the user. Without it, the page would hear its
        // own choice come back as a new one for each box that changes.
        const QSignalBlocker quiet(box);
        box->setChecked(chosen.count(id) > 0);
    }
}

// Runs once, at the first project shown. It makes what all projects share, and fillProject()
// supplies the texts left empty here. The artefact cards are appended below these widgets as they
// are needed.
void ProjectInspectorPane::buildPane() {
    // Made without a parent; setWidget() below hands it to the scroll area, which owns it from
    // then on.
    m_pane = new QWidget;
    m_pane->setObjectName(QStringLiteral("project-inspector-pane"));
    m_column = new QVBoxLayout(m_pane);
    m_column->setContentsMargins(0, 0, 8, 0);
    m_column->setSpacing(14);
    m_column->setAlignment(Qt::AlignTop);
    m_column->addWidget(projectSymbolLine(QStringLiteral("scope"), QStringLiteral("Workspace inspector"),
                                          TextTone::mint, projectCaption(), m_pane));
    m_name = makeWrappingLabel({}, TextTone::ink, sans(23, quovary::QVFontWeight::semibold), m_pane, true);
    m_column->addWidget(m_name);
    m_path = makeWrappingLabel({}, TextTone::ink, projectMonospaceCaption(), m_pane, true);
    m_column->addWidget(m_path);
    m_modified = makeWrappingLabel({}, TextTone::ink, projectCallout(), m_pane);
    m_column->addWidget(m_modified);
    m_signatures = makeWrappingLabel({}, TextTone::secondary, projectCaption(), m_pane);
    m_column->addWidget(m_signatures);
    m_gitChecked = projectSymbolLine(QStringLiteral("checkmark.shield"),
                                     QStringLiteral("Git tracking checked for this workspace"), TextTone::mint,
                                     projectCaption(), m_pane);
    m_column->addWidget(m_gitChecked);
    m_reasons = new Reasons(m_column->spacing(), m_pane);
    m_column->addWidget(m_reasons);
    m_noArtifacts = makeWrappingLabel(QStringLiteral("No existing classified artifact roots belong to this project."),
                                      TextTone::secondary, sans(13), m_pane);
    m_column->addWidget(m_noArtifacts);
    m_scroll->setWidget(m_pane);
    // Must follow setWidget(), which turns the background filling of the widget on. In the other
    // order the pane would cover the page behind it with its own background.
    m_pane->setAutoFillBackground(false);
}

// Needs a record, which show() has checked; the scan may be null. Every text and visibility is set
// anew, because the widgets still hold those of the project shown before.
void ProjectInspectorPane::fillProject(const Input& input) {
    const auto& record = *input.record;
    m_name->setText(qs(record.project.name));
    m_name->setObjectName(QStringLiteral("project-inspector-name"));
    const auto* scan = input.scan;
    // The project's id doubles as an index into the scan's nodes, so it is checked against both
    // ends before the path is asked for. With 10 nodes, ids 0 to 9 have a path; -1, 10 or a
    // missing scan hides the path line.
    const bool hasPath = scan && record.project.id >= 0 && record.project.id < static_cast<int64_t>(scan->nodes.size());
    m_path->setText(hasPath ? qs(scan->path(record.project.id)) : QString());
    showNamed(m_path, hasPath, QStringLiteral("project-inspector-path"));
    m_modified->setText(qs("Workspace stays intact \u00B7 " + ProjectPurgeTexts::modifiedLabel(record)));
    m_signatures->setText(qs(ProjectPurgeTexts::signatureLine(record)));
    // The line is a statement about the absence of a protection: it shows exactly when
    // unverifiedGit is not among the project's protections.
    showNamed(m_gitChecked, !contains(record.protections, diskcore::ProjectPurgeProtection::unverifiedGit),
              QStringLiteral("project-git-checked"));
    m_reasons->show(record.protections);
    m_noArtifacts->setVisible(record.artifacts.empty());
    // Going up from 0 keeps to what card() expects: an index is either that of an existing card or
    // the next one to be made.
    for (size_t i = 0; i < record.artifacts.size(); ++i) {
        fillArtifact(card(i), record.artifacts[i], input);
    }
    // With five cards made and two artefacts now, cards 2 to 4 are put aside. They lose their id
    // and their object names, so a search by name for an artefact cannot end at a hidden card.
    for (size_t i = record.artifacts.size(); i < m_cards.size(); ++i) {
        ArtifactCard& spare = *m_cards[i];
        spare.id = -1;
        for (QWidget* widget : {static_cast<QWidget*>(spare.frame), static_cast<QWidget*>(spare.box),
                                spare.plan, static_cast<QWidget*>(spare.planButton)}) {
            widget->setObjectName(QString());
        }
        spare.frame->hide();
    }
}

// Card `index`, made (at the end of the pane) when no card is there yet.
ProjectInspectorPane::ArtifactCard& ProjectInspectorPane::card(size_t index) {
    if (index < m_cards.size()) {
        return *m_cards[index];
    }
    auto made = std::make_unique<ArtifactCard>();
    // The reference outlives the move into m_cards: the vector holds pointers, so neither the move
    // nor later growth changes the card's address. The two handlers below capture it and rely on
    // that.
    ArtifactCard& c = *made;
    c.frame = new OutlineFrame({.radius = 10,
                                .border = [] { return Tints::mint(); },
                                .borderOpacity = 0.18,
                                .fill = [] { return Tints::mint(); },
                                .fillOpacity = 0.04},
                               m_pane);
    auto* column = new QVBoxLayout(c.frame);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);
    auto* head = new QHBoxLayout;
    c.box = new QCheckBox(c.frame);
    // The id is read when the box is toggled, not when the connection is made, so a card refilled
    // for another project reports the artefact it shows then. One connection serves the card for
    // its whole life.
    connect(c.box, &QCheckBox::toggled, this, [this, &c](bool on) { emit artifactToggled(c.id, on); });
    head->addWidget(c.box);
    c.title = makeLabel({}, TextTone::ink, projectHeadline(), c.frame);
    c.title->setBuddy(c.box);
    head->addWidget(c.title, 1);
    c.size = makeLabel({}, TextTone::ink, sans(12), c.frame);
    head->addWidget(c.size);
    column->addLayout(head);
    c.evidence = makeWrappingLabel({}, TextTone::secondary, projectCaption(), c.frame);
    column->addWidget(c.evidence);
    c.consequence = makeWrappingLabel({}, TextTone::secondary, projectCallout(), c.frame);
    column->addWidget(c.consequence);
    c.rebuildability = projectSymbolLine(QStringLiteral("checkmark.shield"), {}, TextTone::mint, projectCaption(),
                                         c.frame);
    column->addWidget(c.rebuildability);
    c.plan = projectSymbolLine(QStringLiteral("text.document"), {}, TextTone::secondary, projectCaption(), c.frame);
    column->addWidget(c.plan);
    c.planButton = new StorageButton(QStringLiteral("add recovery plan"), QStringLiteral("Add recovery plan"),
                                     QString(), false, c.frame);
    connect(c.planButton, &QAbstractButton::clicked, this, [this, &c] { emit recoveryPlanRequested(c.id); });
    auto* row = new QHBoxLayout;
    row->addWidget(c.planButton);
    row->addStretch(1);
    column->addLayout(row);
    c.reasons = new Reasons(column->spacing(), c.frame);
    column->addWidget(c.reasons);
    // Added at the end of the column, below the project's own widgets, so the cards stand in the
    // order of their index.
    m_column->addWidget(c.frame);
    m_cards.push_back(std::move(made));
    return c;
}

// Enters artefact data into a card that may still show another one, so each optional part is
// either filled and shown or hidden. A hidden line may keep its old text.
void ProjectInspectorPane::fillArtifact(ArtifactCard& c, const diskcore::ProjectPurgeArtifact& artifact,
                                        const Input& input) {
    const int64_t id = artifact.finding.id;
    const QString number = QString::number(id);
    c.id = id;
    c.frame->setObjectName(QStringLiteral("project-artifact-") + number);
    const QString name = qs(ProjectPurgeTexts::nodeName(input.scan, id, artifact.finding.tool));
    c.box->setObjectName(QStringLiteral("project-artifact-check-") + number);
    c.box->setAccessibleName(name);
    // Both are needed: an artefact that may be staged still has a disabled box until the review is
    // ready.
    c.box->setEnabled(artifact.canStage() && input.ready);
    {
        // The card already carries the new id here, so an unblocked change from ticked to clear
        // would be emitted as the new artefact being deselected.
        const QSignalBlocker quiet(c.box);  // the page ticks the chosen ones
        c.box->setChecked(false);
    }
    c.title->setText(name);
    c.size->setText(qs(diskcore::DiskFormat::bytes(artifact.finding.allocatedBytes)));
    m_checkboxes[id] = c.box;
    c.evidence->setText(qs(artifact.finding.evidence));
    c.consequence->setText(qs(artifact.finding.consequence));
    // Absent and empty evidence are treated alike: the line appears only when there is text to put
    // after its label.
    const bool rebuildable = artifact.rebuildabilityEvidence && !artifact.rebuildabilityEvidence->empty();
    if (rebuildable) {
        setProjectSymbolLineText(c.rebuildability,
                                 qs("Verified restoration evidence: " + *artifact.rebuildabilityEvidence));
    }
    c.rebuildability->setVisible(rebuildable);
    // Only presence counts here, so a plan that is present but empty still shows its line and
    // turns the button to "edit".
    const bool planned = artifact.userReviewedRecoveryPlan.has_value();
    if (planned) {
        setProjectSymbolLineText(c.plan, qs("User-reviewed recovery plan: " + *artifact.userReviewedRecoveryPlan));
    }
    showNamed(c.plan, planned, QStringLiteral("project-artifact-plan-") + number);
    if (input.planButtons) {
        c.planButton->setTitle(planned ? QStringLiteral("edit recovery plan") : QStringLiteral("add recovery plan"),
                               planned ? QStringLiteral("Edit recovery plan") : QStringLiteral("Add recovery plan"));
        // Editing a plan also needs the scan, so without one the button is visible but disabled.
        c.planButton->setEnabled(input.ready && input.scan);
        m_planButtons[id] = c.planButton;
    }
    showNamed(c.planButton, input.planButtons, QStringLiteral("project-artifact-plan-button-") + number);
    c.reasons->show(artifact.protections);
    // Brings back a card that fillProject() hid while it was spare.
    c.frame->show();
}

}  // namespace zizarer
