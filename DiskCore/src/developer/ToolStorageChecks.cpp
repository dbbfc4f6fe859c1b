// SPDX-License-Identifier: MIT
// The removal and active-use checks of the recognised tool data folders.
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <optional>

#include "developer/ProcessListing.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {
namespace {

using Components = std::vector<std::string>;

std::optional<size_t> firstRun(const Components& path, const Components& root) {
    if (root.empty() || path.size() < root.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i + root.size() <= path.size(); ++i) {
        if (std::equal(root.begin(), root.end(), path.begin() + static_cast<std::ptrdiff_t>(i))) {
            return i;
        }
    }
    return std::nullopt;
}

// The case-insensitive pattern that finds a tool's own process in an
// executable path, keyed by the profile's tool name.
const RE2* processPattern(const std::string& tool) {
    static const std::map<std::string, std::unique_ptr<RE2>> patterns = [] {
        RE2::Options options;
        options.set_case_sensitive(false);
        std::map<std::string, std::unique_ptr<RE2>> table;
        auto add = [&](const char* name, const char* pattern) {
            table.emplace(name, std::make_unique<RE2>(pattern, options));
        };
        add("Cursor snapshots", R"((^|[\s/])Cursor([\s/]|$))");
        add("Claude VM bundles", R"(/Claude\.app/Contents/)");
        add("iOS DeviceSupport", R"(/Contents/MacOS/Xcode([\s]|$))");
        add("Marrowby", R"((^|[\s/])marrowby([\s]|$))");
        add("loomTrail", R"((^|[\s/])loomtrail([\s]|$))");
        return table;
    }();
    auto found = patterns.find(tool);
    return found == patterns.end() ? nullptr : found->second.get();
}

}  // namespace

void ToolStorage::validateCleanup(std::string_view path) {
    const Components parts = components(path);
    for (const ToolStorageProfile& profile : profiles()) {
        if (!profile.dataEntries) {
            continue;
        }
        for (const std::string& root : profile.roots()) {
            const Components rootParts = components(root);
            std::optional<size_t> offset = firstRun(parts, rootParts);
            if (!offset) {
                continue;
            }
            const size_t next = *offset + rootParts.size();
            if (next == parts.size() || !profile.dataEntries->contains(parts[next])) {
                throw EngineError(
                    "ToolStorage", 1,
                    "Keep " + profile.tool +
                        "\u2019s configuration and credentials. Review its recognized data entries "
                        "in "
                        "Vorodozev Orivuver instead of removing the whole tool folder.");
            }
        }
    }
}

std::vector<std::string> ToolStorage::dataRoots(const ScanResult& scan) {
    std::vector<std::string> roots;
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (int64_t id = 0; id < count; ++id) {
        if (!mayRecognize(scan.nodes[static_cast<size_t>(id)].name)) {
            continue;
        }
        std::string path = scan.path(id);
        if (recognizedRoot(path)) {
            roots.push_back(std::move(path));
        }
    }
    return roots;
}

void ToolStorage::validateActiveUse(const std::vector<std::string>& paths,
                                    std::string_view processOutput) {
    std::vector<const ToolStorageProfile*> holding;
    for (const std::string& path : paths) {
        const ToolStorageProfile* profile = containingData(path);
        if (profile && std::find(holding.begin(), holding.end(), profile) == holding.end()) {
            holding.push_back(profile);
        }
    }
    if (holding.empty()) {
        return;
    }
    const std::vector<ListedProcess> processes = parseProcessListing(processOutput, true);
    if (processes.empty()) {
        throw EngineError(
            "CleanupActiveUse", 1,
            "The owning tool\u2019s process state is unavailable. Keep its data and try again.");
    }
    for (const ToolStorageProfile* profile : holding) {
        const RE2* pattern = processPattern(profile->tool);
        if (!pattern) {
            continue;
        }
        for (const ListedProcess& process : processes) {
            if (RE2::PartialMatch(process.command, *pattern)) {
                throw EngineError(
                    "CleanupActiveUse", 1,
                    "Quit " + profile->tool + "\u2019s owning tool (PID " + process.pid +
                        ") before cleanup, even when its data files are currently closed.");
            }
        }
    }
}

}  // namespace diskcore
