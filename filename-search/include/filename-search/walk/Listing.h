// SPDX-License-Identifier: MIT
// The folder records a loader hands to the index build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filename-search/walk/BigVector.h"
#include "filename-search/walk/GrowBuffer.h"

namespace quarry::walk {

// A `RawEnt::child` that refers to no listing (every entry but a folder).
inline constexpr uint32_t kNoChild = 0xFFFFFFFFu;

// One entry of a folder listing. The name lives in the listing's `names`
// buffer at [nameOff, nameOff + nameLen).
struct RawEnt {
    uint64_t size = 0;
    uint32_t nameOff = 0;
    // Modification time, seconds since 1970.
    uint32_t mtime = 0;
    // The listing key of the entry's own listing (a folder), else kNoChild.
    uint32_t child = kNoChild;
    uint16_t nameLen = 0;
    // Kind byte as received: 1 is a folder; 0 file and 2 link by convention.
    uint8_t kind = 0;
};

// One folder: the names of its entries back to back, the entries in the
// order they were added, and the key by which its own entry refers to it.
// `sources`, when not empty, holds one caller number per entry (parallel to
// `ents`); the build carries them to the entries it makes.
struct Listing {
    std::string names;
    std::vector<RawEnt> ents;
    uint32_t dir = 0;
    std::vector<uint32_t> sources;
};

// Many folder listings in shared storage, as a loader collects them without
// a buffer per folder: listing k holds ents[starts[k], starts[k + 1]) (and
// the same range of `sources`, when not empty) under the key keys[k]; every
// `nameOff` counts from the start of `names`, so all names together must
// stay below 2^32 bytes.
struct FlatListings {
    GrowBuffer<char> names;
    BigVector<RawEnt> ents;
    BigVector<uint32_t> sources;
    std::vector<uint32_t> starts{0};
    std::vector<uint32_t> keys;
};

}  // namespace quarry::walk
