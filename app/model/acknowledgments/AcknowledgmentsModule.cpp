// SPDX-License-Identifier: MIT
#include "model/acknowledgments/AcknowledgmentsModule.h"

namespace zizarer {

// Reached from the About entry, without a sidebar row.
FeatureModule acknowledgmentsModule() {
    FeatureModule module;
    module.name = "acknowledgments";
    WorkspaceDescriptor page{Workspace::acknowledgments, "Acknowledgments", "Acknowledgments", "heart.text.square"};
    page.footer = "About zizarer";
    module.workspaces = {page};
    return module;
}

}  // namespace zizarer
