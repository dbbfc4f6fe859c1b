// SPDX-License-Identifier: MIT
// The registrations of the Processes and Drive Monitoring pages, and the
// system widget the runtime model opens.
#include "model/ExplorerModel.h"
#include "pages/processes/DriveMonitoringView.h"
#include "pages/processes/ProcessesScreenshots.h"
#include "pages/processes/ProcessesView.h"
#include "pages/processes/RuntimeWidget.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerRuntimePages(WorkspacePages& pages) {
    RuntimeServices::installWidget(
        [](RuntimeModel& model) { return std::make_unique<RuntimeWidgetController>(model); });
    pages.add(Workspace::processes,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new ProcessesView(model.runtime(), model.platform());
               },
               {},
               {runtimeScreenshots()}})
        .keep();
    pages.add(Workspace::driveMonitoring,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new DriveMonitoringView(model.runtime());
               },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
