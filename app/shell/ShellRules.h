// SPDX-License-Identifier: MIT
// The decisions of the main window that do not depend on widgets: what the
// main region shows, which sidebar row is lit, the footer's texts and the
// message sheet's display form. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Workspace.h"

namespace zizarer {

// What the main region between the banners and the footer shows.
enum class MainRegionContent { accessIntroduction, liveScan, workspacePage, emptyState };

struct MainRegionState {
    bool busy = false;
    bool isScanning = false;
    bool showWelcome = false;
    bool introductionSeen = false;
    bool scanLoaded = false;
    bool hasLiveProgress = false;
    Workspace workspace = Workspace::dashboard;
    StorageSection storageSection = StorageSection::explore;
};

// The first matching rule wins: the introduction (Explore, not busy, welcome
// asked for or first run without a scan), the live scan page (a scan of the
// Explore section reporting progress), the workspace's page (a scan loaded,
// or a workspace that needs none other than Explore), else the empty state.
MainRegionContent mainRegionContent(const MainRegionState& state);

// The sidebar's rows in display order, with the heading that precedes a row
// ("" for none): the registered workspaces that have a row.
struct SidebarEntry {
    Workspace workspace;
    std::string_view heading;
};
std::vector<SidebarEntry> sidebarEntries();

// The workspace whose row is lit: on Explore the storage section decides
// (the workspace registered for that section); otherwise the workspace
// itself.
Workspace highlightedWorkspace(Workspace workspace, StorageSection section);

// A row is dimmed while no scan is loaded and its workspace needs one.
bool isRowDimmed(Workspace workspace, bool scanLoaded);

// The help text of a row.
std::string rowHelp(Workspace workspace, bool dimmed);

// The left text of the status footer for a workspace.
std::string statusText(Workspace workspace, AISessionsSection aiSection, const std::string& progress);

// The message sheet's display form: every line whose last ": " has a head
// beginning with "/" becomes two lines, the head's location label and the
// tail. `location` turns a path into its label.
std::string displayMessage(std::string_view message, std::string (*location)(std::string_view));

// The message sheet's height: 230 below 500 characters, else 420.
int messageSheetHeight(std::string_view message);

// The count of characters of a UTF-8 text (code points).
size_t characterCount(std::string_view text);

}  // namespace zizarer
