// SPDX-License-Identifier: MIT
#include "shell/WorkspaceContent.h"

#include "pages/explore/LiveScanView.h"
#include "pages/pending/PendingPage.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

QWidget* WorkspaceContent::make(Workspace workspace, FeatureHost& host, const InspectorBinding& inspector) {
    const WorkspacePage* page = WorkspacePages::shared().find(workspace);
    // A workspace that is not registered and one registered without a builder are treated alike:
    // both get the placeholder.
    if (!page || !page->make) {
        return new PendingPage(workspace);
    }
    return page->make(PageContext{host, inspector});
}

QString WorkspaceContent::identity(Workspace workspace, const FeatureHost& host) {
    const WorkspacePage* page = WorkspacePages::shared().find(workspace);
    // The `identity` function is optional for a registered page, so it is tested before the call.
    if (!page || !page->identity) {
        return {};
    }
    return page->identity(host);
}

bool WorkspaceContent::isKept(Workspace workspace) {
    const WorkspacePage* page = WorkspacePages::shared().find(workspace);
    // An unregistered workspace counts as not kept.
    return page && page->kept;
}

QWidget* WorkspaceContent::liveScanPage(ExplorerModel& model) { return new LiveScanView(model); }

}  // namespace zizarer
