// SPDX-License-Identifier: MIT
// The AI Sessions page's registration, and its line in the scanned item
// menu.
#include <QMenu>
#include <QPointer>

#include "model/aiSessions/AISessionsWorkspaceModel.h"
#include "pages/aiSessions/AISessionsScreenshots.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

#include <utility>

namespace zizarer {

void registerAISessionsPages(WorkspacePages& pages) {
    WorkspacePage page{
        [](const PageContext& context) -> QWidget* { return new AISessionsView(context.host); },
        {},
        {aiSessionsScreenshots()}};
    page.kept = true;
    pages.add(Workspace::aiSessions, std::move(page)).keep();

    // Items of an assistant's session history offer its conversation archive.
    ItemMenuEntry archive;
    archive.place = ItemMenuEntry::Place::beforeCleanup;
    archive.add = [](QMenu& menu, FeatureHost& host, const ItemMenuTarget& target) {
        if (auto provider = host.feature<AISessionsWorkspaceModel>().sessionProvider(target.node.id)) {
            QPointer<FeatureHost> m(&host);
            menu.addAction(QStringLiteral("Archive older conversations…"), &menu, [m, provider] {
                if (m) {
                    m->feature<AISessionsWorkspaceModel>().openConversationArchive(*provider);
                }
            });
        }
    };
    pages.addItemMenuEntry(std::move(archive)).keep();
}

}  // namespace zizarer
