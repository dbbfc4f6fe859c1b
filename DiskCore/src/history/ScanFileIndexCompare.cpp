// SPDX-License-Identifier: MIT
// The file-by-file comparison of two per-file indexes.
#include "diskcore/history/ScanFileIndex.h"

#include <algorithm>
#include <functional>
#include <limits>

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
    // The NFC form, interned; when the path as written differs from it, that
    // spelling follows the key in the arena (`storedLength` bytes).
    std::string_view key;
    uint64_t hash = 0;
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified;
    uint32_t storedLength = 0;
    bool isSymlink = false;
    State state = State::pending;

    std::string_view path() const {
        return storedLength == 0 ? key : std::string_view(key.data() + key.size(), storedLength);
    }
    bool sameAs(const ScanFileEntry& e) const {
        return e.path == path() && e.logicalBytes == logicalBytes &&
               e.allocatedBytes == allocatedBytes && e.modified == modified &&
               e.isSymlink == isSymlink;
    }
    ScanFileEntry entry() const {
        return ScanFileEntry{std::string(path()), logicalBytes, allocatedBytes, modified,
                             isSymlink};
    }
};

// Slots in insertion order, found through an open-addressing table of slot
// numbers: millions of paths cost two arrays, not a node per path.
class PathTable {
public:
    Slot* find(std::string_view key, uint64_t hash) {
        if (m_index.empty()) {
            return nullptr;
        }
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            uint32_t at = m_index[i];
            if (at == 0) {
                return nullptr;
            }
            Slot& slot = m_slots[at - 1];
            if (slot.hash == hash && slot.key == key) {
                return &slot;
            }
        }
    }

    // `slot.key` must stay valid as long as the table; the key is not present.
    void insert(const Slot& slot) {
        if ((m_slots.size() + 1) * 2 > m_index.size()) {
            grow();
        }
        m_slots.push_back(slot);
        place(static_cast<uint32_t>(m_slots.size()));
    }

    std::vector<Slot>& slots() { return m_slots; }

    void reserve(size_t count) {
        m_slots.reserve(count);
        size_t size = 1024;
        while (size < count * 2 + 2) {
            size *= 2;
        }
        if (size > m_index.size()) {
            m_index.assign(size, 0);
            m_mask = size - 1;
            for (uint32_t n = 1; n <= m_slots.size(); ++n) {
                place(n);
            }
        }
    }

private:
    void place(uint32_t number) {
        size_t i = m_slots[number - 1].hash & m_mask;
        while (m_index[i] != 0) {
            i = (i + 1) & m_mask;
        }
        m_index[i] = number;
    }

    void grow() {
        m_index.assign(std::max<size_t>(1024, m_index.size() * 2), 0);
        m_mask = m_index.size() - 1;
        for (uint32_t n = 1; n <= m_slots.size(); ++n) {
            place(n);
        }
    }

    std::vector<Slot> m_slots;
    std::vector<uint32_t> m_index;
    size_t m_mask = 0;
};

// Paths compare by their NFC form; ASCII paths are their own NFC form.
class PathKey {
public:
    std::string_view of(std::string_view path) {
        if (utf8::isAscii(path)) {
            return path;
        }
        m_scratch = nameorder::key(path);
        return m_scratch;
    }

private:
    std::string m_scratch;
};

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
        std::string_view key = m_keys.of(entry.path);
        const uint64_t hash = std::hash<std::string_view>{}(key);
        if (m_paths.find(key, hash)) {
            duplicate(key);
            return;
        }
        Slot slot;
        if (key == entry.path) {
            slot.key = m_arena.intern(key);
        } else {
            std::string both(key);
            both += entry.path;
            std::string_view interned = m_arena.intern(both);
            slot.key = interned.substr(0, key.size());
            slot.storedLength = static_cast<uint32_t>(entry.path.size());
        }
        slot.hash = hash;
        slot.logicalBytes = entry.logicalBytes;
        slot.allocatedBytes = entry.allocatedBytes;
        slot.modified = entry.modified;
        slot.isSymlink = entry.isSymlink;
        m_paths.insert(slot);
    }

    void addAfter(const ScanFileEntry& entry) {
        std::string_view key = m_keys.of(entry.path);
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
        slot->state = Slot::State::matched;
        if (!slot->sameAs(entry)) {
            record(
                ScanFileChange{entry.path, ScanFileChange::Kind::modified, slot->entry(), entry});
        }
    }

    // The earlier index's paths the later one did not name, in index order.
    // Checks `cancel` every 4,096 paths.
    void finishRemoved(const CancellationToken& cancel) {
        size_t seen = 0;
        for (const Slot& slot : m_paths.slots()) {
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

    // Passes one change of an earlier reading-order list through the search,
    // the limit and the totals again.
    void replay(const ScanFileChange& change) { record(change); }

    ScanFileDiff result(bool partial) {
        std::vector<std::pair<std::string, size_t>> order;
        order.reserve(m_diff.changes.size());
        for (size_t i = 0; i < m_diff.changes.size(); ++i) {
            order.emplace_back(nameorder::key(m_diff.changes[i].path), i);
        }
        auto magnitude = [this](size_t i) {
            int64_t delta = m_diff.changes[i].logicalDelta();
            return delta < 0 ? -delta : delta;
        };
        std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            int64_t ma = magnitude(a.second), mb = magnitude(b.second);
            return ma != mb ? ma > mb : a.first < b.first;
        });
        ScanFileDiff out;
        out.changes.reserve(order.size());
        for (const auto& [key, index] : order) {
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

    void record(ScanFileChange change) {
        m_diff.logicalDelta = saturatingSignedAdd(m_diff.logicalDelta, change.logicalDelta());
        m_diff.allocatedDelta = saturatingSignedAdd(m_diff.allocatedDelta, change.allocatedDelta());
        if (!m_search.empty() &&
            unicode::searchFolded(change.path).find(m_search) == std::string::npos) {
            return;
        }
        ++m_diff.changeCount;
        if (m_limit > 0 && static_cast<int64_t>(m_diff.changes.size()) < m_limit) {
            m_diff.changes.push_back(std::move(change));
        }
    }

    int64_t m_limit;
    std::string m_search;
    NameArena m_arena;
    PathKey m_keys;
    PathTable m_paths;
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
    Comparison comparison(search, limit);
    size_t seen = 0;
    for (const ScanFileChange& change : readingOrder.changes) {
        if ((++seen & 4095) == 0) {
            cancel.throwIfCancelled();
        }
        comparison.replay(change);
    }
    return comparison.result(readingOrder.partialCoverage);
}

namespace {

bool readBoth(Comparison& comparison, const SavedScanSnapshot& before, const SavedScanSnapshot& after,
              const std::string& directory, const CancellationToken& cancel, FileLayer& layer) {
    using Header = ScanFileIndex::Header;
    if (before.scan.rootPath != after.scan.rootPath) {
        throw ScanFileIndex::error(ScanFileIndex::kDifferentRoots);
    }
    UniqueFd folder = historyfolder::openOr(directory, ScanFileIndex::error(ScanFileIndex::kUnavailable));
    Header beforeHeader = ScanFileIndex::readAt(
        before.id, folder.get(),
        [&](const Header& header) { comparison.reserve(header.entryCount); },
        [&](const ScanFileEntry& e) { comparison.addBefore(e); }, cancel, layer);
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
