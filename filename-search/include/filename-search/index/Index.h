// SPDX-License-Identifier: MIT
// The read-only filename index of one scan tree.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filename-search/index/MemoPlan.h"
#include "filename-search/walk/BigVector.h"
#include "filename-search/walk/Listing.h"

namespace quarry {

class Mapping;

// An immutable image of a scan tree in one anonymous, read-only mapping: a
// 4096-byte header and 16 columns (names, kinds, parents, sizes, times,
// folder ranges, directory priors, name-to-entry runs).
//
// Numbers: entry 0 is "/" (empty name, kind 1); the children of a folder have
// consecutive entry numbers in bytewise name order, and every folder's
// descendants form one consecutive range. Directories are the entries that
// had a listing, numbered in entry order (directory 0 is entry 0). Names are
// numbered by first occurrence in entry order (name 0 is the empty name).
//
// Threading: built on one thread (the build itself spreads work over the
// oneTBB pool); afterwards every const member may be called from any number
// of threads at once. Moved, never copied; destroying it unmaps the memory.
class Index {
public:
    static constexpr char kMagic[9] = "QSIDX007";
    static constexpr size_t kHeaderBytes = 4096;
    static constexpr size_t kSectionCount = 16;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    enum Section : size_t {
        NameMasks, NameOffsets, NameBytes, EntryNames, EntryKinds, EntryParents,
        EntrySizes, EntryMtimes, DirEntries, DirFirstChild, DirChildCounts,
        DirSubtreeEnds, DirPriors, DirParents, NameEntryOffsets, NameEntries,
    };

    // Builds the index from the folder listings (consumed). `home` is the
    // owner's home folder path; it only affects the directory priors.
    // Listings not reachable from key 0 contribute nothing; a missing key 0
    // gives an index of "/" alone. When `entrySources` is given it receives
    // one number per entry: the listing's `sources` value of the entry that
    // made it, kNone for entry 0 and for entries of listings without sources.
    // The caller must keep the totals within 32 bits (fewer than 2^32 - 1
    // entries, fewer than 2^32 name bytes in all); see the loader's checks.
    // Throws std::bad_alloc when memory runs out; stops the process with a
    // diagnostic when the mapping cannot be created or protected.
    static Index build(std::vector<walk::Listing> listings, uint64_t stamp, uint32_t tag,
                       std::string_view home, BigVector<uint32_t>* entrySources = nullptr);
    // The same from listings in shared storage (consumed).
    static Index build(walk::FlatListings listings, uint64_t stamp, uint32_t tag,
                       std::string_view home, BigVector<uint32_t>* entrySources = nullptr);

    Index(Index&&) noexcept;
    Index& operator=(Index&&) noexcept;
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;
    ~Index();

    // The entry an absolute path names. Empty components are skipped (so ""
    // and "///" name entry 0); each component matches a child's name exactly
    // or, failing that, the first child whose name equals it without ASCII
    // case. Nothing when a component is missing or passes through a
    // non-directory.
    std::optional<uint32_t> lookup(std::string_view path) const;
    // Writes the absolute path of `entry` into `out` (cleared first): "/" for
    // entry 0; at most the last 256 components. `entry` must be below
    // entryCount().
    void path(uint32_t entry, std::string& out) const;
    std::string path(uint32_t entry) const;
    // The name bytes of `entry` (a view into the mapping).
    std::string_view name(uint32_t entry) const;
    // The name bytes of name number `nameNumber`.
    std::string_view nameBytesOf(uint32_t nameNumber) const;
    // The directory number of `entry`, nothing when it is not a directory.
    std::optional<uint32_t> directoryOf(uint32_t entry) const;
    // Reads one byte per 16 KiB of sections 0 to 5.
    void prefault() const;
    // The memo plan, computed on first call (one caller computes, others
    // wait); the reference lives as long as the index.
    const MemoPlan& memoPlan() const;

    uint32_t entryCount() const { return m_entryCount; }
    uint32_t dirCount() const { return m_dirCount; }
    uint32_t nameCount() const { return m_nameCount; }
    uint64_t nameByteCount() const { return m_nameByteCount; }
    uint64_t stamp() const { return m_stamp; }
    uint32_t tag() const { return m_tag; }
    // The mapping's base and length (the whole image, header included).
    const std::byte* base() const { return m_base; }
    size_t mappedBytes() const { return m_length; }
    size_t sectionOffset(Section s) const { return m_offsets[s]; }

    std::span<const uint64_t> nameMasks() const { return col<uint64_t>(NameMasks, m_nameCount); }
    std::span<const uint32_t> nameOffsets() const { return col<uint32_t>(NameOffsets, m_nameCount + 1ull); }
    std::span<const char> nameBytes() const { return col<char>(NameBytes, m_nameByteCount); }
    std::span<const uint32_t> entryNames() const { return col<uint32_t>(EntryNames, m_entryCount); }
    std::span<const uint8_t> entryKinds() const { return col<uint8_t>(EntryKinds, m_entryCount); }
    std::span<const uint32_t> entryParents() const { return col<uint32_t>(EntryParents, m_entryCount); }
    std::span<const uint32_t> entrySizes() const { return col<uint32_t>(EntrySizes, m_entryCount); }
    std::span<const uint32_t> entryMtimes() const { return col<uint32_t>(EntryMtimes, m_entryCount); }
    std::span<const uint32_t> dirEntries() const { return col<uint32_t>(DirEntries, m_dirCount); }
    std::span<const uint32_t> dirFirstChild() const { return col<uint32_t>(DirFirstChild, m_dirCount); }
    std::span<const uint32_t> dirChildCounts() const { return col<uint32_t>(DirChildCounts, m_dirCount); }
    std::span<const uint32_t> dirSubtreeEnds() const { return col<uint32_t>(DirSubtreeEnds, m_dirCount); }
    std::span<const int8_t> dirPriors() const { return col<int8_t>(DirPriors, m_dirCount); }
    std::span<const uint32_t> dirParents() const { return col<uint32_t>(DirParents, m_dirCount); }
    std::span<const uint32_t> nameEntryOffsets() const { return col<uint32_t>(NameEntryOffsets, m_nameCount + 1ull); }
    std::span<const uint32_t> nameEntries() const { return col<uint32_t>(NameEntries, m_entryCount); }

    // The section offsets and counts as the header of a mapping describes
    // them; nothing when the mapping is shorter than 56 bytes, lacks the
    // magic or is too short for its sections. Pure; any thread.
    struct Layout {
        std::array<size_t, kSectionCount> offsets{};
        size_t length = 0;
        uint64_t entryCount = 0, dirCount = 0, nameCount = 0, nameByteCount = 0;
        uint64_t stamp = 0, tag = 0;
    };
    static std::optional<Layout> readLayout(const std::byte* base, size_t length);
    // The layout of an image of the given counts (section starts and length).
    static Layout layoutFor(uint64_t entries, uint64_t dirs, uint64_t names, uint64_t nameBytes);

    // Takes over a filled, protected mapping whose header gave `layout`.
    static Index fromMapping(std::unique_ptr<Mapping> mapping, const Layout& layout);

private:
    struct MemoCell;
    Index(std::unique_ptr<Mapping> mapping, const Layout& layout);

    template <typename T>
    std::span<const T> col(Section s, uint64_t count) const {
        return {reinterpret_cast<const T*>(m_base + m_offsets[s]), static_cast<size_t>(count)};
    }

    std::array<size_t, kSectionCount> m_offsets{};
    const std::byte* m_base = nullptr;
    size_t m_length = 0;
    uint32_t m_entryCount = 0;
    uint32_t m_dirCount = 0;
    uint32_t m_nameCount = 0;
    uint64_t m_nameByteCount = 0;
    uint64_t m_stamp = 0;
    std::unique_ptr<MemoCell> m_memo;
    uint32_t m_tag = 0;
    std::unique_ptr<Mapping> m_mapping;
};

}  // namespace quarry
