// SPDX-License-Identifier: MIT
#include "pages/insight/InsightInspectorSections.h"

#include <QDir>
#include <QVBoxLayout>

#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/InspectorDetails.h"
#include "model/insight/FolderAssessmentModel.h"
#include "model/insight/FolderExplanationModel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"
#include "pages/inspector/InspectorView.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Adds two folder insight sections to the inspector. A click on the explain button only asks the
// explanation model for the folder; the result comes back through that model's change signal to
// present(), which opens, updates or closes the sheet. The symlink section keeps one view with its
// own model and moves it from page to page until the folder identity changes. The inspector calls
// add() for each page it builds, and the registration function at the end hands over factories
// that create both sections.
FolderExplanationSection::FolderExplanationSection(ExplorerModel& model, QWidget* inspector)
    : InspectorSection(inspector), m_model(model), m_inspector(inspector) {
    connect(&model.feature<FolderAssessmentModel>(), &FolderAssessmentModel::changed, this,
            &InspectorSection::changed);
    connect(&model.feature<FolderExplanationModel>(), &FolderExplanationModel::explanationChanged, this,
            &FolderExplanationSection::present);
}

void FolderExplanationSection::add(QWidget* page, QVBoxLayout* layout, const InspectorDetails& d) {
    // The button's click handler holds a guarded pointer and a copy of the id, because a click
    // comes after this call has returned, when the details reference may be gone; a destroyed
    // model turns the click into a no-op.
    QPointer<ExplorerModel> m(&m_model);
    const int64_t id = d.id;
    auto* explain = addInspectorButton(page, layout, "inspector-explain", QStringLiteral("explain this folder"),
                                       QStringLiteral("Explain This Folder"), QStringLiteral("sparkles"), [m, id] {
                                           if (m) {
                                               m->feature<FolderExplanationModel>().explainFolder(id);
                                           }
                                       });
    explain->setToolTip(
        QStringLiteral("Ask your local Claude or Codex install to explain this folder. Its path, "
                       "scan measurements and detected folder context are sent."));
}

// Brings the sheet in line with the model: no explanation closes a visible sheet, a state with a
// visible sheet updates it in place, and a state without one opens a new sheet. A hidden sheet
// counts as absent.
void FolderExplanationSection::present() {
    const auto& state = m_model.feature<FolderExplanationModel>().explanation();
    if (!state) {
        if (m_sheet && m_sheet->isVisible()) {
            m_sheet->closeQuietly();
        }
        return;
    }
    if (m_sheet && m_sheet->isVisible()) {
        m_sheet->setState(*state);
        return;
    }
    m_sheet = new FolderExplanationSheet(m_model, *state, m_inspector->window());
    m_sheet->open();
}

FolderSymlinksSection::FolderSymlinksSection(ExplorerModel& model, QWidget* inspector)
    : InspectorSection(inspector), m_model(model) {}

void FolderSymlinksSection::add(QWidget* page, QVBoxLayout* layout, const InspectorDetails& d) {
    if (!d.showsSymlinks) {
        return;  // a section of another folder goes with the old page
    }
    const QString identity = qs(d.symlinkIdentity);
    // The view pointer is guarded, so it turns null if an old page took the view down with it. A
    // new view is then built even though the identity still matches.
    if (!m_view || m_identity != identity) {
        // The view takes ownership of this model, so nothing here deletes it. The copy callback
        // keeps a plain pointer to the platform, which therefore has to outlive the view.
        auto* model = new FolderSymlinksModel(m_model.scan(), d.id, m_model.jobs());
        ExplorerPlatform* platform = &m_model.platform();
        m_view = new FolderSymlinksView(
            model, false, [platform](const std::string& text) { platform->copyToClipboard(text); },
            QDir::homePath().toStdString());
        m_identity = identity;
    }
    // Moving a kept view to the new page takes it out of the old page's children, so deleting the
    // old page no longer deletes the view and its model survives the rebuild.
    m_view->setParent(page);
    layout->addWidget(m_view);
}

FolderExplanationSheet* inspectorExplanationSheet(const InspectorView& inspector) {
    const auto* section = inspector.section<FolderExplanationSection>();
    return section ? section->sheet() : nullptr;
}

FolderSymlinksView* inspectorSymlinks(const InspectorView& inspector) {
    const auto* section = inspector.section<FolderSymlinksSection>();
    return section ? section->view() : nullptr;
}

void registerInsightInspectorSections(WorkspacePages& pages) {
    InspectorSectionEntry explanation;
    explanation.place = InspectorPlace::folderActions;
    explanation.make = [](ExplorerModel& model, QWidget* inspector) -> InspectorSection* {
        return new FolderExplanationSection(model, inspector);
    };
    pages.addInspectorSection(std::move(explanation)).keep();
    InspectorSectionEntry symlinks;
    symlinks.place = InspectorPlace::beforeActions;
    symlinks.make = [](ExplorerModel& model, QWidget* inspector) -> InspectorSection* {
        return new FolderSymlinksSection(model, inspector);
    };
    pages.addInspectorSection(std::move(symlinks)).keep();
}

}  // namespace zizarer
