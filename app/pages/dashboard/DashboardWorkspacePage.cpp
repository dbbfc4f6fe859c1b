// SPDX-License-Identifier: MIT
// The Dashboard page's registration.
#include "model/ExplorerModel.h"
#include "pages/dashboard/DashboardScreenshots.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerDashboardPage(WorkspacePages& pages) {
    pages.add(Workspace::dashboard,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new DashboardView(model, model.dashboard());
               },
               {},
               {dashboardScreenshots()}})
        .keep();
}

}  // namespace zizarer
