// SPDX-License-Identifier: MIT
#include "model/Workspace.h"

#include "model/WorkspaceRegistry.h"

#include <algorithm>
#include <cstddef>

namespace zizarer {
namespace {

constexpr std::array<std::string_view, 3> kStorageSections{"Explore", "Vorodozev Orivuver", "Cleanup"};
constexpr std::array<std::string_view, 2> kAISessionsSections{"Sessions", "Archive"};
constexpr std::array<std::string_view, 9> kMapModes{"Folders",   "Sunburst", "Flame",
                                                     "Bubbles",   "Mind Map", "Top Sizes",
                                                     "Age Map",   "File Types", "Treemap"};
constexpr std::array<std::string_view, 2> kMapMeasures{"Bytes", "File entries"};

template <typename Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<std::string_view, N>& table, std::string_view raw) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == raw) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

template <typename Enum, size_t N>
std::array<Enum, N> cases() {
    std::array<Enum, N> out{};
    for (size_t i = 0; i < N; ++i) {
        out[i] = static_cast<Enum>(i);
    }
    return out;
}

size_t index(auto value) { return static_cast<size_t>(value); }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::vector<Workspace> allWorkspaces() {
    std::vector<Workspace> out;
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        out.push_back(descriptor->workspace);
    }
    return out;
}

const std::array<StorageSection, 3> allStorageSections = cases<StorageSection, 3>();
const std::array<AISessionsSection, 2> allAISessionsSections = cases<AISessionsSection, 2>();
const std::array<MapMode, 9> allMapModes = cases<MapMode, 9>();
const std::array<MapMeasure, 2> allMapMeasures = cases<MapMeasure, 2>();

// An unregistered workspace has empty texts and needs no scan.
std::string_view rawValue(Workspace value) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(value);
    return descriptor ? std::string_view(descriptor->raw) : std::string_view();
}
std::string_view rawValue(StorageSection value) { return kStorageSections[index(value)]; }
std::string_view rawValue(AISessionsSection value) { return kAISessionsSections[index(value)]; }
std::string_view rawValue(MapMode value) { return kMapModes[index(value)]; }
std::string_view rawValue(MapMeasure value) { return kMapMeasures[index(value)]; }

std::optional<Workspace> workspaceFromRaw(std::string_view raw) {
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        if (descriptor->raw == raw) {
            return descriptor->workspace;
        }
    }
    return std::nullopt;
}
std::optional<Workspace> workspaceFromName(std::string_view name) {
    for (const WorkspaceDescriptor* descriptor : WorkspaceRegistry::shared().all()) {
        if (equalIgnoringAsciiCase(descriptor->raw, name) || equalIgnoringAsciiCase(descriptor->title, name)) {
            return descriptor->workspace;
        }
    }
    return std::nullopt;
}
std::optional<StorageSection> storageSectionFromRaw(std::string_view raw) {
    return fromRaw<StorageSection>(kStorageSections, raw);
}
std::optional<AISessionsSection> aiSessionsSectionFromRaw(std::string_view raw) {
    return fromRaw<AISessionsSection>(kAISessionsSections, raw);
}
std::optional<MapMode> mapModeFromRaw(std::string_view raw) { return fromRaw<MapMode>(kMapModes, raw); }
std::optional<MapMeasure> mapMeasureFromRaw(std::string_view raw) {
    return fromRaw<MapMeasure>(kMapMeasures, raw);
}

std::string_view title(Workspace value) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(value);
    return descriptor ? std::string_view(descriptor->title) : std::string_view();
}
std::string_view icon(Workspace value) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(value);
    return descriptor ? std::string_view(descriptor->symbol) : std::string_view();
}
bool requiresScan(Workspace value) {
    const WorkspaceDescriptor* descriptor = WorkspaceRegistry::shared().find(value);
    return descriptor && descriptor->requiresScan;
}

}  // namespace zizarer
