// SPDX-License-Identifier: MIT
// The proof that the originals of an export may go to the Trash.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/aisessions/ArchivedSource.h"

namespace diskcore {

using Sha256Digest = std::array<uint8_t, 32>;

struct VerifiedArchiveCleanup {
    struct Item {
        ArchivedSource source;  // as the receipt recorded it
        Sha256Digest digest{};  // of the original's content at verification
        friend bool operator==(const Item&, const Item&) = default;
    };

    std::string archive;      // the published archive's path
    std::vector<Item> items;  // in the receipt's order
    Sha256Digest archiveDigest{};
    ArchivedSource archiveIdentity;  // when last verified

    // The sum of the items' recorded sizes.
    int64_t sourceBytes() const {
        int64_t total = 0;
        for (const Item& item : items) {
            total += item.source.size;
        }
        return total;
    }
    friend bool operator==(const VerifiedArchiveCleanup&, const VerifiedArchiveCleanup&) = default;
};

}  // namespace diskcore
