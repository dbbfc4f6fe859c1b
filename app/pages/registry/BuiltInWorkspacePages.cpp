// SPDX-License-Identifier: MIT
#include "pages/registry/BuiltInWorkspacePages.h"

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerBuiltInWorkspacePages(WorkspacePages& pages) {
    registerExplorePages(pages);
    registerCleanupPage(pages);
    registerDuplicatesPage(pages);
    registerFindFilesPage(pages);
    registerHistoryPage(pages);
    registerAISessionsPage(pages);
    registerAgentAccessPage(pages);
    registerAcknowledgmentsPage(pages);
    registerDeveloperPage(pages);
    registerRuntimePages(pages);
    registerApplicationsPage(pages);
    registerMacControlsPage(pages);
    registerProjectsPage(pages);
    registerDashboardPage(pages);
}

}  // namespace zizarer
