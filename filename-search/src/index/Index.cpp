// SPDX-License-Identifier: MIT
#include "filename-search/index/Index.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "filename-search/index/Bytes.h"
#include "index/Mapping.h"

namespace quarry {

// Presents one contiguous mapping as a tree of named entries, read in place. layoutFor derives the
// section offsets from four counts, and readLayout applies it to an existing header before an
// Index takes ownership of the mapping. Entries and directories are numbered separately:
// directoryOf turns an entry number into a directory number and dirEntries turns it back, which
// lookup and path rely on. Names returned as views point into the mapping and must not outlive it.
// This cell holds the plan that memoPlan computes on first use.
struct Index::MemoCell {
    std::once_flag once;
    MemoPlan plan;
};

namespace {

// Bytes per element, in section order. The rows must stay parallel to `counts` in layoutFor, or
// the later offsets shift.
constexpr size_t kElementSizes[Index::kSectionCount] = {8, 4, 1, 4, 1, 4, 4, 4, 4, 4, 4, 4, 1, 4, 4, 4};

// Rounds up to a multiple of 64: 64 stays 64, and 65 becomes 128.
size_t alignUp(size_t value) {
    return (value + 63) & ~size_t{63};
}

// Copies the word out, so `base` needs no particular alignment.
uint64_t readWord(const std::byte* base, size_t word) {
    uint64_t v;
    std::memcpy(&v, base + 8 * word, sizeof v);
    return v;
}

}  // namespace

Index::Layout Index::layoutFor(uint64_t entries, uint64_t dirs, uint64_t names, uint64_t nameBytes) {
    // The name offsets have one element more than there are names, so that the last name has an
    // end too.
    const uint64_t counts[kSectionCount] = {names,   names + 1, nameBytes, entries, entries, entries,
                                            entries, entries,   dirs,      dirs,    dirs,    dirs,
                                            dirs,    dirs,      names + 1, entries};
    Layout layout;
    size_t at = kHeaderBytes;
    for (size_t s = 0; s < kSectionCount; ++s) {
        layout.offsets[s] = at;
        at = alignUp(at + static_cast<size_t>(counts[s]) * kElementSizes[s]);
    }
    layout.length = at;
    layout.entryCount = entries;
    layout.dirCount = dirs;
    layout.nameCount = names;
    layout.nameByteCount = nameBytes;
    return layout;
}

std::optional<Index::Layout> Index::readLayout(const std::byte* base, size_t length) {
    // 56 bytes are the magic and the six words read below, so the length must be checked before
    // the comparison and the reads.
    if (base == nullptr || length < 56 || std::memcmp(base, kMagic, 8) != 0) {
        return std::nullopt;
    }
    const uint64_t entries = readWord(base, 1);
    const uint64_t dirs = readWord(base, 2);
    const uint64_t names = readWord(base, 3);
    const uint64_t bytes = readWord(base, 4);
    // Counts beyond 32 bits cannot describe a mapping this process made.
    if (entries > 0xFFFFFFFFull || dirs > 0xFFFFFFFFull || names > 0xFFFFFFFFull ||
        bytes > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    Layout layout = layoutFor(entries, dirs, names, bytes);
    // A mapping longer than its layout is accepted; a shorter one would let section reads run past
    // its end.
    if (layout.length > length) {
        return std::nullopt;
    }
    layout.stamp = readWord(base, 5);
    layout.tag = readWord(base, 6);
    return layout;
}

// Members initialise in declaration order, so `m_mapping` must be declared after `m_base` and
// `m_length`: moving the pointer leaves `mapping` null.
Index::Index(std::unique_ptr<Mapping> mapping, const Layout& layout)
    : m_offsets(layout.offsets),
      m_base(mapping->data()),
      m_length(mapping->length()),
      m_entryCount(static_cast<uint32_t>(layout.entryCount)),
      m_dirCount(static_cast<uint32_t>(layout.dirCount)),
      m_nameCount(static_cast<uint32_t>(layout.nameCount)),
      m_nameByteCount(layout.nameByteCount),
      m_stamp(layout.stamp),
      m_memo(std::make_unique<MemoCell>()),
      m_tag(static_cast<uint32_t>(layout.tag)),
      m_mapping(std::move(mapping)) {}

Index Index::fromMapping(std::unique_ptr<Mapping> mapping, const Layout& layout) {
    return Index(std::move(mapping), layout);
}

// These are defined here because destroying the memo cell needs its complete type. The once_flag
// itself cannot move, so the cell sits behind a pointer.
Index::Index(Index&&) noexcept = default;
Index& Index::operator=(Index&&) noexcept = default;
Index::~Index() = default;

std::string_view Index::nameBytesOf(uint32_t nameNumber) const {
    const auto offsets = nameOffsets();
    const uint32_t begin = offsets[nameNumber];
    const uint32_t end = offsets[nameNumber + 1];
    return {nameBytes().data() + begin, end - begin};
}

std::string_view Index::name(uint32_t entry) const {
    return nameBytesOf(entryNames()[entry]);
}

std::optional<uint32_t> Index::directoryOf(uint32_t entry) const {
    const auto dirs = dirEntries();
    // The directory entries ascend, and the position found is the directory number: with entries
    // 0, 3, 7, entry 7 is directory 2 and entry 5 is none.
    auto it = std::lower_bound(dirs.begin(), dirs.end(), entry);
    if (it == dirs.end() || *it != entry) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(it - dirs.begin());
}

std::optional<uint32_t> Index::lookup(std::string_view path) const {
    uint32_t current = 0;
    const bool found = forEachComponent(path, [&](std::string_view component) {
        const auto dir = directoryOf(current);
        // A path cannot continue below an entry that is not a directory.
        if (!dir) {
            return false;
        }
        const uint32_t first = dirFirstChild()[*dir];
        const uint32_t count = dirChildCounts()[*dir];
        // Children are sorted by name bytes (a prefix first).
        uint32_t lo = first;
        uint32_t hi = first + count;
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (name(mid) < component) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        if (lo < first + count && name(lo) == component) {
            current = lo;
            return true;
        }
        // An exact name wins over one that differs in ASCII case. Without one, the first match in
        // byte order is taken: with "Docs" and "docs" present, "DOCS" gives "Docs". The choice is
        // not revisited when a later component is missing.
        for (uint32_t e = first; e < first + count; ++e) {
            if (equalsIgnoringAsciiCase(name(e), component)) {
                current = e;
                return true;
            }
        }
        return false;
    });
    if (!found) {
        return std::nullopt;
    }
    return current;
}

void Index::path(uint32_t entry, std::string& out) const {
    out.clear();
    if (entry == 0) {
        out.push_back('/');
        return;
    }
    uint32_t chain[256];
    size_t depth = 0;
    const auto parents = entryParents();
    const auto dirs = dirEntries();
    uint32_t e = entry;
    while (e != 0 && depth < 256) {
        chain[depth++] = e;
        // `parents` holds directory numbers, so the step up needs `dirs` to get back to an entry
        // number.
        e = dirs[parents[e]];
    }
    // The chain runs from the entry up to the root's child, so it is written out backwards.
    while (depth > 0) {
        out.push_back('/');
        out.append(name(chain[--depth]));
    }
}

std::string Index::path(uint32_t entry) const {
    std::string out;
    path(entry, out);
    return out;
}

void Index::prefault() const {
    // Folding the bytes into a volatile keeps the reads from being optimised away; their values do
    // not matter.
    volatile uint8_t sink = 0;
    for (size_t s = 0; s <= EntryParents; ++s) {
        const size_t begin = m_offsets[s];
        const size_t end = m_offsets[s + 1];
        for (size_t at = begin; at < end; at += 16384) {
            sink = sink ^ static_cast<uint8_t>(m_base[at]);
        }
    }
    (void)sink;
}

const MemoPlan& Index::memoPlan() const {
    // Concurrent first callers wait until one of them has filled the plan; later calls return the
    // same object.
    std::call_once(m_memo->once, [this] {
        MemoPlan& result = m_memo->plan;
        const auto dirs = dirEntries();
        const auto first = dirFirstChild();
        const auto counts = dirChildCounts();
        const auto ends = dirSubtreeEnds();
        // The directory numbers whose entries lie in [from, to).
        auto dirRange = [&](uint32_t from, uint32_t to) {
            // With directory entries 0, 3, 7, 9, the range from 3 to 9 gives directory numbers 1
            // and 2, the end being exclusive.
            auto lo = std::lower_bound(dirs.begin(), dirs.end(), from);
            auto hi = std::lower_bound(lo, dirs.end(), to);
            return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(lo - dirs.begin()),
                                                 static_cast<uint32_t>(hi - dirs.begin()));
        };
        // Without directories the plan stays empty, and the walk must not read element 0 of the
        // sections.
        if (m_dirCount == 0) {
            return;
        }
        std::vector<uint32_t> stack{0};
        while (!stack.empty()) {
            const uint32_t g = stack.back();
            stack.pop_back();
            const auto [cb, ce] = dirRange(first[g], first[g] + counts[g]);
            for (uint32_t j = cb; j < ce; ++j) {
                // A directory enters `order` when its parent is expanded, so parents come before
                // their children. Directory 0 is not listed.
                result.order.push_back(j);
                const auto [db, de] = dirRange(first[j], ends[j]);
                // A range above the limit is split by expanding `j` later. A smaller one is
                // recorded whole under `j`, and its directories do not enter `order`. An empty
                // range needs neither.
                if (de - db > MemoPlan::kMaxRange) {
                    stack.push_back(j);
                } else if (de > db) {
                    result.plan.push_back({j, db, de});
                }
            }
        }
        // The stack takes the last pushed directory first, so ranges are found out of order and
        // are sorted by their start.
        std::stable_sort(result.plan.begin(), result.plan.end(),
                         [](const MemoPlan::Range& a, const MemoPlan::Range& b) {
                             return a.begin < b.begin;
                         });
    });
    return m_memo->plan;
}

}  // namespace quarry
