// SPDX-License-Identifier: MIT
// The right-hand column of the main window: the selected item's details and
// actions.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>

#include "model/InspectorDetails.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/inspector/InspectorSection.h"
#include "pages/inspector/QuickLookWindow.h"

class QScrollArea;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;

class StorageButton;

// Shows the model's selected node (sizes, dates, counts, allocation details,
// cleanup guidance, actions, the largest items inside a folder) or, with no
// scan or no valid selection, the empty state "Inspect an item". Rebuilt
// from the model after each change it reads (coalesced to one rebuild per
// turn of the event loop); the largest children are sorted once per (scan,
// folder, measure). Every action calls the model; the Quick Look action
// opens the preview window. Names are plain text; invalid UTF-8 shows as
// U+FFFD while the actions still use the node id. Backspace and Alt+Up go
// to the parent folder, as in the explorer panel. The features' sections
// (`WorkspacePages::addInspectorSection`) join the column in their places,
// in registration order. Interface thread.
class GitEvidenceModel;

class InspectorView : public QWidget {
    Q_OBJECT

public:
    explicit InspectorView(ExplorerModel& model, QWidget* parent = nullptr);

    // Rebuilds now instead of on the next turn of the event loop.
    void refreshNow();
    // The details shown; none while the empty state is shown.
    const std::optional<InspectorDetails>& details() const { return m_details; }
    // The preview window while it is open.
    QuickLookWindow* previewWindow() const { return m_preview; }
    // The widget that holds the current content (details or empty state).
    QWidget* content() const { return m_content; }
    // The view's registered section of type `Section`, or null (none is
    // registered, or the view has not rebuilt since).
    template <class Section>
    Section* section() const {
        for (const auto& [key, made] : m_sections) {
            if (auto* found = qobject_cast<Section*>(made.data())) {
                return found;
            }
        }
        return nullptr;
    }

    // The git evidence of the checkout shown (kept across rebuilds, so the
    // same folder is not asked again).
    GitEvidenceModel& gitEvidence() const { return *m_gitEvidence; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    QWidget* buildDetails(const InspectorDetails& details);
    // Makes the sections registered since the last rebuild and drops those
    // whose registration went.
    void followSections();
    void addSections(InspectorPlace place, QWidget* page, QVBoxLayout* layout, const InspectorDetails& details);
    void addActions(QWidget* page, QVBoxLayout* column, const InspectorDetails& details);
    StorageButton* addButton(QWidget* page, QVBoxLayout* column, const char* objectName, const QString& title,
                             const QString& label, const QString& symbol, std::function<void()> action);
    void showPreview(int64_t id);

    ExplorerModel& m_model;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    std::optional<InspectorDetails> m_details;
    LargestChildrenCache m_cache;
    QPointer<QuickLookWindow> m_preview;
    // The registered sections, by registration key.
    std::map<uint64_t, QPointer<InspectorSection>> m_sections;
    CoalescedRebuild m_rebuild;
    GitEvidenceModel* m_gitEvidence = nullptr;
};

}  // namespace zizarer
