// SPDX-License-Identifier: MIT
// The Easy Move feature's pages: its sheet opens over the window (the shell
// shows it and takes its screenshot states); no workspace of its own. Its
// line in the scanned item menu, "Move to another drive…", opens the sheet.
#include <QMenu>
#include <QPointer>

#include "model/easyMove/EasyMoveModel.h"
#include "pages/common/AppColors.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

void registerEasyMovePages(WorkspacePages& pages) {
    // Not for the scan root, a symbolic link or without a scan; disabled
    // while the session or Easy Move is busy or anything is staged.
    ItemMenuEntry move;
    move.place = ItemMenuEntry::Place::afterReveal;
    move.add = [](QMenu& menu, FeatureHost& host, const ItemMenuTarget& target) {
        const diskcore::SharedScan scan = target.scan;
        if (!target.node.hasParent() || target.node.isSymlink || !scan) {
            return;
        }
        QPointer<FeatureHost> m(&host);
        const int64_t id = target.node.id;
        QAction* action =
            menu.addAction(quovary::QVIcons::icon(QStringLiteral("externaldrive.badge.plus"), AppColors::mint()),
                           QStringLiteral("Move to another drive…"), &menu, [m, id, scan] {
                               if (!m) {
                                   return;
                               }
                               EasyMoveModel::ReviewRequest request;
                               request.source = scan->path(id);
                               request.expectedID = id;
                               request.scanRoot = scan->rootPath;
                               request.excludedFolders = m->excludedFolders();
                               request.scan = scan;
                               m->feature<EasyMoveModel>().review(std::move(request));
                           });
        const auto* moves = host.featureIfMade<EasyMoveModel>();
        action->setEnabled(!host.busy() && !(moves && moves->busy()) && host.staged().empty());
    };
    pages.addItemMenuEntry(std::move(move)).keep();
}

}  // namespace zizarer
