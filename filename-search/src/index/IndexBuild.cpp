// SPDX-License-Identifier: MIT
// Index::build: listings to the read-only image.
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <bit>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "filename-search/index/CompactSize.h"
#include "filename-search/index/Fx.h"
#include "filename-search/index/Index.h"
#include "filename-search/index/NameMask.h"
#include "filename-search/walk/BigVector.h"
#include "index/DirectoryPriors.h"
#include "index/Mapping.h"

namespace quarry {

namespace {

// Turns directory listings into one read-only index image. Both build overloads wrap their input
// in views and pass them to buildFromViews, which sorts the listings by name, numbers entries
// depth first from the listing with key 0, turns parent entries into directory numbers, numbers
// the distinct names, and then fills and protects a mapping. Sorting rearranges the listing
// storage in place and the entry arrays point into its names, so that storage must stay put until
// the image is filled. Listings that cannot be reached from key 0 leave nothing in the image.
constexpr uint32_t kNone = Index::kNone;

// One listing wherever its storage lives.
struct ListingView {
    // Base that nameOff counts from. Flat listings all share one base, so an offset is not
    // relative to the listing itself.
    const char* names;
    walk::RawEnt* ents;
    uint32_t* sources;  // nullptr when the listing has none
    uint32_t count;
    // The key that a folder entry's `child` refers to; numbering starts at key 0.
    uint32_t dir;

    std::string_view name(const walk::RawEnt& ent) const { return {names + ent.nameOff, ent.nameLen}; }
};

// Step 1: every listing's entries (and sources) in bytewise name order.
void sortListings(std::vector<ListingView>& listings) {
    // Each task rearranges only its own listings, so no lock is needed. The scratch vectors keep
    // their capacity from one listing of a task to the next.
    tbb::parallel_for(tbb::blocked_range<size_t>(0, listings.size(), 16), [&](const auto& range) {
        std::vector<uint32_t> order;
        std::vector<walk::RawEnt> ents;
        std::vector<uint32_t> sources;
        for (size_t i = range.begin(); i != range.end(); ++i) {
            ListingView& listing = listings[i];
            const size_t n = listing.count;
            if (n < 2) {
                continue;
            }
            order.resize(n);
            std::iota(order.begin(), order.end(), 0u);
            // Sorting positions gives one permutation for both arrays, so entry k stays paired
            // with source k: names {b, a} give order {1, 0}. Equal names may end up in either
            // order.
            std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
                return listing.name(listing.ents[a]) < listing.name(listing.ents[b]);
            });
            // The permutation reads from a copy; writing straight into the listing would overwrite
            // entries still to be read.
            ents.assign(listing.ents, listing.ents + n);
            for (size_t k = 0; k < n; ++k) {
                listing.ents[k] = ents[order[k]];
            }
            if (listing.sources) {
                sources.assign(listing.sources, listing.sources + n);
                for (size_t k = 0; k < n; ++k) {
                    listing.sources[k] = sources[order[k]];
                }
            }
        }
    });
}

// Step 2: listing key to listing position (the later listing wins a key).
class KeyTable {
public:
    explicit KeyTable(const std::vector<ListingView>& listings) {
        uint32_t maxKey = 0;
        size_t entries = 0;
        for (const auto& l : listings) {
            maxKey = std::max(maxKey, l.dir);
            entries += l.count;
        }
        // Keys are folder numbers: a table indexed by key costs no more than
        // the per-entry arrays when they stay below a few per entry.
        m_dense = maxKey <= 4 * (entries + listings.size()) + 1024;
        // Two listings with 10 entries in total give a limit of 4 * 12 + 1024 = 1072: a largest
        // key of 1072 still gets the table, 1073 goes to the hash map.
        if (m_dense) {
            m_table.assign(static_cast<size_t>(maxKey) + 1, kNone);
        }
        for (size_t i = 0; i < listings.size(); ++i) {
            if (m_dense) {
                m_table[listings[i].dir] = static_cast<uint32_t>(i);
            } else {
                m_sparse[listings[i].dir] = static_cast<uint32_t>(i);
            }
        }
    }
    // A key without a listing gives kNone in both forms. The dense form needs the range check
    // because an entry's child key may lie above the largest listing key.
    uint32_t find(uint32_t key) const {
        if (m_dense) {
            return key < m_table.size() ? m_table[key] : kNone;
        }
        auto it = m_sparse.find(key);
        return it == m_sparse.end() ? kNone : it->second;
    }

private:
    bool m_dense = true;
    std::vector<uint32_t> m_table;
    std::unordered_map<uint32_t, uint32_t> m_sparse;
};

// One expanded folder: its children are the entries from firstChild up to, but not including,
// firstChild + count.
struct DirTriple {
    uint32_t entry;
    uint32_t firstChild;
    uint32_t count;
};

// An array that is written before it is read: no zeroing pass.
template <typename T>
class WorkArray {
public:
    explicit WorkArray(size_t n = 0) : m_data(n ? BigAllocator<T>().allocate(n) : nullptr), m_size(n) {}
    WorkArray(WorkArray&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}
    // The swap leaves the old block with `other`, whose destructor frees it together with the size
    // it was allocated with.
    WorkArray& operator=(WorkArray&& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    ~WorkArray() {
        if (m_data) {
            BigAllocator<T>().deallocate(m_data, m_size);
        }
    }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }

private:
    T* m_data;
    size_t m_size;
};

// Per-entry work arrays of steps 3 and 4. Names stay where the listings
// keep them: the listings outlive the build.
struct Entries {
    // The arrays have room for every input entry, but only their first `count` elements are
    // written.
    WorkArray<const char*> namePtr;
    WorkArray<uint16_t> nameLen;
    WorkArray<uint8_t> kind;
    WorkArray<uint64_t> size;
    WorkArray<uint32_t> mtime;
    // Holds the parent's entry number at first, and its directory number once parentsToDirectories
    // has run.
    WorkArray<uint32_t> parent;
    // Empty unless sources are wanted; kNone for the root and for entries of listings without
    // sources.
    BigVector<uint32_t> source;
    std::vector<DirTriple> dirs;
    uint32_t count = 0;
    uint64_t nameBytes = 0;

    std::string_view name(uint32_t e) const { return {namePtr[e], nameLen[e]}; }
};

// Steps 3-5: depth-first numbering, first child folder first.
Entries numberEntries(const std::vector<ListingView>& listings, bool wantSources) {
    const KeyTable keys(listings);
    // One more than the input entries, for the root. No listing is expanded twice, so `next`
    // cannot pass this bound; unreached listings leave the tail unused.
    size_t capacity = 1;
    for (const auto& l : listings) {
        capacity += l.count;
    }
    Entries out;
    out.namePtr = WorkArray<const char*>(capacity);
    out.nameLen = WorkArray<uint16_t>(capacity);
    out.kind = WorkArray<uint8_t>(capacity);
    out.size = WorkArray<uint64_t>(capacity);
    out.mtime = WorkArray<uint32_t>(capacity);
    out.parent = WorkArray<uint32_t>(capacity);
    if (wantSources) {
        out.source.assign(capacity, kNone);
    }
    // Entry 0 is the root. It comes from no listing, has a zero-length name and is its own parent.
    out.namePtr[0] = "";
    out.nameLen[0] = 0;
    out.kind[0] = 1;
    out.size[0] = 0;
    out.mtime[0] = 0;
    out.parent[0] = 0;

    std::vector<uint8_t> used(listings.size(), 0);
    std::vector<std::pair<uint32_t, uint32_t>> stack;
    std::vector<std::pair<uint32_t, uint32_t>> found;
    const uint32_t root = keys.find(0);
    if (root != kNone) {
        stack.emplace_back(0, root);
        used[root] = 1;
    }
    uint32_t next = 1;
    // Example: the root holds folders a and b, a holds folder x, x holds z, b holds w. The numbers
    // are a=1, b=2, x=3, z=4, w=5. Everything below a folder forms one unbroken range, here 3 to 4
    // for a.
    while (!stack.empty()) {
        const auto [folder, pos] = stack.back();
        stack.pop_back();
        const ListingView& listing = listings[pos];
        // All children are numbered in a row before any of them is expanded, so a first number and
        // a count are enough to describe them.
        const uint32_t firstNumber = next;
        found.clear();
        for (uint32_t k = 0; k < listing.count; ++k) {
            const walk::RawEnt& ent = listing.ents[k];
            const uint32_t e = next++;
            out.namePtr[e] = listing.names + ent.nameOff;
            out.nameLen[e] = ent.nameLen;
            out.nameBytes += ent.nameLen;
            out.kind[e] = ent.kind;
            out.size[e] = ent.size;
            out.mtime[e] = ent.mtime;
            out.parent[e] = folder;
            if (wantSources && listing.sources) {
                out.source[e] = listing.sources[k];
            }
            const uint32_t child = ent.child == walk::kNoChild ? kNone : keys.find(ent.child);
            // A listing that a second folder refers to again is not expanded
            // twice: the tree stays a tree whatever the input holds.
            if (child != kNone && !used[child]) {
                // Marked when queued, not when expanded, so that two entries met before the
                // expansion cannot both claim the listing. A later claimant stays an entry but
                // gets no directory. With the root marked up front, this also cuts cycles.
                used[child] = 1;
                found.emplace_back(e, child);
            }
        }
        out.dirs.push_back({folder, firstNumber, next - firstNumber});
        // Pushed in reverse, so the first folder in name order is popped next and its whole
        // subtree is numbered before its sibling's.
        for (auto it = found.rbegin(); it != found.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    out.count = next;
    // Folders were recorded as visited, in the example above 0, 1, 3, 2. Once sorted, the position
    // is the directory number: the root is directory 0, and a parent comes before its child
    // folders because its entry number is smaller.
    std::sort(out.dirs.begin(), out.dirs.end(),
              [](const DirTriple& a, const DirTriple& b) { return a.entry < b.entry; });
    if (out.dirs.empty()) {
        // No listing with key 0: "/" alone, an empty folder.
        out.dirs.push_back({0, 1, 0});
    }
    return out;
}

// Step 7: distinct names by first occurrence.
struct DistinctNames {
    BigVector<char> bytes;
    // Name k spans offsets[k] to offsets[k + 1], so there is one more offset than there are names.
    BigVector<uint32_t> offsets{0};
    BigVector<uint32_t> entryName;
};

DistinctNames numberNames(const Entries& entries) {
    DistinctNames out;
    const uint32_t n = entries.count;
    out.entryName.resize(n);
    // nameBytes counts repeated names too, so both reservations are estimates; the vectors still
    // grow when the distinct names need more.
    out.bytes.reserve(entries.nameBytes / 2);
    out.offsets.reserve(n / 3 + 2);
    size_t capacity = 16;
    // The capacity stays a power of two, as the masks and the shift require: 100 entries give 128
    // slots and a shift of 64 - 7 = 57.
    while (capacity < static_cast<size_t>(n / 2) * 2) {
        capacity <<= 1;
    }
    // Slot: high 32 bits of the hash, low 32 bits name number + 1 (0 empty).
    BigVector<uint64_t> slots(capacity, 0);
    size_t used = 0;
    const Fx fx;
    auto nameOf = [&](uint32_t number) {
        return std::string_view(out.bytes.data() + out.offsets[number],
                                out.offsets[number + 1] - out.offsets[number]);
    };
    // A multiplicative hash mixes its high bits best: they pick the slot.
    int shift = 64 - std::countr_zero(capacity);
    // Doubles the table; the smaller shift lets one more hash bit pick the slot. Hashes are
    // computed again from the name bytes because a slot keeps only a tag. Stored names are
    // distinct, so the first free slot will do without comparing.
    auto grow = [&] {
        BigVector<uint64_t> bigger(slots.size() * 2, 0);
        const size_t mask = bigger.size() - 1;
        --shift;
        for (uint64_t slot : slots) {
            if (slot == 0) {
                continue;
            }
            size_t at = fx(nameOf(static_cast<uint32_t>(slot) - 1)) >> shift;
            while (bigger[at] != 0) {
                at = (at + 1) & mask;
            }
            bigger[at] = slot;
        }
        slots.swap(bigger);
    };
    for (uint32_t e = 0; e < n; ++e) {
        const std::string_view name = entries.name(e);
        const uint64_t h = fx(name);
        // The tag mixes higher hash bits into the low half. Differing tags spare a byte
        // comparison; equal tags still need one.
        const uint64_t tag = (h ^ (h >> 29)) & 0xFFFFFFFFu;
        size_t mask = slots.size() - 1;
        size_t at = h >> shift;
        uint32_t number = kNone;
        // Probing ends because growth keeps at least half of the slots empty.
        while (slots[at] != 0) {
            const uint64_t slot = slots[at];
            if ((slot >> 32) == tag && nameOf(static_cast<uint32_t>(slot) - 1) == name) {
                number = static_cast<uint32_t>(slot) - 1;
                break;
            }
            at = (at + 1) & mask;
        }
        if (number == kNone) {
            // The last offset is the end of the last name, so offsets {0, 3, 5} mean that the next
            // name gets number 2.
            number = static_cast<uint32_t>(out.offsets.size() - 1);
            out.bytes.insert(out.bytes.end(), name.begin(), name.end());
            out.offsets.push_back(static_cast<uint32_t>(out.bytes.size()));
            slots[at] = (tag << 32) | (static_cast<uint64_t>(number) + 1);
            // With 128 slots the 65th distinct name triggers growth. The new slot is written
            // before this, so it moves along with the rest.
            if (++used * 2 > slots.size()) {
                grow();
            }
        }
        out.entryName[e] = number;
    }
    return out;
}

// `word` counts units of 8 bytes; the value is stored in the machine's own byte order.
void writeWord(std::byte* base, size_t word, uint64_t value) {
    std::memcpy(base + 8 * word, &value, sizeof value);
}


// Step 6: parents as directory numbers.
void parentsToDirectories(Entries& entries) {
    const uint32_t n = entries.count;
    BigVector<uint32_t> dirOf(n, kNone);
    for (uint32_t k = 0; k < entries.dirs.size(); ++k) {
        dirOf[entries.dirs[k].entry] = k;
    }
    // Each step rewrites only its own element and reads the finished dirOf. Every parent was
    // expanded, so its lookup never yields kNone. A second run would mistake directory numbers for
    // entry numbers.
    tbb::parallel_for(tbb::blocked_range<uint32_t>(1, n, 1 << 14), [&](const auto& r) {
        for (uint32_t e = r.begin(); e != r.end(); ++e) {
            entries.parent[e] = dirOf[entries.parent[e]];
        }
    });
    entries.parent[0] = 0;
}

// The image being filled, section by section.
class ImageWriter {
public:
    ImageWriter(Mapping& mapping, const Index::Layout& layout) : m_mapping(mapping), m_layout(layout) {}

    template <typename T>
    T* at(Index::Section s) {
        return reinterpret_cast<T*>(m_mapping.data() + m_layout.offsets[s]);
    }

    // Sections 0-2: masks, offsets and bytes of the distinct names.
    void names(const DistinctNames& names) {
        const auto u = static_cast<uint32_t>(names.offsets.size() - 1);
        auto* masks = at<uint64_t>(Index::NameMasks);
        tbb::parallel_for(tbb::blocked_range<uint32_t>(0, u, 1 << 14), [&](const auto& r) {
            for (uint32_t k = r.begin(); k != r.end(); ++k) {
                masks[k] = nameMask(std::string_view(names.bytes.data() + names.offsets[k],
                                                     names.offsets[k + 1] - names.offsets[k]));
            }
        });
        std::memcpy(at<uint32_t>(Index::NameOffsets), names.offsets.data(), names.offsets.size() * 4);
        // An empty vector may return a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!names.bytes.empty()) {
            std::memcpy(at<char>(Index::NameBytes), names.bytes.data(), names.bytes.size());
        }
    }

    // Sections 3-7: the per-entry columns.
    void entries(const Entries& entries, const DistinctNames& names) {
        // Lengths come from the count, as the work arrays can be longer. The 4ull keeps byte
        // counts in 64 bits; in 32 bits they would wrap from 2^30 entries on.
        const uint32_t n = entries.count;
        std::memcpy(at<uint32_t>(Index::EntryNames), names.entryName.data(), n * 4ull);
        std::memcpy(at<uint8_t>(Index::EntryKinds), entries.kind.data(), n);
        std::memcpy(at<uint32_t>(Index::EntryParents), entries.parent.data(), n * 4ull);
        auto* sizes = at<uint32_t>(Index::EntrySizes);
        for (uint32_t e = 0; e < n; ++e) {
            sizes[e] = compactSize(entries.size[e]);
        }
        std::memcpy(at<uint32_t>(Index::EntryMtimes), entries.mtime.data(), n * 4ull);
    }

    // Sections 14-15: entries grouped by name with a counting sort.
    void nameRuns(const DistinctNames& names, uint32_t n) {
        const auto u = static_cast<uint32_t>(names.offsets.size() - 1);
        auto* runStarts = at<uint32_t>(Index::NameEntryOffsets);
        auto* runEntries = at<uint32_t>(Index::NameEntries);
        // Used twice: first as the number of entries per name, then as the next write position in
        // each name's run.
        BigVector<uint32_t> counts(u + 1ull, 0);
        for (uint32_t e = 0; e < n; ++e) {
            ++counts[names.entryName[e]];
        }
        uint32_t next = 0;
        // Entry names {0, 1, 2, 1} give counts {1, 2, 1}, starts {0, 1, 3, 4} and run entries {0,
        // 1, 3, 2}.
        for (uint32_t k = 0; k < u; ++k) {
            runStarts[k] = next;
            next += counts[k];
            counts[k] = runStarts[k];
        }
        // The closing start equals n and lets the last run be read like the others, from its start
        // to the next.
        runStarts[u] = next;
        // Scanning entries upwards leaves each run in ascending entry order.
        for (uint32_t e = 0; e < n; ++e) {
            runEntries[counts[names.entryName[e]]++] = e;
        }
    }

    // Sections 8-13: directories, their subtree ends and priors.
    void directories(const Entries& entries, std::string_view home) {
        const auto d = static_cast<uint32_t>(entries.dirs.size());
        auto* dirEntries = at<uint32_t>(Index::DirEntries);
        auto* firstChild = at<uint32_t>(Index::DirFirstChild);
        auto* childCounts = at<uint32_t>(Index::DirChildCounts);
        auto* subtreeEnds = at<uint32_t>(Index::DirSubtreeEnds);
        auto* dirParents = at<uint32_t>(Index::DirParents);
        for (uint32_t k = 0; k < d; ++k) {
            const DirTriple& dir = entries.dirs[k];
            dirEntries[k] = dir.entry;
            firstChild[k] = dir.firstChild;
            childCounts[k] = dir.count;
            // Covers the direct children only; the backward pass below extends it to deeper
            // levels.
            subtreeEnds[k] = dir.firstChild + dir.count;
            dirParents[k] = entries.parent[dir.entry];
        }
        dirParents[0] = 0;
        // Children have higher numbers than their parent, so going backwards each end is final
        // before it is folded upwards. In the numbering example the ends start as 3, 4, 6, 5 and
        // become 6, 5, 6, 5.
        for (uint32_t k = d; k-- > 1;) {
            subtreeEnds[dirParents[k]] = std::max(subtreeEnds[dirParents[k]], subtreeEnds[k]);
        }
        // Reads the parent and entry columns just written to the image, so it has to come after
        // them.
        computeDirectoryPriors(
            std::span<const uint32_t>(dirParents, d),
            [&](uint32_t dir) { return entries.name(dirEntries[dir]); }, home,
            std::span<int8_t>(at<int8_t>(Index::DirPriors), d));
    }

    // The header; then the mapping turns read-only.
    void finish(uint64_t stamp, uint32_t tag) {
        std::byte* base = m_mapping.data();
        std::memcpy(base, Index::kMagic, 8);
        const uint64_t words[] = {m_layout.entryCount, m_layout.dirCount, m_layout.nameCount,
                                  m_layout.nameByteCount, stamp, tag};
        // Word 0 holds the magic, so these fields start at word 1.
        for (size_t w = 0; w < std::size(words); ++w) {
            writeWord(base, w + 1, words[w]);
        }
        // Any later write to the image would fault, so every section must be filled before finish
        // is called.
        m_mapping.protect();
    }

private:
    Mapping& m_mapping;
    const Index::Layout& m_layout;
};

Index buildFromViews(std::vector<ListingView> listings, uint64_t stamp, uint32_t tag,
                     std::string_view home, BigVector<uint32_t>* entrySources) {
    // Comes first because numbering takes entries in listing order, which makes the name order
    // part of the entry numbers.
    sortListings(listings);
    Entries entries = numberEntries(listings, entrySources != nullptr);
    parentsToDirectories(entries);
    const DistinctNames names = numberNames(entries);

    const uint32_t n = entries.count;
    const Index::Layout layout = Index::layoutFor(n, entries.dirs.size(), names.offsets.size() - 1,
                                                  names.bytes.size());
    auto mapping = std::make_unique<Mapping>(layout.length);
    ImageWriter image(*mapping, layout);
    image.names(names);
    image.entries(entries, names);
    image.nameRuns(names, n);
    image.directories(entries, home);
    image.finish(stamp, tag);
    if (entrySources) {
        // The column was sized for all input entries; this drops the tail left by listings that
        // were never reached.
        entries.source.resize(n);
        *entrySources = std::move(entries.source);
    }
    // The layout the image's own header gives is the one the index uses.
    const auto checked = Index::readLayout(mapping->data(), mapping->length());
    if (!checked) {
        throw MappingError("index header check failed");
    }
    return Index::fromMapping(std::move(mapping), *checked);
}

}  // namespace

Index Index::build(std::vector<walk::Listing> listings, uint64_t stamp, uint32_t tag,
                   std::string_view home, BigVector<uint32_t>* entrySources) {
    std::vector<ListingView> views;
    views.reserve(listings.size());
    // The views point into this by-value parameter, so neither it nor its vectors may change size
    // or move before the build returns.
    for (walk::Listing& l : listings) {
        // Sources count only when there is exactly one per entry; otherwise the listing is treated
        // as having none.
        const bool sources = l.sources.size() == l.ents.size();
        views.push_back({l.names.data(), l.ents.data(), sources ? l.sources.data() : nullptr,
                         static_cast<uint32_t>(l.ents.size()), l.dir});
    }
    return buildFromViews(std::move(views), stamp, tag, home, entrySources);
}

Index Index::build(walk::FlatListings listings, uint64_t stamp, uint32_t tag,
                   std::string_view home, BigVector<uint32_t>* entrySources) {
    std::vector<ListingView> views;
    views.reserve(listings.keys.size());
    const bool sources = listings.sources.size() == listings.ents.size();
    for (size_t k = 0; k < listings.keys.size(); ++k) {
        // `starts` needs one element more than `keys`: {0, 3, 5} gives listing 1 the entries 3 and
        // 4.
        const uint32_t begin = listings.starts[k];
        views.push_back({listings.names.data(), listings.ents.data() + begin,
                         sources ? listings.sources.data() + begin : nullptr,
                         listings.starts[k + 1] - begin, listings.keys[k]});
    }
    return buildFromViews(std::move(views), stamp, tag, home, entrySources);
}

}  // namespace quarry
