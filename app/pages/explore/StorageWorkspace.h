// SPDX-License-Identifier: MIT
// The storage workspace: the section buttons (explore, developer insights,
// cleanup), where the scan lives, the snapshot row, and the section's page.
#pragma once

#include <QWidget>

#include "model/Workspace.h"
#include "pages/common/SteppedPage.h"
#include "pages/explore/StorageExplorePanel.h"

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;
class StorageButton;

// Reads and drives the explorer model; no state of its own. Interface thread.
// Built ahead (see SteppedPage): the header first, the section's page next.
class StorageWorkspace : public SteppedPage {
    Q_OBJECT

public:
    StorageWorkspace(ExplorerModel& model, InspectorBinding inspector, QWidget* parent = nullptr);

    // The page of the current section.
    QWidget* sectionPage() const { return m_page; }
    StorageButton* sectionButton(StorageSection section) const;

    // Shown, it first brings the section page's pending refresh forward
    // (StorageExplorePanel::refreshPending).
    void setVisible(bool visible) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void refreshSection();
    void fitLocation();

    ExplorerModel& m_model;
    InspectorBinding m_inspector;
    StorageButton* m_sections[3] = {};
    QLabel* m_location = nullptr;
    QWidget* m_saveRow = nullptr;
    QLabel* m_saveNotice = nullptr;
    QProgressBar* m_saveProgress = nullptr;
    StorageButton* m_save = nullptr;
    QVBoxLayout* m_content = nullptr;
    QWidget* m_page = nullptr;
    std::optional<StorageSection> m_pageSection;
};

}  // namespace zizarer
