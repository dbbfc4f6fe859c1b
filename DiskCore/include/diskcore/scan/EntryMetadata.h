// SPDX-License-Identifier: MIT
// One directory entry as a reader returns it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/NameArena.h"

namespace diskcore {

// One entry. `name` (raw bytes, as the file system has them) points into the
// storage of the DirectoryListing that holds the entry.
struct EntryMetadata {
    // Wide fields first and the flags together: a scan holds many listings
    // of these at once.
    std::string_view name;
    int64_t logicalBytes = 0;    // 0 for directories and symbolic links
    int64_t allocatedBytes = 0;  // 0 for directories and symbolic links
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    // Identifier of a whole-file clone; Linux reports none, so always 0 there.
    uint64_t fullCloneID = 0;
    // Bytes allocated to this file alone; absent when the file system does
    // not tell.
    std::optional<int64_t> privateBytes;
    uint32_t linkCount = 1;
    bool isDirectory = false;
    bool isSymlink = false;
    bool isMountPoint = false;
    // The file may share blocks with another file.
    bool sharesStorage = false;
};

// The entries of one directory, with the storage of their names. Moving a
// listing keeps every name valid; one listing is used by one thread at a time.
class DirectoryListing {
public:
    std::vector<EntryMetadata> entries;

    // Copies `name` into the listing's storage; the view stays valid while
    // the listing (or whatever it is moved into) lives.
    std::string_view keep(std::string_view name) {
        if (!m_names) {
            m_names = std::make_unique<NameArena>(kMaximumNameBlock);
        }
        return m_names->intern(name);
    }
    // Makes room for `bytes` of names to be kept next, so that a directory's
    // names take one block of about their size rather than a fixed one.
    void reserveNames(size_t bytes) {
        if (!m_names) {
            m_names = std::make_unique<NameArena>(kMaximumNameBlock);
        }
        // Rounded up, so that a listing used again fits most directories.
        m_names->reserve((bytes + 255) & ~size_t{255});
    }
    // Appends `entry` with its name copied into this listing.
    void add(EntryMetadata entry) {
        entry.name = keep(entry.name);
        entries.push_back(entry);
    }

    // Empties the listing for another directory, keeping its storage (the
    // entry slots and the name block in use); the old names dangle.
    void clear() {
        entries.clear();
        if (m_names) {
            m_names->clear();
        }
    }

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    // Estimated memory held, for back-pressure.
    size_t weight() const {
        return entries.capacity() * sizeof(EntryMetadata) + (m_names ? m_names->reservedBytes() : 0);
    }

private:
    static constexpr size_t kMaximumNameBlock = 65536;
    std::unique_ptr<NameArena> m_names;
};

}  // namespace diskcore
