// SPDX-License-Identifier: MIT
#include "pages/common/StorageItemMenu.h"

#include <QMenu>
#include <QPointer>

#include "model/FeatureHost.h"
#include "model/InspectorDetails.h"
#include "pages/common/AppColors.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/WorkspacePages.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {

// Fills a new menu from top to bottom, so the order of the calls is the order of the lines on
// screen. Which built-in lines appear, their wording and whether they are enabled is settled here
// from the model's present state. The built-in actions reach the model again only when triggered,
// long after this function has returned, so they capture an id or copies and not the arguments
// themselves. Registered entries add their own lines at two fixed places between the built-in
// ones.
QMenu* makeStorageItemMenu(FeatureHost& model, const diskcore::DiskNode& node, QWidget* parent) {
    auto* menu = new QMenu(parent);
    giveMnemonics(menu);
    menu->setObjectName(QStringLiteral("storage-item-menu"));
    StorageTheme::apply(menu);  // a popup takes no palette from its parent
    // A raised surface, so the menu stands out from the window behind it.
    QPalette palette = menu->palette();
    const QColor canvas = AppColors::canvas();
    const QColor surface = StorageTheme::raisedSurface();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) {
        palette.setColor(role, surface);
    }
    palette.setColor(QPalette::Highlight, AppColors::mint());
    palette.setColor(QPalette::HighlightedText, canvas);
    // The palette was read back after the theme was applied, so roles not set here keep the
    // theme's colours; applying the theme later could undo these changes.
    menu->setPalette(palette);
    menu->setFont(quovary::QVFonts::font(QStringLiteral("Geist"), 13, std::nullopt, false, QFont::SansSerif));
    // Becomes null if the model is destroyed while the menu is still open, which is why each
    // action tests it first.
    QPointer<FeatureHost> m(&model);
    // The node's fields the actions need; its name points into the scan,
    // which the menu keeps alive while it exists.
    const diskcore::SharedScan scan = model.scan();
    const int64_t id = node.id;
    const bool isRoot = !node.hasParent();
    const bool isDirectory = node.isDirectory;
    const diskcore::DiskNode copy = node;

    menu->addAction(QStringLiteral("Inspect"), menu, [m, id] {
        if (m) {
            m->setSelected(id);
            m->openStorage(StorageSection::explore);
        }
    });
    if (isDirectory) {
        // The body never reads `scan`, but the capture must stay: it holds the scan that the
        // copied node's name points into.
        menu->addAction(QStringLiteral("Open Folder"), menu, [m, copy, scan] {
            if (m) {
                m->open(copy);
                m->openStorage(StorageSection::explore);
            }
        });
    }
    menu->addAction(QStringLiteral("Reveal in File Manager"), menu, [m, id] {
        if (m) {
            m->reveal(id);
        }
    });
    const ItemMenuTarget target{node, scan};
    const WorkspacePages& pages = WorkspacePages::shared();
    for (const ItemMenuEntry* entry : pages.itemMenuEntries(ItemMenuEntry::Place::afterReveal)) {
        entry->add(*menu, model, target);
    }
    if (isDirectory) {
        menu->addAction(quovary::QVIcons::icon(QStringLiteral("sparkles"), AppColors::mint()),
                        QStringLiteral("Copy Ask AI Prompt"), menu, [m, id] {
                            if (m) {
                                copyFolderPrompt(*m, id);
                            }
                        });
    }
    menu->addSeparator();
    for (const ItemMenuEntry* entry : pages.itemMenuEntries(ItemMenuEntry::Place::beforeCleanup)) {
        entry->add(*menu, model, target);
    }
    const bool staged = model.staged().count(id) > 0;
    QAction* stage =
        menu->addAction(staged ? QStringLiteral("Added to Cleanup") : QStringLiteral("Add to Cleanup"), menu, [m, id] {
            if (m) {
                m->stage(id);
            }
        });
    // Fixed when the menu is built. With the model idle, an unstaged folder below the root gives
    // true, while the root gives false even when nothing is staged.
    stage->setEnabled(!model.busy() && !isRoot && !staged);
    // A disabled action without a handler serves as a plain line of text.
    if (isRoot) {
        QAction* note = menu->addAction(QStringLiteral("The scan root is protected"));
        note->setEnabled(false);
    }
    return menu;
}

}  // namespace zizarer
