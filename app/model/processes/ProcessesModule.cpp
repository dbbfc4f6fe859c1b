// SPDX-License-Identifier: MIT
#include "model/processes/ProcessesModule.h"

#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeServices.h"

// Describes the two monitoring workspaces, their sidebar places and shortcuts, and how their
// shared model is built. Nothing is started here: the model is created when the registered factory
// runs with a host.
Q_LOGGING_CATEGORY(lcProcesses, "zizarer.processes", QtInfoMsg)

namespace zizarer {

FeatureModule processesModule() {
    FeatureModule module;
    module.name = "processes";
    WorkspaceDescriptor processes{Workspace::processes, "Processes", "Processes", "cpu"};
    processes.group = SidebarGroup::tools;
    processes.row = 0;
    processes.command = WorkspaceCommand{"Processes", "Ctrl+5", 60};
    WorkspaceDescriptor drives{Workspace::driveMonitoring, "Drive Monitoring", "Drive Monitoring", "waveform.path"};
    drives.group = SidebarGroup::tools;
    drives.row = 1;
    drives.command = WorkspaceCommand{"Drive Monitoring", "Ctrl+6", 70};
    module.workspaces = {processes, drives};
    // The runtime model shows the session's status line as the scan status.
    module.models.push_back(FeatureModel::of<RuntimeModel>([](FeatureHost& host) {
        auto model = std::make_unique<RuntimeModel>(RuntimeServices::standard(host.defaults()));
        // The model is the connection's context object, so Qt drops the connection when the model
        // is destroyed. The lambda takes a raw pointer because the unique_ptr is handed to the
        // caller on return.
        QObject::connect(&host, &FeatureHost::progressChanged, model.get(),
                         [&host, runtime = model.get()] { runtime->setScanStatus(host.progress()); });
        return model;
    }));
    return module;
}

}  // namespace zizarer
