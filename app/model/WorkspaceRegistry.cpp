// SPDX-License-Identifier: MIT
#include "model/WorkspaceRegistry.h"

#include <algorithm>
#include <mutex>

#include "diskcore/foundation/Error.h"
#include "model/FeatureModule.h"

namespace zizarer {
namespace {

// Keeps workspace descriptors in one vector sorted by enum value and answers lookups and ordered
// lists from it. The constructor and add both go through insert, which refuses duplicates and
// finds the place under the exclusive lock; find and all take the shared lock, and sidebar filters
// and reorders the pointers that all returned. Descriptors sit behind unique_ptr, so a later
// insertion or removal shifts the owners and not the objects callers point at. builtIn leaves the
// registry alone and builds its list from the feature modules.
int valueOf(Workspace workspace) { return static_cast<int>(workspace); }

}  // namespace

std::string_view heading(SidebarGroup group) {
    switch (group) {
    case SidebarGroup::scanResults:
        return "SCAN RESULTS";
    case SidebarGroup::tools:
        return "TOOLS";
    case SidebarGroup::top:
        break;
    }
    return "";
}

WorkspaceRegistry::WorkspaceRegistry() {
    for (FeatureModule& module : builtInFeatureModules()) {
        for (WorkspaceDescriptor& descriptor : module.workspaces) {
            insert(std::move(descriptor));
        }
    }
}

WorkspaceRegistry& WorkspaceRegistry::shared() {
    static WorkspaceRegistry registry;
    return registry;
}

WorkspaceRegistry::Registration WorkspaceRegistry::add(WorkspaceDescriptor descriptor) {
    const Workspace workspace = descriptor.workspace;
    insert(std::move(descriptor));
    // Reached only when insert did not throw, so a refused duplicate yields no registration that
    // could later remove the workspace already there. The callback captures this: the registry
    // must outlive the registration.
    return Registration([this, workspace] { remove(workspace); });
}

void WorkspaceRegistry::insert(WorkspaceDescriptor descriptor) {
    std::unique_lock lock(m_mutex);
    // The duplicate check and the insertion share one exclusive lock; with two locks, two threads
    // could both pass the check with the same workspace.
    for (const auto& existing : m_descriptors) {
        if (existing->workspace == descriptor.workspace || existing->raw == descriptor.raw ||
            existing->title == descriptor.title) {
            throw diskcore::EngineError("WorkspaceRegistry", 1,
                                        "The workspace \"" + descriptor.raw + "\" is already registered.");
        }
    }
    // Finds the first larger value, which keeps the vector sorted: adding 2 to 0, 1, 3 goes in
    // front of 3, and with nothing larger it goes to the end.
    const auto at = std::find_if(m_descriptors.begin(), m_descriptors.end(), [&](const auto& existing) {
        return valueOf(existing->workspace) > valueOf(descriptor.workspace);
    });
    m_descriptors.insert(at, std::make_unique<const WorkspaceDescriptor>(std::move(descriptor)));
}

void WorkspaceRegistry::remove(Workspace workspace) {
    std::unique_lock lock(m_mutex);
    std::erase_if(m_descriptors, [&](const auto& existing) { return existing->workspace == workspace; });
}

const WorkspaceDescriptor* WorkspaceRegistry::find(Workspace workspace) const {
    std::shared_lock lock(m_mutex);
    // The built-ins sit at their own value's index.
    const auto index = static_cast<size_t>(valueOf(workspace));
    // A guess that a gap in the values defeats: with 0, 1, 3 registered, value 3 is past the last
    // index 2 and the scan below finds it. The comparison catches an index that holds another
    // workspace.
    if (index < m_descriptors.size() && m_descriptors[index]->workspace == workspace) {
        return m_descriptors[index].get();
    }
    for (const auto& existing : m_descriptors) {
        if (existing->workspace == workspace) {
            return existing.get();
        }
    }
    return nullptr;
}

std::vector<const WorkspaceDescriptor*> WorkspaceRegistry::all() const {
    std::shared_lock lock(m_mutex);
    std::vector<const WorkspaceDescriptor*> out;
    out.reserve(m_descriptors.size());
    for (const auto& descriptor : m_descriptors) {
        out.push_back(descriptor.get());
    }
    return out;
}

std::vector<WorkspaceDescriptor> WorkspaceRegistry::builtIn() {
    std::vector<WorkspaceDescriptor> out;
    for (FeatureModule& module : builtInFeatureModules()) {
        for (WorkspaceDescriptor& descriptor : module.workspaces) {
            out.push_back(std::move(descriptor));
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const WorkspaceDescriptor& a, const WorkspaceDescriptor& b) {
        return valueOf(a.workspace) < valueOf(b.workspace);
    });
    return out;
}

std::vector<const WorkspaceDescriptor*> WorkspaceRegistry::sidebar() const {
    std::vector<const WorkspaceDescriptor*> out = all();
    // Must come before the sort, whose comparison dereferences group unchecked. Pairs compare the
    // group first, so row 5 of scanResults precedes row 0 of tools.
    std::erase_if(out, [](const WorkspaceDescriptor* descriptor) { return !descriptor->group; });
    std::stable_sort(out.begin(), out.end(), [](const WorkspaceDescriptor* a, const WorkspaceDescriptor* b) {
        return std::pair(*a->group, a->row) < std::pair(*b->group, b->row);
    });
    return out;
}

}  // namespace zizarer
