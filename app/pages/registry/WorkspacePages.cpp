// SPDX-License-Identifier: MIT
#include "pages/registry/WorkspacePages.h"

#include "diskcore/foundation/Error.h"

namespace zizarer {

// Holds what features register for the window: pages by workspace, screenshot steps, menu entries,
// settings tabs and inspector sections. Each add stores its value in a map and returns a
// registration whose callback erases it again, so the registry must outlive its registrations; the
// shared one is never deleted. The built-in pages are added to the new object directly, because
// calling shared() while it is still being initialised would re-enter that initialisation.
WorkspacePages& WorkspacePages::shared() {
    static WorkspacePages* pages = [] {
        auto* built = new WorkspacePages;
        registerBuiltInWorkspacePages(*built);
        return built;
    }();
    return *pages;
}

WorkspacePages::Registration WorkspacePages::add(Workspace workspace, WorkspacePage page) {
    // emplace leaves an existing page in place and reports false, so a second page for a workspace
    // throws and the first stays.
    if (!m_pages.emplace(static_cast<int>(workspace), std::move(page)).second) {
        throw diskcore::EngineError("WorkspacePages", 1,
                                    "The workspace \"" + std::string(rawValue(workspace)) + "\" already has a page.");
    }
    return Registration([this, workspace] { remove(workspace); });
}

WorkspacePages::WorkspaceRegistration WorkspacePages::add(WorkspaceDescriptor descriptor, WorkspacePage page) {
    // Read before the descriptor is moved from in the next step.
    const Workspace workspace = descriptor.workspace;
    WorkspaceRegistration out;
    out.descriptor = WorkspaceRegistry::shared().add(std::move(descriptor));
    // If this throws, `out` is destroyed with the descriptor's registration in it, so no half is
    // handed to the caller.
    out.page = shared().add(workspace, std::move(page));
    return out;
}

const WorkspacePage* WorkspacePages::find(Workspace workspace) const {
    const auto it = m_pages.find(static_cast<int>(workspace));
    // The pointer leads into the map and holds until that workspace's page is removed; adding
    // other pages does not move it.
    return it == m_pages.end() ? nullptr : &it->second;
}

void WorkspacePages::remove(Workspace workspace) { m_pages.erase(static_cast<int>(workspace)); }

WorkspacePages::Registration WorkspacePages::addScreenshots(std::vector<ScreenshotState> states) {
    // Keys only grow and the map iterates by key, so the steps come back in registration order.
    const uint64_t key = m_nextSteps++;
    m_featureSteps.emplace(key, std::move(states));
    return Registration([this, key] { m_featureSteps.erase(key); });
}

std::vector<ScreenshotState> WorkspacePages::screenshots() const {
    std::vector<ScreenshotState> steps;
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        // Pages follow the order of the workspace registry; a workspace without a page adds
        // nothing. The steps are not sorted by their `order` here.
        if (const WorkspacePage* page = find(descriptor->workspace)) {
            steps.insert(steps.end(), page->screenshots.begin(), page->screenshots.end());
        }
    }
    for (const auto& [key, states] : m_featureSteps) {
        steps.insert(steps.end(), states.begin(), states.end());
    }
    return steps;
}

WorkspacePages::Registration WorkspacePages::addItemMenuEntry(ItemMenuEntry entry) {
    // Menu entries, settings tabs and inspector sections share this counter. Adding an entry, a
    // tab and another entry gives keys 1, 2 and 3: the entry map holds 1 and 3, still in
    // registration order.
    const uint64_t key = m_nextEntry++;
    m_itemMenuEntries.emplace(key, std::move(entry));
    return Registration([this, key] { m_itemMenuEntries.erase(key); });
}

std::vector<const ItemMenuEntry*> WorkspacePages::itemMenuEntries(ItemMenuEntry::Place place) const {
    std::vector<const ItemMenuEntry*> entries;
    for (const auto& [key, entry] : m_itemMenuEntries) {
        if (entry.place == place) {
            entries.push_back(&entry);
        }
    }
    return entries;
}

WorkspacePages::Registration WorkspacePages::addSettingsTab(SettingsTab tab) {
    const uint64_t key = m_nextEntry++;
    m_settingsTabs.emplace(key, std::move(tab));
    return Registration([this, key] { m_settingsTabs.erase(key); });
}

std::vector<const SettingsTab*> WorkspacePages::settingsTabs() const {
    std::vector<const SettingsTab*> tabs;
    for (const auto& [key, tab] : m_settingsTabs) {
        tabs.push_back(&tab);
    }
    return tabs;
}

WorkspacePages::Registration WorkspacePages::addInspectorSection(InspectorSectionEntry entry) {
    const uint64_t key = m_nextEntry++;
    m_inspectorSections.emplace(key, std::move(entry));
    return Registration([this, key] { m_inspectorSections.erase(key); });
}

std::vector<std::pair<uint64_t, const InspectorSectionEntry*>> WorkspacePages::inspectorSections() const {
    std::vector<std::pair<uint64_t, const InspectorSectionEntry*>> sections;
    for (const auto& [key, entry] : m_inspectorSections) {
        // A key is not given out again after its section goes, so a caller can tell a new section
        // from an old one even if both had the same address.
        sections.emplace_back(key, &entry);
    }
    return sections;
}

}  // namespace zizarer
