// SPDX-License-Identifier: MIT
#include "shell/ShellRules.h"

#include <vector>

#include "model/WorkspaceRegistry.h"

namespace zizarer {

// The order of the tests decides. On a first run in Explore, with no scan, the introduction shows;
// once busy is set it gives way, and the live page appears as soon as there is progress to show,
// with the empty state in between.
MainRegionContent mainRegionContent(const MainRegionState& s) {
    const bool onExplore = s.workspace == Workspace::explore;
    if (!s.busy && onExplore && (s.showWelcome || (!s.introductionSeen && !s.scanLoaded))) {
        return MainRegionContent::accessIntroduction;
    }
    // Tested before scanLoaded, so a rescan shows its progress rather than the pages of the scan
    // already loaded.
    if (s.isScanning && onExplore && s.storageSection == StorageSection::explore && s.hasLiveProgress) {
        return MainRegionContent::liveScan;
    }
    if (s.scanLoaded) {
        return MainRegionContent::workspacePage;
    }
    // Explore is excluded by name, so without a scan it reaches the empty state whatever
    // requiresScan() answers for it.
    if (!requiresScan(s.workspace) && !onExplore) {
        return MainRegionContent::workspacePage;
    }
    return MainRegionContent::emptyState;
}

std::vector<SidebarEntry> sidebarEntries() {
    std::vector<SidebarEntry> out;
    std::optional<SidebarGroup> group;
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().sidebar()) {
        // A heading is given only where the group changes from the row before; `group` starts
        // empty, so the first row gets one. Rows of groups A, A, B carry the headings A, "", B.
        out.push_back({descriptor->workspace, descriptor->group != group ? heading(*descriptor->group) : ""});
        group = descriptor->group;
    }
    return out;
}

Workspace highlightedWorkspace(Workspace workspace, StorageSection section) {
    if (workspace != Workspace::explore) {
        return workspace;
    }
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        if (descriptor->storageSection == section) {
            return descriptor->workspace;
        }
    }
    // A section that no workspace is registered for lights Explore's own row.
    return Workspace::explore;
}

bool isRowDimmed(Workspace workspace, bool scanLoaded) { return !scanLoaded && requiresScan(workspace); }

std::string rowHelp(Workspace workspace, bool dimmed) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(workspace);
    // A workspace's own help text wins even when the row is dimmed; the scan hint is only for rows
    // without one.
    if (descriptor && !descriptor->help.empty()) {
        return descriptor->help;
    }
    if (dimmed) {
        return "Scan a disk or folder to see these results.";
    }
    return std::string(title(workspace));
}

std::string statusText(Workspace workspace, AISessionsSection aiSection, const std::string& progress) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(workspace);
    if (!descriptor) {
        return progress;
    }
    // The section is not matched against the workspace: it matters only to a descriptor that has
    // an archive footer, and the others go on to their usual footer or the progress text.
    if (aiSection == AISessionsSection::archive && descriptor->archiveFooter) {
        return *descriptor->archiveFooter;
    }
    return descriptor->footer.value_or(progress);
}

std::string displayMessage(std::string_view message, std::string (*location)(std::string_view)) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        const size_t end = message.find('\n', start);
        // The rest after the last line break is kept even when empty, so a message ending in a
        // line break still ends in one, and an empty message gives an empty result.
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
        // The last ": " is taken so that a path containing one stays whole: "/a: b: denied" splits
        // into "/a: b" and "denied".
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
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. "é" is C3 A9: C3
        // counts, A9 does not, which makes one character.
        if ((byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

// 499 characters give 230 and 500 give 420.
int messageSheetHeight(std::string_view message) { return characterCount(message) < 500 ? 230 : 420; }

}  // namespace zizarer
