// SPDX-License-Identifier: MIT
// The inspector of the Projects page: the focused project, the evidence
// about it and one card per artefact with its protections, its recovery
// plan and the checkbox that chooses it for staging.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <set>

#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

class QCheckBox;
class QScrollArea;
class QStackedLayout;

namespace zizarer {

class StorageButton;

// Keeps no state of its own beyond its widgets; the page tells it what to
// show. Interface thread.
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

    // Builds the pane for `input` with the chosen artefacts ticked.
    void show(const Input& input, const std::set<int64_t>& chosen);
    // Ticks the chosen artefacts without building the pane again.
    void setChosen(const std::set<int64_t>& chosen);

    bool isEmptyState() const;
    QCheckBox* checkbox(int64_t artifactID) const;
    StorageButton* planButton(int64_t artifactID) const;

signals:
    void artifactToggled(int64_t id, bool selected);
    void recoveryPlanRequested(int64_t id);

private:
    QWidget* buildProject(const Input& input);
    QWidget* buildArtifact(const diskcore::ProjectPurgeArtifact& artifact, const Input& input, QWidget* parent);

    QStackedLayout* m_stack = nullptr;
    QWidget* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::map<int64_t, QCheckBox*> m_checkboxes;
    std::map<int64_t, StorageButton*> m_planButtons;
};

}  // namespace zizarer
