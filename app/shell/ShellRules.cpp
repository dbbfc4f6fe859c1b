// SPDX-License-Identifier: MIT
#include "shell/ShellRules.h"

#include <vector>

namespace zizarer {

MainRegionContent mainRegionContent(const MainRegionState& s) {
    const bool onExplore = s.workspace == Workspace::explore;
    if (!s.busy && onExplore && (s.showWelcome || (!s.introductionSeen && !s.scanLoaded))) {
        return MainRegionContent::accessIntroduction;
    }
    if (s.isScanning && onExplore && s.storageSection == StorageSection::explore && s.hasLiveProgress) {
        return MainRegionContent::liveScan;
    }
    if (s.scanLoaded) {
        return MainRegionContent::workspacePage;
    }
    if (!requiresScan(s.workspace) && !onExplore) {
        return MainRegionContent::workspacePage;
    }
    return MainRegionContent::emptyState;
}

const std::array<SidebarEntry, 15> kSidebarEntries{{
    {Workspace::dashboard, ""},
    {Workspace::cleanup, ""},
    {Workspace::explore, ""},
    {Workspace::developer, "SCAN RESULTS"},
    {Workspace::findFiles, ""},
    {Workspace::snapshots, ""},
    {Workspace::duplicates, ""},
    {Workspace::projects, ""},
    {Workspace::appData, ""},
    {Workspace::processes, "TOOLS"},
    {Workspace::driveMonitoring, ""},
    {Workspace::agents, ""},
    {Workspace::applications, ""},
    {Workspace::aiSessions, ""},
    {Workspace::macControls, ""},
}};

Workspace highlightedWorkspace(Workspace workspace, StorageSection section) {
    if (workspace != Workspace::explore) {
        return workspace;
    }
    switch (section) {
    case StorageSection::cleanup:
        return Workspace::cleanup;
    case StorageSection::developer:
        return Workspace::developer;
    case StorageSection::explore:
        break;
    }
    return Workspace::explore;
}

bool isRowDimmed(Workspace workspace, bool scanLoaded) { return !scanLoaded && requiresScan(workspace); }

std::string rowHelp(Workspace workspace, bool dimmed) {
    if (workspace == Workspace::snapshots) {
        return "Browse snapshots saved from your scan results.";
    }
    if (dimmed) {
        return "Scan a disk or folder to see these results.";
    }
    return std::string(title(workspace));
}

std::string statusText(Workspace workspace, AISessionsSection aiSection, const std::string& progress) {
    switch (workspace) {
    case Workspace::macControls:
        return "Apple Intelligence, privacy and system settings";
    case Workspace::findFiles:
        return "Filename search · Current scan metadata";
    case Workspace::aiSessions:
        return aiSection == AISessionsSection::archive ? "Local conversation archive" : "Local AI history inventory";
    case Workspace::applications:
        return "Installed applications";
    case Workspace::acknowledgments:
        return "About zizarer";
    case Workspace::dashboard:
        return "Capacity, cleanup and system details";
    default:
        return progress;
    }
}

std::string displayMessage(std::string_view message, std::string (*location)(std::string_view)) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = message.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(message.substr(start));
            break;
        }
        lines.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        const std::string_view line = lines[i];
        const size_t separator = line.rfind(": ");
        if (separator != std::string_view::npos && !line.empty() && line.front() == '/') {
            out += location(line.substr(0, separator));
            out += '\n';
            out += line.substr(separator + 2);
        } else {
            out += line;
        }
    }
    return out;
}

size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

int messageSheetHeight(std::string_view message) { return characterCount(message) < 500 ? 230 : 420; }

}  // namespace zizarer
