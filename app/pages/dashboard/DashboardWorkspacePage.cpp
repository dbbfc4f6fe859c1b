// SPDX-License-Identifier: MIT
// The Dashboard page's registration.
#include "model/FeatureHost.h"
#include "pages/dashboard/DashboardScreenshots.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Registers the Dashboard workspace with a factory that makes a new DashboardView from the
// context's host and its DashboardModel on each call, and supplies the page's screenshots along
// with it.
void registerDashboardPages(WorkspacePages& pages) {
    pages.add(Workspace::dashboard,
              {[](const PageContext& context) -> QWidget* {
                   return new DashboardView(context.host, context.model<DashboardModel>());
               },
               {},
               {dashboardScreenshots()}})
        .keep();
}

}  // namespace zizarer
