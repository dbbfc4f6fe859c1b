// SPDX-License-Identifier: MIT
// The registration of each built-in page, one function per page folder;
// `registerBuiltInWorkspacePages` calls them all.
#pragma once

namespace zizarer {

class WorkspacePages;

// Storage and App Data.
void registerExplorePages(WorkspacePages& pages);
void registerCleanupPage(WorkspacePages& pages);
void registerDuplicatesPage(WorkspacePages& pages);
void registerFindFilesPage(WorkspacePages& pages);
void registerHistoryPage(WorkspacePages& pages);
void registerAISessionsPage(WorkspacePages& pages);
void registerAgentAccessPage(WorkspacePages& pages);
void registerAcknowledgmentsPage(WorkspacePages& pages);
void registerDeveloperPage(WorkspacePages& pages);
// Processes and Drive Monitoring, and the system widget.
void registerRuntimePages(WorkspacePages& pages);
void registerApplicationsPage(WorkspacePages& pages);
void registerMacControlsPage(WorkspacePages& pages);
void registerProjectsPage(WorkspacePages& pages);
void registerDashboardPage(WorkspacePages& pages);

}  // namespace zizarer
