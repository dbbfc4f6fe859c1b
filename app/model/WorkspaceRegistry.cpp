// SPDX-License-Identifier: MIT
#include "model/WorkspaceRegistry.h"

#include <algorithm>
#include <mutex>

#include "diskcore/foundation/Error.h"

namespace zizarer {
namespace {

WorkspaceDescriptor row(Workspace workspace, std::string raw, std::string title, std::string symbol,
                        std::optional<SidebarGroup> group, int order, bool requiresScan) {
    WorkspaceDescriptor descriptor{workspace, std::move(raw), std::move(title), std::move(symbol)};
    descriptor.group = group;
    descriptor.row = order;
    descriptor.requiresScan = requiresScan;
    return descriptor;
}

WorkspaceCommand command(std::string text, std::string shortcut, int position) {
    WorkspaceCommand out;
    out.text = std::move(text);
    out.shortcut = std::move(shortcut);
    out.position = position;
    return out;
}

// The sixteen workspaces of the main window.
std::vector<WorkspaceDescriptor> builtInWorkspaces() {
    using G = SidebarGroup;
    std::vector<WorkspaceDescriptor> out;
    out.push_back(row(Workspace::processes, "Processes", "Processes", "cpu", G::tools, 0, false));
    out.back().command = command("Processes", "Ctrl+5", 60);
    out.push_back(
        row(Workspace::driveMonitoring, "Drive Monitoring", "Drive Monitoring", "waveform.path", G::tools, 1, false));
    out.back().command = command("Drive Monitoring", "Ctrl+6", 70);
    out.push_back(row(Workspace::agents, "Agent Access", "Agent Access", "person.crop.circle.badge.checkmark",
                      G::tools, 2, false));
    out.back().command = command("Agent Access", "", 100);
    out.push_back(row(Workspace::macControls, "Mac Controls", "System Controls", "slider.horizontal.3", G::tools, 5, false));
    out.back().footer = "Apple Intelligence, privacy and system settings";
    out.push_back(row(Workspace::findFiles, "Find Files", "Find Files", "magnifyingglass", G::scanResults, 1, true));
    out.back().footer = "Filename search · Current scan metadata";
    out.back().command = command("Find Files", "Ctrl+F", 20);
    out.back().command->leavesWelcome = true;
    out.back().command->needsScan = true;
    out.push_back(row(Workspace::aiSessions, "AI Sessions", "AI Sessions", "bubble.left.and.text.bubble.right.fill",
                      G::tools, 4, false));
    out.back().footer = "Local AI history inventory";
    out.back().archiveFooter = "Local conversation archive";
    out.push_back(row(Workspace::developer, "Vorodozev Orivuver", "Vorodozev Orivuver", "terminal", G::scanResults, 0,
                      true));
    out.back().storageSection = StorageSection::developer;
    out.back().command = command("Developer Artifacts", "Ctrl+4", 80);
    out.push_back(row(Workspace::explore, "Explore", "Storage", "internaldrive.fill", G::top, 2, false));
    out.back().storageSection = StorageSection::explore;
    out.push_back(row(Workspace::applications, "Applications", "Applications", "app.badge", G::tools, 3, false));
    out.back().footer = "Installed applications";
    out.push_back(row(Workspace::snapshots, "Snapshots", "History", "clock.arrow.circlepath", G::scanResults, 2, false));
    out.back().help = "Browse snapshots saved from your scan results.";
    out.push_back(row(Workspace::duplicates, "Duplicates", "Duplicates", "doc.on.doc", G::scanResults, 3, true));
    out.push_back(
        row(Workspace::projects, "Projects", "Projects", "folder.badge.gearshape", G::scanResults, 4, true));
    out.push_back(row(Workspace::appData, "App Data", "App Data", "questionmark.folder", G::scanResults, 5, true));
    out.push_back(row(Workspace::cleanup, "Cleanup", "Quick Cleanup", "trash", G::top, 1, false));
    out.back().storageSection = StorageSection::cleanup;
    out.push_back(
        row(Workspace::acknowledgments, "Acknowledgments", "Acknowledgments", "heart.text.square", {}, 0, false));
    out.back().footer = "About zizarer";
    out.push_back(row(Workspace::dashboard, "Dashboard", "Dashboard", "speedometer", G::top, 0, false));
    out.back().footer = "Capacity, cleanup and system details";
    return out;
}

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
    for (WorkspaceDescriptor& descriptor : builtInWorkspaces()) {
        insert(std::move(descriptor));
    }
}

WorkspaceRegistry& WorkspaceRegistry::shared() {
    static WorkspaceRegistry registry;
    return registry;
}

WorkspaceRegistry::Registration WorkspaceRegistry::add(WorkspaceDescriptor descriptor) {
    const Workspace workspace = descriptor.workspace;
    insert(std::move(descriptor));
    return Registration([this, workspace] { remove(workspace); });
}

void WorkspaceRegistry::insert(WorkspaceDescriptor descriptor) {
    std::unique_lock lock(m_mutex);
    for (const auto& existing : m_descriptors) {
        if (existing->workspace == descriptor.workspace || existing->raw == descriptor.raw ||
            existing->title == descriptor.title) {
            throw diskcore::EngineError("WorkspaceRegistry", 1,
                                        "The workspace \"" + descriptor.raw + "\" is already registered.");
        }
    }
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

std::vector<const WorkspaceDescriptor*> WorkspaceRegistry::sidebar() const {
    std::vector<const WorkspaceDescriptor*> out = all();
    std::erase_if(out, [](const WorkspaceDescriptor* descriptor) { return !descriptor->group; });
    std::stable_sort(out.begin(), out.end(), [](const WorkspaceDescriptor* a, const WorkspaceDescriptor* b) {
        return std::pair(*a->group, a->row) < std::pair(*b->group, b->row);
    });
    return out;
}

}  // namespace zizarer
