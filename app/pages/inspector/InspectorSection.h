// SPDX-License-Identifier: MIT
// A feature's part of the inspector: what it adds to the inspector's column
// and what it presents beside it. The features register their sections with
// `WorkspacePages::addInspectorSection`.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QVBoxLayout;
class QWidget;

namespace zizarer {

struct InspectorDetails;
class StorageButton;

// Where a section shows in the inspector's column.
enum class InspectorPlace {
    // After the note on allocated totals, before the actions.
    beforeActions,
    // Among a folder's action buttons: after "Copy Path", before "Copy Ask
    // AI Prompt".
    folderActions,
};

// One section of one inspector view (a child of the view, made when the view
// first rebuilds after the section's registration and deleted when the
// registration has gone). Interface thread.
class InspectorSection : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Adds the section's widgets for the item `details` describes to
    // `layout` of the inspector's new content `page` (nothing when the
    // section does not apply to the item). Widgets the section keeps across
    // rebuilds are moved to `page`; the previous page goes after this call.
    virtual void add(QWidget* page, QVBoxLayout* layout, const InspectorDetails& details) = 0;

signals:
    // What the section shows changed: the inspector rebuilds (coalesced).
    void changed();
};

// One of the inspector's full-width action buttons, added to `layout`:
// `title` is its accessible title, `label` its text; a click runs `action`.
StorageButton* addInspectorButton(QWidget* page, QVBoxLayout* layout, const char* objectName, const QString& title,
                                  const QString& label, const QString& symbol, std::function<void()> action);

}  // namespace zizarer
