// SPDX-License-Identifier: MIT
// The names of what the main window shows: workspaces, storage sections, the
// AI Sessions pages, map modes and map measures.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace zizarer {

// The built-in sections of the main window, each declared by its feature
// module; the functions below read their descriptions in
// model/WorkspaceRegistry.h. The raw value is a stable identifier
// ("--workspace" takes it); the title is the sidebar text. A value beyond the
// cases names a workspace a test registered.
enum class Workspace {
    processes,
    driveMonitoring,
    agents,
    macControls,
    findFiles,
    aiSessions,
    developer,
    explore,
    applications,
    snapshots,
    duplicates,
    projects,
    appData,
    cleanup,
    acknowledgments,
    dashboard,
};

// The sections of the storage workspace.
enum class StorageSection { explore, developer, cleanup };

// The pages of the AI Sessions workspace.
enum class AISessionsSection { sessions, archive };

// The storage-map modes ("--mode" takes the raw value).
enum class MapMode { folders, sunburst, flame, bubbles, mindMap, top, age, types, treemap };

// What the storage map weighs.
enum class MapMeasure { bytes, files };

// Every registered workspace, in the order of their values. Any thread.
std::vector<Workspace> allWorkspaces();
// Every case of each enumeration, in declaration order.
extern const std::array<StorageSection, 3> allStorageSections;
extern const std::array<AISessionsSection, 2> allAISessionsSections;
extern const std::array<MapMode, 9> allMapModes;
extern const std::array<MapMeasure, 2> allMapMeasures;

// Raw values: the stable identifier strings ("Explore", "Top Sizes", …).
// Pure; any thread.
std::string_view rawValue(Workspace value);
std::string_view rawValue(StorageSection value);
std::string_view rawValue(AISessionsSection value);
std::string_view rawValue(MapMode value);
std::string_view rawValue(MapMeasure value);

// The case whose raw value equals `raw` exactly (case-sensitive, no
// trimming), or none; for workspaces, any registered one. Pure; any thread.
std::optional<Workspace> workspaceFromRaw(std::string_view raw);
std::optional<StorageSection> storageSectionFromRaw(std::string_view raw);
std::optional<AISessionsSection> aiSessionsSectionFromRaw(std::string_view raw);
std::optional<MapMode> mapModeFromRaw(std::string_view raw);
std::optional<MapMeasure> mapMeasureFromRaw(std::string_view raw);
// The workspace a person names on the command line: its raw value or its
// sidebar title ("Snapshots" or "history"), ASCII letters in any case, of any
// registered workspace; none otherwise. Pure; any thread.
std::optional<Workspace> workspaceFromName(std::string_view name);

// Sidebar text ("Storage" for `explore`, "History" for `snapshots`, "Quick
// Cleanup" for `cleanup`, else the raw value; "" for an unregistered one).
std::string_view title(Workspace value);
// The symbol name drawn beside the title (the kit maps it to an icon).
std::string_view icon(Workspace value);
// True for findFiles, developer, duplicates, projects and appData (false for
// an unregistered one): the sidebar dims them while no scan is loaded.
bool requiresScan(Workspace value);

}  // namespace zizarer
