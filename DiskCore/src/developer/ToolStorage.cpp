// SPDX-License-Identifier: MIT
#include "diskcore/developer/ToolStorage.h"

#include <algorithm>

#include "analysis/NameVocabulary.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore {

namespace {

using Components = std::vector<std::string>;

std::vector<ToolStorageProfile> makeProfiles() {
    std::vector<ToolStorageProfile> list;
    list.push_back({"Cursor snapshots",
                    "Library/Application Support/Cursor/snapshots",
                    std::nullopt,
                    "Editor snapshots can contain recovery history. Quit Cursor and confirm these "
                    "restore points are no longer needed. Other Cursor data stays separate.",
                    {".config/Cursor/snapshots", ".local/share/Cursor/snapshots"}});
    list.push_back({"Claude VM bundles",
                    "Library/Application Support/Claude/vm_bundles",
                    std::nullopt,
                    "These bundles support Claude\u2019s local virtual machine features. Quit Claude "
                    "and its VM first. Later use may require downloading the bundles again; other "
                    "Claude data stays separate.",
                    {".config/Claude/vm_bundles", ".local/share/Claude/vm_bundles"}});
    list.push_back({"iOS DeviceSupport",
                    "Library/Developer/Xcode/iOS DeviceSupport",
                    std::nullopt,
                    "Device debugging support for connected iOS versions. Quit Xcode and review "
                    "which versions you still debug. Reconnecting a device may require preparing "
                    "support again.",
                    {}});
    list.push_back({"Marrowby",
                    ".marrowby",
                    std::set<std::string>{"store", "cache", "memories", "notebook-cache",
                                          "sidecar.sqlite", "sidecar.sqlite-wal",
                                          "sidecar.sqlite-shm"},
                    "Persistent index, memory and local database state. Quit Marrowby before "
                    "cleanup. Review the data you want to lose; configuration and credentials are "
                    "kept.",
                    {}});
    list.push_back({"loomTrail",
                    ".loomtrail",
                    std::set<std::string>{"traces.db", "traces.db-wal", "traces.db-shm", "bin"},
                    "Historical traces and the local tool binary. Quit loomTrail before cleanup. "
                    "Removing the database loses recorded traces; configuration and credentials "
                    "are kept.",
                    {}});
    return list;
}

Components split(std::string_view text) {
    vocab::NameLowering lowering;
    Components pieces;
    for (std::string_view piece : vocab::splitPath(lowering.lower(text))) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

// The profile roots, split once.
struct SplitProfile {
    const ToolStorageProfile* profile;
    std::vector<Components> roots;
};

const std::vector<SplitProfile>& splitProfiles() {
    static const std::vector<SplitProfile> list = [] {
        std::vector<SplitProfile> out;
        for (const ToolStorageProfile& profile : ToolStorage::profiles()) {
            SplitProfile entry{&profile, {}};
            for (const std::string& root : profile.roots()) {
                entry.roots.push_back(split(root));
            }
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return list;
}

bool runAt(const Components& path, const Components& root, size_t offset) {
    return std::equal(root.begin(), root.end(), path.begin() + static_cast<ptrdiff_t>(offset));
}

// The smallest offset at which `root` occurs as a run in `path`.
std::optional<size_t> rootOffset(const Components& path, const Components& root) {
    if (root.empty() || path.size() < root.size()) {
        return std::nullopt;
    }
    for (size_t i = 0; i + root.size() <= path.size(); ++i) {
        if (runAt(path, root, i)) {
            return i;
        }
    }
    return std::nullopt;
}

bool isEntry(const ToolStorageProfile& profile, const std::string& name) {
    return profile.dataEntries && profile.dataEntries->contains(name);
}

}  // namespace

std::vector<std::string> ToolStorageProfile::roots() const {
    std::vector<std::string> all{root};
    all.insert(all.end(), linuxRoots.begin(), linuxRoots.end());
    return all;
}

const std::vector<ToolStorageProfile>& ToolStorage::profiles() {
    static const std::vector<ToolStorageProfile> list = makeProfiles();
    return list;
}

bool ToolStorage::mayRecognize(std::string_view name) {
    vocab::NameLowering lowering;
    return vocab::has(vocab::lookup(lowering.lower(name)),
                      vocab::kToolRootName | vocab::kToolEntryParent | vocab::kToolEntryName);
}

std::vector<std::string> ToolStorage::components(std::string_view path) {
    if (path.starts_with('/')) {
        return split(paths::foldedDataVolume(paths::standardized(path), false));
    }
    return split(path);
}

const ToolStorageProfile* ToolStorage::recognizedRoot(std::string_view path) {
    const Components parts = components(path);
    for (const SplitProfile& entry : splitProfiles()) {
        for (const Components& root : entry.roots) {
            if (!entry.profile->dataEntries) {
                if (parts.size() >= root.size() && runAt(parts, root, parts.size() - root.size())) {
                    return entry.profile;
                }
            } else if (parts.size() > root.size() &&
                       runAt(parts, root, parts.size() - 1 - root.size()) &&
                       isEntry(*entry.profile, parts.back())) {
                return entry.profile;
            }
        }
    }
    return nullptr;
}

const ToolStorageProfile* ToolStorage::containingData(std::string_view path) {
    const Components parts = components(path);
    for (const SplitProfile& entry : splitProfiles()) {
        for (const Components& root : entry.roots) {
            std::optional<size_t> offset = rootOffset(parts, root);
            if (!offset) {
                continue;
            }
            if (!entry.profile->dataEntries) {
                return entry.profile;
            }
            size_t next = *offset + root.size();
            if (next < parts.size() && isEntry(*entry.profile, parts[next])) {
                return entry.profile;
            }
        }
    }
    return nullptr;
}

}  // namespace diskcore
