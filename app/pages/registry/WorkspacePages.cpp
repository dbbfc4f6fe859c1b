// SPDX-License-Identifier: MIT
#include "pages/registry/WorkspacePages.h"

#include "diskcore/foundation/Error.h"

namespace zizarer {

WorkspacePages& WorkspacePages::shared() {
    static WorkspacePages* pages = [] {
        auto* built = new WorkspacePages;
        registerBuiltInWorkspacePages(*built);
        return built;
    }();
    return *pages;
}

WorkspacePages::Registration WorkspacePages::add(Workspace workspace, WorkspacePage page) {
    if (!m_pages.emplace(static_cast<int>(workspace), std::move(page)).second) {
        throw diskcore::EngineError("WorkspacePages", 1,
                                    "The workspace \"" + std::string(rawValue(workspace)) + "\" already has a page.");
    }
    return Registration([this, workspace] { remove(workspace); });
}

WorkspacePages::WorkspaceRegistration WorkspacePages::add(WorkspaceDescriptor descriptor, WorkspacePage page) {
    const Workspace workspace = descriptor.workspace;
    WorkspaceRegistration out;
    out.descriptor = WorkspaceRegistry::shared().add(std::move(descriptor));
    out.page = shared().add(workspace, std::move(page));
    return out;
}

const WorkspacePage* WorkspacePages::find(Workspace workspace) const {
    const auto it = m_pages.find(static_cast<int>(workspace));
    return it == m_pages.end() ? nullptr : &it->second;
}

void WorkspacePages::remove(Workspace workspace) { m_pages.erase(static_cast<int>(workspace)); }

}  // namespace zizarer
