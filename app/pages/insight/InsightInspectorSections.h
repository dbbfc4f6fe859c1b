// SPDX-License-Identifier: MIT
// The folder insight's sections of the inspector: the "Explain This Folder"
// action with the explanation sheet it opens, and the symlink section of the
// inspected folder.
#pragma once

#include <QPointer>
#include <QString>

#include "pages/insight/FolderExplanationSheet.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/inspector/InspectorSection.h"

namespace zizarer {

class ExplorerModel;
class InspectorView;
class WorkspacePages;

// Among a folder's actions, "Explain This Folder" asks the explanation model
// to explain it; each new explanation state is shown in the sheet (opened
// window-modal on the inspector's window, closed when the explanation goes).
// The inspector rebuilds when the folder assessments change (the folder
// context joins the details).
class FolderExplanationSection : public InspectorSection {
    Q_OBJECT

public:
    FolderExplanationSection(ExplorerModel& model, QWidget* inspector);
    void add(QWidget* page, QVBoxLayout* layout, const InspectorDetails& details) override;
    // The sheet while the model holds an explanation.
    FolderExplanationSheet* sheet() const { return m_sheet; }

private:
    void present();

    ExplorerModel& m_model;
    QWidget* m_inspector;
    QPointer<FolderExplanationSheet> m_sheet;
};

// The symlink section of an inspected folder, kept across rebuilds while it
// shows the same folder of the same scan; none for a file.
class FolderSymlinksSection : public InspectorSection {
    Q_OBJECT

public:
    FolderSymlinksSection(ExplorerModel& model, QWidget* inspector);
    void add(QWidget* page, QVBoxLayout* layout, const InspectorDetails& details) override;
    // The section of the folder shown; null for a file.
    FolderSymlinksView* view() const { return m_view; }

private:
    ExplorerModel& m_model;
    QPointer<FolderSymlinksView> m_view;
    QString m_identity;
};

// The inspector's explanation sheet and symlink section, or null.
FolderExplanationSheet* inspectorExplanationSheet(const InspectorView& inspector);
FolderSymlinksView* inspectorSymlinks(const InspectorView& inspector);

// Registers both sections with the inspector for the rest of the process.
void registerInsightInspectorSections(WorkspacePages& pages);

}  // namespace zizarer
