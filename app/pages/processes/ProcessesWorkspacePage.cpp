// SPDX-License-Identifier: MIT
// The registrations of the Processes and Drive Monitoring pages, and the
// system widget the runtime model opens.
#include "pages/processes/DriveMonitoringView.h"
#include "pages/processes/ProcessesScreenshots.h"
#include "pages/processes/ProcessesView.h"
#include "pages/processes/RuntimeWidget.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Hands the program two page factories and one widget factory, each a lambda that builds its
// object only when called. The Processes page takes the platform as well as the model from its
// page context and comes with a set of screenshots, while Drive Monitoring takes the model alone.
void registerProcessesPages(WorkspacePages& pages) {
    RuntimeServices::installWidget(
        [](RuntimeModel& model) { return std::make_unique<RuntimeWidgetController>(model); });
    pages.add(Workspace::processes,
              {[](const PageContext& context) -> QWidget* {
                   // Created without a parent, so the caller of the factory has to take ownership
                   // of the raw pointer.
                   return new ProcessesView(context.model<RuntimeModel>(), context.platform());
               },
               {},
               {runtimeScreenshots()}})
        .keep();
    pages.add(Workspace::driveMonitoring,
              {[](const PageContext& context) -> QWidget* {
                   return new DriveMonitoringView(context.model<RuntimeModel>());
               },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
