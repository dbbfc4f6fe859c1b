// SPDX-License-Identifier: MIT
// The inspector of the Projects page: the focused project, the evidence
// about it and one card per artefact with its protections, its recovery
// plan and the checkbox that chooses it for staging.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

class QCheckBox;
class QLabel;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zizarer {

class StorageButton;

// Keeps no state of its own beyond its widgets; the page tells it what to
// show. The pane's widgets are made once and their texts follow each
// project shown: focusing another project fills the same cards (more are
// made when a project has more artefacts than any before, the surplus
// hidden), so the pane shown equals one built afresh for that project.
// Interface thread.
class ProjectInspectorPane : public QWidget {
    Q_OBJECT

public:
    struct Input {
        const diskcore::ProjectPurgeRecord* record = nullptr;  // none: the empty state
        const diskcore::ScanResult* scan = nullptr;
        bool ready = false;        // the review is ready: controls may act
        bool planButtons = false;  // the page records recovery plans
    };

    explicit ProjectInspectorPane(QWidget* parent = nullptr);
    ~ProjectInspectorPane() override;

    // Shows `input` with the chosen artefacts ticked.
    void show(const Input& input, const std::set<int64_t>& chosen);
    // Ticks the chosen artefacts without filling the pane again.
    void setChosen(const std::set<int64_t>& chosen);

    bool isEmptyState() const;
    QCheckBox* checkbox(int64_t artifactID) const;
    StorageButton* planButton(int64_t artifactID) const;

signals:
    void artifactToggled(int64_t id, bool selected);
    void recoveryPlanRequested(int64_t id);

private:
    class Reasons;
    struct ArtifactCard;

    void buildPane();
    void fillProject(const Input& input);
    ArtifactCard& card(size_t index);
    void fillArtifact(ArtifactCard& card, const diskcore::ProjectPurgeArtifact& artifact, const Input& input);

    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    // The pane and its project widgets, in the order they show.
    QWidget* m_pane = nullptr;
    QVBoxLayout* m_column = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_modified = nullptr;
    QLabel* m_signatures = nullptr;
    QWidget* m_gitChecked = nullptr;
    Reasons* m_reasons = nullptr;
    QLabel* m_noArtifacts = nullptr;
    std::vector<std::unique_ptr<ArtifactCard>> m_cards;
    std::map<int64_t, QCheckBox*> m_checkboxes;
    std::map<int64_t, StorageButton*> m_planButtons;
};

}  // namespace zizarer
