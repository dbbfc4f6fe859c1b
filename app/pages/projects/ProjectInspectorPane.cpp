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
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/projects/ProjectPageParts.h"

namespace zizarer {

namespace {

// One label per protection, in order.
void addReasons(QVBoxLayout* column, const std::vector<diskcore::ProjectPurgeProtection>& protections,
                QWidget* parent) {
    for (auto protection : protections) {
        column->addWidget(projectSymbolLine(QStringLiteral("lock.shield"), qs(diskcore::message(protection)),
                                            TextTone::secondary, projectCaption(), parent));
    }
}

bool contains(const std::vector<diskcore::ProjectPurgeProtection>& protections,
              diskcore::ProjectPurgeProtection protection) {
    return std::find(protections.begin(), protections.end(), protection) != protections.end();
}

}  // namespace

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

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("project-inspector-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);
    m_stack->setCurrentWidget(m_empty);
}

bool ProjectInspectorPane::isEmptyState() const {
    return m_stack->currentWidget() == m_empty;
}

QCheckBox* ProjectInspectorPane::checkbox(int64_t artifactID) const {
    auto found = m_checkboxes.find(artifactID);
    return found == m_checkboxes.end() ? nullptr : found->second;
}

StorageButton* ProjectInspectorPane::planButton(int64_t artifactID) const {
    auto found = m_planButtons.find(artifactID);
    return found == m_planButtons.end() ? nullptr : found->second;
}

void ProjectInspectorPane::show(const Input& input, const std::set<int64_t>& chosen) {
    m_checkboxes.clear();
    m_planButtons.clear();
    if (!input.record) {
        m_scroll->setWidget(new QWidget);  // deletes the previous pane
        m_scroll->setMaximumHeight(QWIDGETSIZE_MAX);
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    QWidget* pane = buildProject(input);
    m_scroll->setWidget(pane);
    m_scroll->widget()->setAutoFillBackground(false);
    pane->adjustSize();
    m_scroll->setFixedHeight(std::min(pane->sizeHint().height(), ProjectPurgeLayout::kInspectorMaximumHeight));
    m_stack->setCurrentWidget(m_scroll);
    setChosen(chosen);
}

void ProjectInspectorPane::setChosen(const std::set<int64_t>& chosen) {
    for (auto& [id, box] : m_checkboxes) {
        const QSignalBlocker quiet(box);
        box->setChecked(chosen.count(id) > 0);
    }
}

QWidget* ProjectInspectorPane::buildProject(const Input& input) {
    const auto& record = *input.record;
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("project-inspector-pane"));
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(projectSymbolLine(QStringLiteral("scope"), QStringLiteral("Workspace inspector"), TextTone::mint,
                                        projectCaption(), pane));
    auto* name = makeWrappingLabel(qs(record.project.name), TextTone::ink,
                                      sans(23, quovary::QVFontWeight::semibold), pane, true);
    name->setObjectName(QStringLiteral("project-inspector-name"));
    column->addWidget(name);
    const auto* scan = input.scan;
    if (scan && record.project.id >= 0 && record.project.id < static_cast<int64_t>(scan->nodes.size())) {
        auto* path = makeWrappingLabel(qs(scan->path(record.project.id)), TextTone::ink,
                                          projectMonospaceCaption(), pane, true);
        path->setObjectName(QStringLiteral("project-inspector-path"));
        column->addWidget(path);
    }
    column->addWidget(makeWrappingLabel(
        qs("Workspace stays intact \u00B7 " + ProjectPurgeTexts::modifiedLabel(record)), TextTone::ink,
        projectCallout(), pane));
    column->addWidget(makeWrappingLabel(qs(ProjectPurgeTexts::signatureLine(record)), TextTone::secondary,
                                           projectCaption(), pane));
    if (!contains(record.protections, diskcore::ProjectPurgeProtection::unverifiedGit)) {
        auto* checked = projectSymbolLine(QStringLiteral("checkmark.shield"),
                                          QStringLiteral("Git tracking checked for this workspace"), TextTone::mint,
                                          projectCaption(), pane);
        checked->setObjectName(QStringLiteral("project-git-checked"));
        column->addWidget(checked);
    }
    addReasons(column, record.protections, pane);
    if (record.artifacts.empty()) {
        column->addWidget(makeWrappingLabel(
            QStringLiteral("No existing classified artifact roots belong to this project."), TextTone::secondary,
            sans(13), pane));
    }
    for (const auto& artifact : record.artifacts) {
        column->addWidget(buildArtifact(artifact, input, pane));
    }
    return pane;
}

QWidget* ProjectInspectorPane::buildArtifact(const diskcore::ProjectPurgeArtifact& artifact, const Input& input,
                                             QWidget* parent) {
    const int64_t id = artifact.finding.id;
    auto* card = new OutlineFrame({.radius = 10,
                                   .border = [] { return Tints::mint(); },
                                   .borderOpacity = 0.18,
                                   .fill = [] { return Tints::mint(); },
                                   .fillOpacity = 0.04},
                                  parent);
    card->setObjectName(QStringLiteral("project-artifact-") + QString::number(id));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(9);

    const QString name = qs(ProjectPurgeTexts::nodeName(input.scan, id, artifact.finding.tool));
    auto* head = new QHBoxLayout;
    auto* box = new QCheckBox(card);
    box->setObjectName(QStringLiteral("project-artifact-check-") + QString::number(id));
    box->setAccessibleName(name);
    box->setEnabled(artifact.canStage() && input.ready);
    connect(box, &QCheckBox::toggled, this, [this, id](bool on) { emit artifactToggled(id, on); });
    head->addWidget(box);
    auto* title = makeLabel(name, TextTone::ink, projectHeadline(), card);
    title->setBuddy(box);
    head->addWidget(title, 1);
    QFont digits = sans(12);
    head->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(artifact.finding.allocatedBytes)), TextTone::ink, digits,
                              card));
    column->addLayout(head);
    m_checkboxes[id] = box;

    column->addWidget(makeWrappingLabel(qs(artifact.finding.evidence), TextTone::secondary, projectCaption(), card));
    column->addWidget(makeWrappingLabel(qs(artifact.finding.consequence), TextTone::secondary, projectCallout(),
                                           card));
    if (artifact.rebuildabilityEvidence && !artifact.rebuildabilityEvidence->empty()) {
        column->addWidget(projectSymbolLine(QStringLiteral("checkmark.shield"),
                                            qs("Verified restoration evidence: " + *artifact.rebuildabilityEvidence),
                                            TextTone::mint, projectCaption(), card));
    }
    if (artifact.userReviewedRecoveryPlan) {
        auto* plan = projectSymbolLine(QStringLiteral("text.document"),
                                       qs("User-reviewed recovery plan: " + *artifact.userReviewedRecoveryPlan),
                                       TextTone::secondary, projectCaption(), card);
        plan->setObjectName(QStringLiteral("project-artifact-plan-") + QString::number(id));
        column->addWidget(plan);
    }
    if (input.planButtons) {
        const bool edit = artifact.userReviewedRecoveryPlan.has_value();
        auto* button = new StorageButton(edit ? QStringLiteral("edit recovery plan") : QStringLiteral("add recovery plan"),
                                         edit ? QStringLiteral("Edit recovery plan") : QStringLiteral("Add recovery plan"),
                                         QString(), false, card);
        button->setObjectName(QStringLiteral("project-artifact-plan-button-") + QString::number(id));
        button->setEnabled(input.ready && input.scan);
        connect(button, &QAbstractButton::clicked, this, [this, id] { emit recoveryPlanRequested(id); });
        auto* row = new QHBoxLayout;
        row->addWidget(button);
        row->addStretch(1);
        column->addLayout(row);
        m_planButtons[id] = button;
    }
    addReasons(column, artifact.protections, card);
    return card;
}

}  // namespace zizarer
