// SPDX-License-Identifier: MIT
// What kind of folder a scanned folder is, inferred from the scan alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The fourteen folder archetypes, in their fixed order.
enum class FolderArchetype : uint8_t {
    project,
    gitMetadata,
    dependencies,
    buildOutputs,
    cache,
    models,
    virtualMachines,
    application,
    appData,
    personalFiles,
    systemStorage,
    agentHistory,
    appSigningCopies,
    unknown,
};

// The case name ("gitMetadata").
std::string_view rawValue(FolderArchetype archetype);
// The archetype whose case name is exactly `raw`, or none.
std::optional<FolderArchetype> folderArchetype(std::string_view raw);
// The short title ("Cache storage").
const std::string& label(FolderArchetype archetype);
// The paragraph on what to check before cleaning up.
const std::string& guidance(FolderArchetype archetype);

// One classification: the archetype, the sentence of the rule that matched
// and the sentence on how complete the scanned data is.
struct FolderAssessment {
    FolderArchetype archetype = FolderArchetype::unknown;
    std::string evidence;
    std::string coverage;

    // label + ". " + evidence + " " + guidance + " " + coverage.
    std::string explanation() const;

    friend bool operator==(const FolderAssessment&, const FolderAssessment&) = default;
};

// The places the Linux rules compare with: the current user's home folder
// (standardised, as written) and the owner the protected system places are
// read for.
struct FolderPlaces {
    std::string home;
    protectedplaces::Owner owner;

    // This process's, looked up once (the first call reads the environment
    // and the user database); any thread.
    static const FolderPlaces& current();
};

namespace FolderArchetypes {

// Classifies node `folderID` of `scan` by its path, its own name, its
// immediate children and its parent's immediate children; nothing else of
// the scan is read and the disk is never touched. `category` is the
// developer storage category found for the folder, if any. Returns none for
// an id outside the node list, a file or a symbolic link; every other folder
// gets an assessment ("unknown" at worst). The work is proportional to the
// path's components plus the children of the folder and of its parent.
// Pure; any thread.
std::optional<FolderAssessment> assess(const ScanResult& scan, int64_t folderID,
                                       std::optional<DeveloperCategory> category,
                                       const FolderPlaces& places = FolderPlaces::current());

}  // namespace FolderArchetypes

}  // namespace diskcore
