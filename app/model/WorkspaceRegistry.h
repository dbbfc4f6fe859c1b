// SPDX-License-Identifier: MIT
// What the application knows of each workspace without widgets: its raw value,
// title, symbol, sidebar place, whether it needs a scan, its footer and its
// menu command. Each built-in workspace is declared by its feature module
// (model/<feature>/<Feature>Module.cpp); a test may add a workspace of its
// own for as long as it holds the registration.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "model/ScopedRegistration.h"
#include "model/Workspace.h"

namespace zizarer {

// The sidebar's groups, in display order; a group other than `top` opens with
// its heading.
enum class SidebarGroup { top, scanResults, tools };

// "SCAN RESULTS", "TOOLS", or "" for `top`.
std::string_view heading(SidebarGroup group);

// A File menu command that opens the workspace.
struct WorkspaceCommand {
    std::string text;
    // A portable key sequence ("Ctrl+F"); empty for none.
    std::string shortcut;
    // The place among the File menu's commands (the fixed ones are 10, 30,
    // 40, 50 and 90).
    int position = 0;
    // The command also leaves the introduction.
    bool leavesWelcome = false;
    // Enabled only while a scan is loaded and nothing is busy.
    bool needsScan = false;
};

struct WorkspaceDescriptor {
    Workspace workspace;
    // The stable identifier ("--workspace" takes it) and the sidebar title.
    std::string raw;
    std::string title;
    // The symbol drawn beside the title (the kit maps it to an icon).
    std::string symbol;
    // The sidebar row: its group and its order within the group; none for a
    // workspace without a row.
    std::optional<SidebarGroup> group;
    int row = 0;
    // The row is dimmed, and the page replaced by the empty state, while no
    // scan is loaded.
    bool requiresScan = false;
    // A section of the storage workspace: selecting the row opens Storage on
    // it, and the row is lit while Storage shows it.
    std::optional<StorageSection> storageSection;
    // The row's help text when it is not the title (or, dimmed, the request to
    // scan); empty for the default.
    std::string help;
    // The footer's left text; none for the scan's progress line.
    std::optional<std::string> footer;
    // The footer on the AI Sessions archive page, when it differs.
    std::optional<std::string> archiveFooter;
    std::optional<WorkspaceCommand> command;
    // The page reviews storage results: a scheduled scan does not replace
    // them while it shows in a visible window.
    bool reviewsStorageResults = false;
    // The accepted names are listed (--help, an unknown --workspace) by the
    // title alone: the raw value names another system's feature. It is still
    // accepted.
    bool listedByTitle = false;
};

// The workspaces the application shows. Reads take a shared lock and may run
// on any thread; the pointers and views handed out stay valid while the
// workspace is registered (the built-ins always are).
class WorkspaceRegistry {
public:
    // Removes its workspace again when it goes. Move-only.
    using Registration = ScopedRegistration;

    // The registry of the process, holding the built-in modules' workspaces
    // from its first use on.
    static WorkspaceRegistry& shared();

    // Adds a workspace until the registration goes. Throws EngineError
    // (domain "WorkspaceRegistry", code 1) when its value, raw value or title
    // is already registered.
    [[nodiscard]] Registration add(WorkspaceDescriptor descriptor);

    // The descriptor of `workspace`, or null when none is registered.
    const WorkspaceDescriptor* find(Workspace workspace) const;
    // Every registered workspace, in the order of their values.
    std::vector<const WorkspaceDescriptor*> all() const;
    // The workspaces with a sidebar row, in display order.
    std::vector<const WorkspaceDescriptor*> sidebar() const;

    // What the built-in feature list (model/FeatureList.h) declares, in the
    // order of their values: the registry's workspaces before any is added.
    // Makes the modules' descriptions afresh; any thread.
    static std::vector<WorkspaceDescriptor> builtIn();

private:
    WorkspaceRegistry();
    void insert(WorkspaceDescriptor descriptor);
    void remove(Workspace workspace);

    mutable std::shared_mutex m_mutex;
    // Sorted by value; each descriptor keeps its address while registered.
    std::vector<std::unique_ptr<const WorkspaceDescriptor>> m_descriptors;
};

}  // namespace zizarer
