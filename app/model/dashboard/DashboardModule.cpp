// SPDX-License-Identifier: MIT
#include "model/dashboard/DashboardModule.h"

#include "model/dashboard/DashboardModel.h"

// Sets up the dashboard's logging category, which logs from info level up, and builds its module:
// one workspace heading the top sidebar group, and a factory that creates its model without using
// the host.
Q_LOGGING_CATEGORY(lcDashboard, "zizarer.dashboard", QtInfoMsg)

namespace zizarer {

FeatureModule dashboardModule() {
    FeatureModule module;
    module.name = "dashboard";
    WorkspaceDescriptor dashboard{Workspace::dashboard, "Dashboard", "Dashboard", "speedometer"};
    dashboard.group = SidebarGroup::top;
    dashboard.row = 0;
    dashboard.footer = "Capacity, cleanup and system details";
    module.workspaces = {dashboard};
    module.models.push_back(FeatureModel::of<DashboardModel>([](FeatureHost&) { return std::make_unique<DashboardModel>(); }));
    return module;
}

}  // namespace zizarer
