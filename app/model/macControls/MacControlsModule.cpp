// SPDX-License-Identifier: MIT
#include "model/macControls/MacControlsModule.h"

#include <QPointer>

#include "model/macControls/MacControlsPlatform.h"
#include "model/macControls/MacToolsSession.h"

Q_LOGGING_CATEGORY(lcMacControls, "zizarer.macControls", QtInfoMsg)

namespace zizarer {

namespace {

// The session reads the system at once: it is made on first use, with the
// owner's exclusions, and follows them. Each of its notices reaches the
// observers of the scan session as a change of its own, in a later call (the
// update installer waits for Mac Controls to be idle).
std::unique_ptr<MacToolsSession> makeSession(FeatureHost& host) {
    auto session = std::make_unique<MacToolsSession>();
    session->setExcludedFolders(host.excludedFolders());
    QObject::connect(&host, &FeatureHost::excludedFoldersChanged, session.get(),
                     [&host, tools = session.get()] { tools->setExcludedFolders(host.excludedFolders()); });
    QPointer<FeatureHost> owner(&host);
    QObject::connect(session.get(), &MacToolsSession::changed, &host, [owner] {
        QMetaObject::invokeMethod(
            owner.data(),
            [owner] {
                if (owner) {
                    emit owner->aboutToChange();
                }
            },
            Qt::QueuedConnection);
    });
    return session;
}

}  // namespace

FeatureModule macControlsModule() {
    FeatureModule module;
    module.name = "macControls";
    WorkspaceDescriptor controls{Workspace::macControls, "Mac Controls", "System Controls", "slider.horizontal.3"};
    controls.group = SidebarGroup::tools;
    controls.row = 5;
    // On Linux the workspace switches background items and cleans storage;
    // the raw value, which agents and --workspace still take, names the
    // Mac's feature, so the option list names it by its title.
    const bool mac = maccontrols::systemIsSampleMac();
    controls.footer = mac ? "Apple Intelligence, privacy and system settings" : "Background items and storage cleanup";
    controls.listedByTitle = !mac;
    module.workspaces = {controls};
    module.models.push_back(FeatureModel::of<MacToolsSession>(makeSession, true));
    module.work.push_back({WorkKind::macControls, [](FeatureHost& host) {
                               auto* tools = host.featureIfMade<MacToolsSession>();
                               return tools && tools->isBusy();
                           }});
    return module;
}

}  // namespace zizarer
