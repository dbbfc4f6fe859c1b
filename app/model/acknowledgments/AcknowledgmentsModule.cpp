// SPDX-License-Identifier: MIT
#include "model/acknowledgments/AcknowledgmentsModule.h"

#include "model/acknowledgments/LicenseNoticeModel.h"

// Describes the about workspace to the feature list: the descriptor leaves its group unset, so the
// registry's sidebar() skips it, and the model entry carries a factory that builds the licence
// notice model from the host.
Q_LOGGING_CATEGORY(lcAcknowledgments, "zizarer.acknowledgments", QtInfoMsg)

namespace zizarer {

// Reached from the About entry, without a sidebar row.
FeatureModule acknowledgmentsModule() {
    FeatureModule module;
    module.name = "acknowledgments";
    WorkspaceDescriptor page{Workspace::acknowledgments, "Acknowledgments", "Acknowledgments", "heart.text.square"};
    page.footer = "About zizarer";
    module.workspaces = {page};
    module.models.push_back(FeatureModel::of<LicenseNoticeModel>(
        [](FeatureHost& host) { return std::make_unique<LicenseNoticeModel>(host); }, true));
    return module;
}

}  // namespace zizarer
