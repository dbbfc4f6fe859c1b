// SPDX-License-Identifier: MIT
// The file-by-file comparison of two per-file indexes.
#include "diskcore/history/ScanFileIndex.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

#include "diskcore/foundation/PopulatedMemory.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/NameArena.h"
#include "diskcore/scan/NameOrder.h"
#include "history/HistoryFolder.h"
#include "history/UnicodeText.h"

namespace diskcore {

int64_t ScanFileChange::logicalDelta() const {
    return (after ? after->logicalBytes : 0) - (before ? before->logicalBytes : 0);
}

int64_t ScanFileChange::allocatedDelta() const {
    return (after ? after->allocatedBytes : 0) - (before ? before->allocatedBytes : 0);
}

std::string_view ScanFileChange::text(Kind kind) {
    switch (kind) {
        case Kind::added:
            return "added";
        case Kind::removed:
            return "removed";
        case Kind::modified:
            return "modified";
    }
    return "added";
}

namespace {

int64_t saturatingSignedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

// One path of the earlier index, or a path the later index already named.
// Kept small (56 bytes): an index holds up to 2,000,000 of them.
struct Slot {
    enum class State : uint8_t { pending, matched, added };
    // The path as stored, interned. Paths are bytes: two spellings of one
    // text (NFC and NFD) are two files, as the file system keeps them.
    std::string_view key;
    uint64_t hash = 0;
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified;
    bool isSymlink = false;
    State state = State::pending;

    bool sameAs(const ScanFileEntry& e) const {
        return e.logicalBytes == logicalBytes && e.allocatedBytes == allocatedBytes &&
               e.modified == modified && e.isSymlink == isSymlink;
    }
    ScanFileEntry entry() const {
        return ScanFileEntry{std::string(key), logicalBytes, allocatedBytes, modified, isSymlink};
    }
};

// Slots in insertion order, found through an open-addressing table of slot
// numbers: millions of paths cost two arrays, not a node per path. Both
// arrays are populated memory (a fault per 4 KiB page of millions of slots
// is dear on virtual machines), and each place in the table carries the
// high half of its slot's hash, so a probe reads a slot only when that half
// matches. The earlier index's paths are placed a few entries behind their
// reading, with the place of each one fetched ahead: the table is far larger
// than the caches, and waiting for each place in turn was most of the time.
class PathTable {
public:
    static constexpr size_t kPlaceBehind = 16;

    Slot* find(std::string_view key, uint64_t hash) {
        if (m_indexSize == 0) {
            return nullptr;
        }
        const uint64_t tag = hash >> 32;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const uint64_t at = m_index[i];
            if (at == 0) {
                return nullptr;
            }
            if ((at >> 32) == tag) {
                Slot& slot = m_slots[(at & 0xFFFF'FFFFu) - 1];
                if (slot.hash == hash && slot.key == key) {
                    return &slot;
                }
            }
        }
    }

    // `slot.key` must stay valid as long as the table; the key is not present.
    void insert(const Slot& slot) {
        placePending([](std::string_view) {});
        if ((m_count + 1) * 2 > m_indexSize) {
            resizeIndex(std::max<size_t>(1024, m_indexSize * 2));
        }
        append(slot);
        place(m_count);
        m_placed = m_count;
    }

    // Appends `slot` now and places it later (placePending() places every
    // slot still waiting); a slot whose key an earlier one already holds is
    // then dropped after `onDuplicate(key)` returns, or not at all when it
    // throws.
    template <typename OnDuplicate>
    void insertLater(const Slot& slot, const OnDuplicate& onDuplicate) {
        if ((m_count + 1) * 2 > m_indexSize) {
            placePending(onDuplicate);
            resizeIndex(std::max<size_t>(1024, m_indexSize * 2));
        }
        append(slot);
        __builtin_prefetch(&m_index[slot.hash & m_mask], 1);
        if (m_count - m_placed > kPlaceBehind) {
            placeNext(onDuplicate);
        }
    }

    template <typename OnDuplicate>
    void placePending(const OnDuplicate& onDuplicate) {
        while (m_placed < m_count) {
            placeNext(onDuplicate);
        }
    }

    Slot* begin() { return m_slots.get(); }
    Slot* end() { return m_slots.get() + m_count; }
    size_t size() const { return m_count; }
    Slot& operator[](size_t i) { return m_slots[i]; }

    void reserve(size_t count) {
        if (count > m_capacity) {
            reallocate(count);
        }
        size_t size = 1024;
        while (size < count * 2 + 2) {
            size *= 2;
        }
        if (size > m_indexSize) {
            resizeIndex(size);
        }
    }

private:
    void append(const Slot& slot) {
        if (m_count == m_capacity) {
            reallocate(std::max<size_t>(1024, m_capacity * 2));
        }
        new (&m_slots[m_count]) Slot(slot);
        ++m_count;
    }

    // Places slot m_placed + 1 unless an earlier slot holds its key.
    template <typename OnDuplicate>
    void placeNext(const OnDuplicate& onDuplicate) {
        Slot& slot = m_slots[m_placed];
        if (find(slot.key, slot.hash)) {
            onDuplicate(slot.key);
            std::memmove(&m_slots[m_placed], &m_slots[m_placed + 1],
                         (m_count - m_placed - 1) * sizeof(Slot));
            --m_count;
            return;
        }
        ++m_placed;
        place(m_placed);
    }

    void place(size_t number) {
        const uint64_t hash = m_slots[number - 1].hash;
        size_t i = hash & m_mask;
        while (m_index[i] != 0) {
            i = (i + 1) & m_mask;
        }
        m_index[i] = (hash >> 32 << 32) | number;
    }

    void reallocate(size_t capacity) {
        PopulatedArray<Slot> slots = allocatePopulated<Slot>(capacity);
        if (m_count > 0) {
            std::memcpy(static_cast<void*>(slots.get()), m_slots.get(), m_count * sizeof(Slot));
        }
        m_slots = std::move(slots);
        m_capacity = capacity;
    }

    // Places every placed slot again in a table of `size` places.
    void resizeIndex(size_t size) {
        m_index = allocatePopulated<uint64_t>(size);
        std::fill_n(m_index.get(), size, uint64_t{0});
        m_indexSize = size;
        m_mask = size - 1;
        for (size_t n = 1; n <= m_placed; ++n) {
            place(n);
        }
    }

    PopulatedArray<Slot> m_slots;
    size_t m_count = 0;
    size_t m_capacity = 0;
    // Slots before this one are in the table.
    size_t m_placed = 0;
    PopulatedArray<uint64_t> m_index;
    size_t m_indexSize = 0;
    size_t m_mask = 0;
};

// Adds `change` to the net totals of `diff`, which cover every change; true,
// and counted, when its path contains `folded` (empty matches every path).
bool tally(ScanFileDiff& diff, const ScanFileChange& change, const std::string& folded) {
    diff.logicalDelta = saturatingSignedAdd(diff.logicalDelta, change.logicalDelta());
    diff.allocatedDelta = saturatingSignedAdd(diff.allocatedDelta, change.allocatedDelta());
    if (!folded.empty() && unicode::searchFolded(change.path).find(folded) == std::string::npos) {
        return false;
    }
    ++diff.changeCount;
    return true;
}

// Positions of `changes` (the first `count`, or those in `positions`)
// ordered by the magnitude of their logical change, largest first, then by
// path (NFC form; two spellings of one text by their bytes). Only paths that
// are not ASCII have their form computed.
std::vector<size_t> sortedByMagnitude(const std::vector<ScanFileChange>& changes,
                                      std::vector<size_t> positions) {
    struct Key {
        int64_t magnitude;
        std::string_view path;
        size_t index;
    };
    std::vector<std::string> forms;
    size_t needForms = 0;
    for (size_t index : positions) {
        needForms += utf8::isAscii(changes[index].path) ? 0 : 1;
    }
    forms.reserve(needForms);  // views into them stay valid
    std::vector<Key> keys;
    keys.reserve(positions.size());
    for (size_t index : positions) {
        const ScanFileChange& change = changes[index];
        const int64_t delta = change.logicalDelta();
        std::string_view path = change.path;
        if (!utf8::isAscii(path)) {
            forms.push_back(nameorder::key(path));
            path = forms.back();
        }
        keys.push_back(Key{delta < 0 ? -delta : delta, path, index});
    }
    std::sort(keys.begin(), keys.end(), [&changes](const Key& a, const Key& b) {
        if (a.magnitude != b.magnitude) {
            return a.magnitude > b.magnitude;
        }
        if (a.path != b.path) {
            return a.path < b.path;
        }
        return changes[a.index].path < changes[b.index].path;
    });
    for (size_t i = 0; i < keys.size(); ++i) {
        positions[i] = keys[i].index;
    }
    return positions;
}

std::vector<size_t> sortedByMagnitude(const std::vector<ScanFileChange>& changes, size_t count) {
    std::vector<size_t> positions(count);
    for (size_t i = 0; i < count; ++i) {
        positions[i] = i;
    }
    return sortedByMagnitude(changes, std::move(positions));
}

class Comparison {
public:
    Comparison(std::string_view search, int64_t limit) : m_limit(limit) {
        if (!search.empty()) {
            m_search = unicode::searchFolded(search);
        }
    }

    // Sizes the table for the earlier index's entries (and as many again
    // for paths only the later one names), so it never grows while filling.
    void reserve(int64_t entries) { m_paths.reserve(static_cast<size_t>(entries)); }

    void addBefore(const ScanFileEntry& entry) {
        const uint64_t hash = std::hash<std::string_view>{}(entry.path);
        Slot slot;
        slot.key = m_arena.intern(entry.path);
        slot.hash = hash;
        slot.logicalBytes = entry.logicalBytes;
        slot.allocatedBytes = entry.allocatedBytes;
        slot.modified = entry.modified;
        slot.isSymlink = entry.isSymlink;
        // A path met twice is found when the second is placed.
        m_paths.insertLater(slot, duplicate);
    }

    // Places the earlier index's paths still waiting: each throws
    // kDuplicatePath when its path was met before, as it would have on
    // arrival. Called when the earlier index ends, and when its reading
    // fails, so that the first fault in reading order is the one reported.
    void endBefore() { m_paths.placePending(duplicate); }

    // The earlier index is complete: the later one is matched from here on.
    void beginAfter() {
        endBefore();
        m_beforeCount = m_paths.size();
        // Room for a change in eight of the earlier paths, so that a list of
        // the usual size is written once instead of copied as it doubles
        // (its pages are dear to touch); room not used is never touched.
        if (m_limit == std::numeric_limits<int64_t>::max()) {
            m_diff.changes.reserve(m_beforeCount / 8 + 256);
        }
    }

    void addAfter(const ScanFileEntry& entry) {
        const std::string_view key = entry.path;
        // Two scans of one folder mostly list their files in the same order:
        // the earlier path after the last one matched is tried first, and
        // only a path met elsewhere is looked up in the table. Either way
        // the path found is the one slot with that key.
        if (m_next < m_beforeCount) {
            Slot& next = m_paths[m_next];
            if (next.state == Slot::State::pending && next.key == key) {
                ++m_next;
                match(next, entry);
                return;
            }
        }
        const uint64_t hash = std::hash<std::string_view>{}(key);
        Slot* slot = m_paths.find(key, hash);
        if (!slot) {
            Slot seen;
            seen.key = m_arena.intern(key);
            seen.hash = hash;
            seen.state = Slot::State::added;
            m_paths.insert(seen);
            record(ScanFileChange{entry.path, ScanFileChange::Kind::added, std::nullopt, entry});
            return;
        }
        if (slot->state != Slot::State::pending) {
            duplicate(key);
            return;
        }
        m_next = static_cast<size_t>(slot - m_paths.begin()) + 1;
        match(*slot, entry);
    }

    // The earlier index's paths the later one did not name, in index order.
    // Checks `cancel` every 4,096 paths.
    void finishRemoved(const CancellationToken& cancel) {
        size_t seen = 0;
        for (const Slot& slot : m_paths) {
            if ((++seen & 4095) == 0) {
                cancel.throwIfCancelled();
            }
            if (slot.state == Slot::State::pending) {
                ScanFileEntry before = slot.entry();
                std::string path = before.path;
                record(ScanFileChange{std::move(path), ScanFileChange::Kind::removed,
                                      std::move(before), std::nullopt});
            }
        }
    }

    // Every change in the order met, unsorted (with no search and no
    // limit, so the changes are all there).
    ScanFileDiff readingOrder(bool partial) {
        m_diff.partialCoverage = partial;
        return std::move(m_diff);
    }

    ScanFileDiff result(bool partial) {
        ScanFileDiff out;
        for (size_t index : sortedByMagnitude(m_diff.changes, m_diff.changes.size())) {
            out.changes.push_back(std::move(m_diff.changes[index]));
        }
        out.changeCount = m_diff.changeCount;
        out.truncated = static_cast<int64_t>(out.changes.size()) < out.changeCount;
        out.partialCoverage = partial;
        out.logicalDelta = m_diff.logicalDelta;
        out.allocatedDelta = m_diff.allocatedDelta;
        return out;
    }

private:
    // Raw names that were not UTF-8 are stored with U+FFFD, so distinct files
    // can share one stored path: the first one met stands for them all.
    static void duplicate(std::string_view key) {
        if (!unicode::hasReplacementCharacter(key)) {
            throw ScanFileIndex::error(ScanFileIndex::kDuplicatePath);
        }
    }

    void match(Slot& slot, const ScanFileEntry& entry) {
        slot.state = Slot::State::matched;
        if (!slot.sameAs(entry)) {
            record(ScanFileChange{entry.path, ScanFileChange::Kind::modified, slot.entry(), entry});
        }
    }

    void record(ScanFileChange change) {
        if (tally(m_diff, change, m_search) && m_limit > 0 &&
            static_cast<int64_t>(m_diff.changes.size()) < m_limit) {
            m_diff.changes.push_back(std::move(change));
        }
    }

    int64_t m_limit;
    std::string m_search;
    NameArena m_arena;
    PathTable m_paths;
    // The earlier index's slots come first; the one after the last match.
    size_t m_beforeCount = 0;
    size_t m_next = 0;
    ScanFileDiff m_diff;
};

}  // namespace

namespace {

// Reads both indexes into `comparison` and checks their headers; true when
// either scan was partial.
bool readBoth(Comparison& comparison, const SavedScanSnapshot& before, const SavedScanSnapshot& after,
              const std::string& directory, const CancellationToken& cancel, FileLayer& layer);

}  // namespace

ScanFileDiff ScanFileIndex::compare(const SavedScanSnapshot& before, const SavedScanSnapshot& after,
                                    const std::string& directory, std::string_view search,
                                    int64_t limit, const CancellationToken& cancel,
                                    FileLayer& layer) {
    Comparison comparison(search, limit);
    const bool partial = readBoth(comparison, before, after, directory, cancel, layer);
    return comparison.result(partial);
}

ScanFileDiff ScanFileIndex::compareInReadingOrder(const SavedScanSnapshot& before,
                                                  const SavedScanSnapshot& after,
                                                  const std::string& directory,
                                                  const CancellationToken& cancel, FileLayer& layer) {
    Comparison comparison({}, std::numeric_limits<int64_t>::max());
    const bool partial = readBoth(comparison, before, after, directory, cancel, layer);
    return comparison.readingOrder(partial);
}

ScanFileDiff ScanFileIndex::filter(const ScanFileDiff& readingOrder, std::string_view search,
                                   int64_t limit, const CancellationToken& cancel) {
    // The positions kept, then one copy of each change in its place: what
    // compare() keeps, without copying a change that is not listed.
    const std::string folded = search.empty() ? std::string() : unicode::searchFolded(search);
    ScanFileDiff out;
    std::vector<size_t> kept;
    const auto& changes = readingOrder.changes;
    for (size_t i = 0; i < changes.size(); ++i) {
        if (((i + 1) & 4095) == 0) {
            cancel.throwIfCancelled();
        }
        if (tally(out, changes[i], folded) && limit > 0 && static_cast<int64_t>(kept.size()) < limit) {
            kept.push_back(i);
        }
    }
    out.changes.reserve(kept.size());
    for (size_t index : sortedByMagnitude(changes, std::move(kept))) {
        out.changes.push_back(changes[index]);
    }
    out.truncated = static_cast<int64_t>(out.changes.size()) < out.changeCount;
    out.partialCoverage = readingOrder.partialCoverage;
    return out;
}

namespace {

bool readBoth(Comparison& comparison, const SavedScanSnapshot& before, const SavedScanSnapshot& after,
              const std::string& directory, const CancellationToken& cancel, FileLayer& layer) {
    using Header = ScanFileIndex::Header;
    if (before.scan.rootPath != after.scan.rootPath) {
        throw ScanFileIndex::error(ScanFileIndex::kDifferentRoots);
    }
    UniqueFd folder = historyfolder::openOr(directory, ScanFileIndex::error(ScanFileIndex::kUnavailable));
    Header beforeHeader;
    try {
        beforeHeader = ScanFileIndex::readAt(
            before.id, folder.get(),
            [&](const Header& header) { comparison.reserve(header.entryCount); },
            [&](const ScanFileEntry& e) { comparison.addBefore(e); }, cancel, layer);
    } catch (...) {
        comparison.endBefore();
        throw;
    }
    comparison.beginAfter();
    Header afterHeader = ScanFileIndex::readAt(
        after.id, folder.get(), [&](const ScanFileEntry& e) { comparison.addAfter(e); }, cancel,
        layer);
    if (beforeHeader.root != before.scan.rootPath || afterHeader.root != after.scan.rootPath ||
        !(beforeHeader.started == before.scan.started) ||
        !(afterHeader.started == after.scan.started)) {
        throw ScanFileIndex::error(ScanFileIndex::kMismatch);
    }
    comparison.finishRemoved(cancel);
    return beforeHeader.partial || afterHeader.partial;
}

}  // namespace

}  // namespace diskcore
