// SPDX-License-Identifier: MIT
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "diskcore/foundation/Utf8.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/scan/NameArena.h"
#include "history/HistoryFolder.h"
#include "diskcore/scan/NameOrder.h"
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
        case Kind::added: return "added";
        case Kind::removed: return "removed";
        case Kind::modified: return "modified";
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
struct Slot {
    enum class State : uint8_t { pending, matched, added };
    std::string_view storedPath;  // the path as written, when it is not its own NFC form
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified;
    bool isSymlink = false;
    State state = State::pending;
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

    void addBefore(const ScanFileEntry& entry) {
        std::string_view key = m_keys.of(entry.path);
        if (auto it = m_paths.find(key); it != m_paths.end()) {
            duplicate(key);
            return;
        }
        Slot slot;
        if (key != entry.path) {
            slot.storedPath = m_arena.intern(entry.path);
        }
        slot.logicalBytes = entry.logicalBytes;
        slot.allocatedBytes = entry.allocatedBytes;
        slot.modified = entry.modified;
        slot.isSymlink = entry.isSymlink;
        m_paths.emplace(m_arena.intern(key), slot);
    }

    void addAfter(const ScanFileEntry& entry) {
        std::string_view key = m_keys.of(entry.path);
        auto it = m_paths.find(key);
        if (it == m_paths.end()) {
            Slot seen;
            seen.state = Slot::State::added;
            m_paths.emplace(m_arena.intern(key), seen);
            record(ScanFileChange{entry.path, ScanFileChange::Kind::added, std::nullopt, entry});
            return;
        }
        Slot& slot = it->second;
        if (slot.state != Slot::State::pending) {
            duplicate(key);
            return;
        }
        slot.state = Slot::State::matched;
        ScanFileEntry before = beforeEntry(it->first, slot);
        if (before == entry) {
            return;
        }
        record(ScanFileChange{entry.path, ScanFileChange::Kind::modified, std::move(before), entry});
    }

    void finishRemoved() {
        for (const auto& [key, slot] : m_paths) {
            if (slot.state == Slot::State::pending) {
                ScanFileEntry before = beforeEntry(key, slot);
                std::string path = before.path;
                record(ScanFileChange{std::move(path), ScanFileChange::Kind::removed, std::move(before), std::nullopt});
            }
        }
    }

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
    static ScanFileEntry beforeEntry(std::string_view key, const Slot& slot) {
        return ScanFileEntry{std::string(slot.storedPath.empty() ? key : slot.storedPath), slot.logicalBytes,
                             slot.allocatedBytes, slot.modified, slot.isSymlink};
    }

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
        if (!m_search.empty() && unicode::searchFolded(change.path).find(m_search) == std::string::npos) {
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
    std::unordered_map<std::string_view, Slot> m_paths;
    ScanFileDiff m_diff;
};

}  // namespace

ScanFileDiff ScanFileIndex::compare(const SavedScanSnapshot& before, const SavedScanSnapshot& after,
                                    const std::string& directory, std::string_view search, int64_t limit,
                                    const CancellationToken& cancel, FileLayer& layer) {
    if (before.scan.rootPath != after.scan.rootPath) {
        throw error(kDifferentRoots);
    }
    UniqueFd folder = historyfolder::open(directory);
    if (!folder) {
        throw error(kUnavailable);
    }
    Comparison comparison(search, limit);
    Header beforeHeader = readAt(before.id, folder.get(), [&](const ScanFileEntry& e) { comparison.addBefore(e); },
                                 cancel, layer);
    Header afterHeader = readAt(after.id, folder.get(), [&](const ScanFileEntry& e) { comparison.addAfter(e); },
                                cancel, layer);
    if (beforeHeader.root != before.scan.rootPath || afterHeader.root != after.scan.rootPath ||
        !(beforeHeader.started == before.scan.started) || !(afterHeader.started == after.scan.started)) {
        throw error(kMismatch);
    }
    comparison.finishRemoved();
    return comparison.result(beforeHeader.partial || afterHeader.partial);
}

}  // namespace diskcore
