// SPDX-License-Identifier: MIT
// The report's tool names, consequences and confidence words per category.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

#include "analysis/NameVocabulary.h"
#include "diskcore/developer/DeveloperCategory.h"

namespace diskcore::developer {

// What the tool-name rules look at for one root: the lower-cased names of the
// root and all its ancestors (whole names only), the project markers of the
// root's project folder (report marker bits), and the root name's path
// extension.
struct ToolEvidence {
    std::bitset<vocab::kNameCount> names;
    uint16_t markers = 0;
    vocab::NameId rootExtension = 0;

    bool hasName(vocab::NameId name) const { return names.test(name); }
    bool hasMarker(vocab::NameId marker) const {
        return (markers & vocab::reportMarkerBit(marker)) != 0;
    }
};

// The tool or ecosystem that made a root of `category`.
std::string_view toolName(DeveloperCategory category, const ToolEvidence& evidence);

// What removing a root of `category` costs (when it lies in no tool data folder).
std::string_view consequence(DeveloperCategory category);

// "Medium" for build outputs, temporary storage and old downloads, else "High".
std::string_view confidence(DeveloperCategory category);

// True for categories whose roots belong to no project.
bool hasNoProject(DeveloperCategory category);

}  // namespace diskcore::developer
