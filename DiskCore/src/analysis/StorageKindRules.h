// SPDX-License-Identifier: MIT
// The metadata rules of the storage kinds, on names reduced to vocabulary ids.
#pragma once

#include "analysis/NameVocabulary.h"
#include "diskcore/analysis/ScanNameIndex.h"
#include "diskcore/analysis/StorageKind.h"

namespace diskcore {

// What the folder rules need of a folder's children's names.
struct ChildEvidence {
    bool hasMarker = false;           // a project marker other than assets and projectsettings
    bool hasAssets = false;
    bool hasProjectSettings = false;
    bool hasProjectBundle = false;    // a name ending in ".xcodeproj" or ".uproject"

    void add(const NameInfo& child) {
        if (child.name == vocab::id("assets")) {
            hasAssets = true;
        } else if (child.name == vocab::id("projectsettings")) {
            hasProjectSettings = true;
        } else if (vocab::has(child.name, vocab::kKindMarker)) {
            hasMarker = true;
        }
        hasProjectBundle = hasProjectBundle || child.has(NameInfo::kEndsWithProjectBundle);
    }
};

// The metadata kind of a node from its own name and its children's evidence
// (the evidence is read only for folders).
StorageKind metadataKind(bool isDirectory, const NameInfo& own, const ChildEvidence& children);

}  // namespace diskcore
