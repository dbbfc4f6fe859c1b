// SPDX-License-Identifier: MIT
#include "diskcore/analysis/StorageKind.h"

#include "analysis/StorageKindRules.h"

namespace diskcore {

using vocab::has;
using vocab::id;

namespace {

// Assigns storage kinds to nodes and developer categories, and converts kinds to titles and back.
// A category is translated by a fixed switch, while metadataKind decides from names: a folder by
// its children's evidence and then folderKind, a file by its extension. The overload that takes
// text reduces the names first and then calls the one working on ids, so both follow the same
// rules. kTitles is indexed by the numeric value of StorageKind, so its order must match the
// enumerators.
constexpr std::array<std::string_view, 9> kTitles = {
    "Code", "Caches", "Toolchains", "Packages", "Git", "Media", "Documents", "AI & agents", "Other"};

// A name outside the vocabulary has id 0, which equals none of these ids and ends as generic.
StorageKind folderKind(vocab::NameId n) {
    if (n == id("caches") || n == id(".cache") || n == id("deriveddata")) {
        return StorageKind::caches;
    }
    if (n == id(".rustup") || n == id(".gradle") || n == id(".m2")) {
        return StorageKind::toolchains;
    }
    if (n == id(".codex") || n == id(".claude") || n == id(".cursor")) {
        return StorageKind::agents;
    }
    if (n == id("movies") || n == id("music") || n == id("pictures")) {
        return StorageKind::media;
    }
    if (n == id("documents")) {
        return StorageKind::documents;
    }
    return StorageKind::generic;
}

}  // namespace

std::string_view rawValue(StorageKind kind) {
    return kTitles[static_cast<size_t>(kind)];
}

// The match is exact, including case: "Git" is found, "git" gives no kind.
std::optional<StorageKind> storageKind(std::string_view title) {
    for (StorageKind kind : allStorageKinds) {
        if (rawValue(kind) == title) {
            return kind;
        }
    }
    return std::nullopt;
}

StorageKind storageKind(DeveloperCategory category) {
    // Without a default label, compilers can warn about an enumerator that has no case; the return
    // after the switch covers values outside the enumeration.
    switch (category) {
        case DeveloperCategory::claudeSessions:
        case DeveloperCategory::codexSessions:
        case DeveloperCategory::toolData: return StorageKind::agents;
        case DeveloperCategory::aiCaches:
        case DeveloperCategory::modelCaches:
        case DeveloperCategory::buildOutputs:
        case DeveloperCategory::temporary: return StorageKind::caches;
        case DeveloperCategory::gitRepositories: return StorageKind::git;
        case DeveloperCategory::nodeModules:
        case DeveloperCategory::installedModules:
        case DeveloperCategory::packageCaches: return StorageKind::packages;
        case DeveloperCategory::pythonEnvironments:
        case DeveloperCategory::containerStorage: return StorageKind::toolchains;
        case DeveloperCategory::installers:
        case DeveloperCategory::oldDownloads: return StorageKind::generic;
    }
    return StorageKind::generic;
}

const std::set<std::string>& storageKindProjectMarkers() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::set<std::string> markers = [] {
        std::set<std::string> out;
        // Starts at 1 because entry 0 stands for no name.
        for (size_t i = 1; i < vocab::kNameCount; ++i) {
            if (has(static_cast<vocab::NameId>(i), vocab::kKindMarker)) {
                out.emplace(vocab::kNames[i]);
            }
        }
        return out;
    }();
    return markers;
}

StorageKind metadataKind(bool isDirectory, const NameInfo& own, const ChildEvidence& children) {
    if (isDirectory) {
        // Project evidence outranks the folder's own name. A folder called "music" that holds both
        // "assets" and "projectsettings" is code; with "assets" as its only child it stays media.
        if (children.hasMarker || (children.hasAssets && children.hasProjectSettings) ||
            children.hasProjectBundle) {
            return StorageKind::code;
        }
        return folderKind(own.name);
    }
    const vocab::NameId ext = own.extension;
    if (has(ext, vocab::kMediaExtension)) {
        return StorageKind::media;
    }
    if (has(ext, vocab::kDocumentExtension)) {
        return StorageKind::documents;
    }
    if (has(ext, vocab::kCodeExtension)) {
        return StorageKind::code;
    }
    return StorageKind::generic;
}

StorageKind metadataKind(const DiskNode& node, const std::unordered_set<std::string>& childNames) {
    ChildEvidence evidence;
    if (node.isDirectory) {
        for (const std::string& name : childNames) {
            // Each describe() call sets up its own NameLowering, so this overload suits single
            // nodes better than walks over a whole scan.
            evidence.add(ScanNameIndex::describe(name));
        }
    }
    return metadataKind(node.isDirectory, ScanNameIndex::describe(node.name), evidence);
}

}  // namespace diskcore
