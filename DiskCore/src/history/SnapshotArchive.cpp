// SPDX-License-Identifier: MIT
#include "diskcore/history/SnapshotArchive.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/ScanJson.h"
#include "history/ParallelArena.h"
#include "history/ScanFields.h"
#include "history/UnicodeText.h"

namespace diskcore {
namespace {

DiskNode copyNode(const DiskNode& source, NameArena& names, int64_t id, int64_t parent) {
    DiskNode node = source;
    node.id = id;
    node.parentId = parent;
    node.name = names.intern(source.name);
    node.childStart = 0;
    node.childCount = 0;
    node.childrenIndirect = false;
    return node;
}

bool isBadChildName(std::string_view name) {
    return name.find('/') != std::string_view::npos || name == "." || name == "..";
}

// Checks one folder's child names for duplicates. Names are bytes: two
// spellings of one text (NFC and NFD) are two names, as the file system
// keeps them. A name stored with U+FFFD stands for raw bytes that were not
// UTF-8, so several files can share it: such names never count. `keys` is
// scratch space reused across folders.
bool hasDuplicateNames(const ScanResult& scan, ChildIds children, std::vector<std::string_view>& keys) {
    if (children.size() < 2) {
        return false;
    }
    keys.clear();
    for (int64_t child : children) {
        std::string_view name = scan.nodes[static_cast<size_t>(child)].name;
        if (!utf8::isAscii(name) && unicode::hasReplacementCharacter(name)) {
            continue;
        }
        keys.push_back(name);
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

// What is wrong with one node and its child list, in the order a walk in
// node order checks it.
enum class NodeFault : uint8_t { none, badItem, duplicateNames };

// Checks node `i` and its child list. `listed` marks children already met in
// a list; a child's mark is only set by its own parent (the parent link is
// checked first), so several threads may check different nodes at once.
// `keys` is scratch space reused across nodes.
NodeFault checkNode(const ScanResult& scan, size_t i, std::vector<uint8_t>& listed,
                    std::vector<std::string_view>& keys, size_t& listedCount) {
    const size_t count = scan.nodes.size();
    const DiskNode& node = scan.nodes[i];
    const auto index = static_cast<int64_t>(i);
    bool ok = node.id == index && node.logicalBytes >= 0 && node.allocatedBytes >= 0 &&
              !node.name.empty();
    if (i > 0) {
        ok = ok && !isBadChildName(node.name) && node.hasParent() && node.parentId >= 0 &&
             node.parentId < index;
    } else {
        ok = ok && !node.hasParent();
    }
    if (!ok) {
        return NodeFault::badItem;
    }
    ChildIds children = scan.children(node);
    for (int64_t child : children) {
        // A child can only be listed by its own parent, so an id met before
        // can only be a repeat within this list.
        if (child <= index || child >= static_cast<int64_t>(count) ||
            scan.nodes[static_cast<size_t>(child)].parentId != index ||
            listed[static_cast<size_t>(child)]) {
            return NodeFault::badItem;
        }
        listed[static_cast<size_t>(child)] = 1;
    }
    if (hasDuplicateNames(scan, children, keys)) {
        return NodeFault::duplicateNames;
    }
    listedCount += children.size();
    return NodeFault::none;
}

[[noreturn]] void fail(NodeFault fault) {
    throw SnapshotArchive::invalid(fault == NodeFault::badItem ? SnapshotArchive::kBadItem
                                                               : SnapshotArchive::kDuplicateNames);
}

// Large trees are checked in parallel ranges of nodes; the fault reported is
// the one of the lowest node, as a walk in node order would meet it.
void validateNodes(const ScanResult& scan) {
    constexpr size_t kRange = 16384;
    const size_t count = scan.nodes.size();
    std::vector<uint8_t> listed(count, 0);
    size_t listedCount = 0;
    if (count <= 2 * kRange) {
        std::vector<std::string_view> keys;
        for (size_t i = 0; i < count; ++i) {
            const NodeFault fault = checkNode(scan, i, listed, keys, listedCount);
            if (fault != NodeFault::none) {
                fail(fault);
            }
        }
    } else {
        const size_t ranges = (count + kRange - 1) / kRange;
        std::vector<std::pair<size_t, NodeFault>> firstFault(ranges, {count, NodeFault::none});
        std::vector<size_t> listedCounts(ranges, 0);
        std::atomic<size_t> lowestFault{count};
        history::parallelArena().arena().execute([&] {
            tbb::parallel_for(size_t{0}, ranges, [&](size_t r) {
                std::vector<std::string_view> keys;
                const size_t end = std::min(count, (r + 1) * kRange);
                for (size_t i = r * kRange; i < end && i < lowestFault.load(std::memory_order_relaxed); ++i) {
                    const NodeFault fault = checkNode(scan, i, listed, keys, listedCounts[r]);
                    if (fault != NodeFault::none) {
                        firstFault[r] = {i, fault};
                        size_t seen = lowestFault.load(std::memory_order_relaxed);
                        while (i < seen && !lowestFault.compare_exchange_weak(seen, i)) {
                        }
                        return;
                    }
                }
            });
        });
        for (const auto& [at, fault] : firstFault) {
            if (fault != NodeFault::none) {
                fail(fault);
            }
        }
        for (size_t n : listedCounts) {
            listedCount += n;
        }
    }
    if (listedCount + 1 != count) {
        throw SnapshotArchive::invalid(SnapshotArchive::kOrphan);
    }
}

void validateAllocations(const ScanResult& scan) {
    if (!scan.fileAllocationDetails) {
        return;
    }
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::vector<bool> seen(scan.nodes.size(), false);
    for (const FileAllocationDetail& detail : *scan.fileAllocationDetails) {
        bool ok = detail.nodeID >= 0 && detail.nodeID < count &&
                  !seen[static_cast<size_t>(detail.nodeID)];
        if (ok) {
            const DiskNode& node = scan.nodes[static_cast<size_t>(detail.nodeID)];
            ok = !node.isDirectory && !node.isSymlink && detail.reportedBytes >= 0 &&
                 detail.linkCount != 0 &&
                 (!detail.privateBytes ||
                  (*detail.privateBytes >= 0 && *detail.privateBytes <= detail.reportedBytes));
        }
        if (!ok) {
            throw SnapshotArchive::invalid(SnapshotArchive::kBadAllocation);
        }
        seen[static_cast<size_t>(detail.nodeID)] = true;
    }
}

// The import file, read whole. The owner names it, so a symbolic link to
// it is followed; then only a regular file is read, never more than 64 MiB
// (whatever size the file system reports: files of /proc report none).
std::string readImportFile(const std::string& path) {
    try {
        return files::readRegularFile(paths::resolvingSymlinks(path),
                                      SnapshotArchive::kImportByteLimit);
    } catch (const EngineError& e) {
        if (e.isPosix() && e.code() == EFBIG) {
            throw SnapshotArchive::invalid(SnapshotArchive::kTooLarge);
        }
        throw;
    }
}

}  // namespace

EngineError SnapshotArchive::invalid(std::string_view message) {
    return EngineError(std::string(kDomain), 1, std::string(message));
}

ScanResult SnapshotArchive::compact(const ScanResult& scan) {
    if (scan.nodes.empty()) {
        return scan;
    }
    ScanResult out = history::withoutNodes(scan);
    out.nodes.push_back(copyNode(scan.nodes[0], *out.names, 0, scan.nodes[0].parentId));
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (int64_t child : scan.children(0)) {
        if (child < 0 || child >= count) {
            continue;
        }
        auto id = static_cast<int64_t>(out.nodes.size());
        out.nodes.push_back(copyNode(scan.nodes[static_cast<size_t>(child)], *out.names, id, 0));
    }
    DiskNode& root = out.nodes[0];
    root.childStart = 1;
    root.childCount = static_cast<uint32_t>(out.nodes.size() - 1);
    return out;
}

void SnapshotArchive::validate(const ScanResult& scan, int64_t maximumNodes) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (scan.rootPath.empty() || scan.rootPath.front() != '/' || count == 0 ||
        count > maximumNodes || count > kNodeCap) {
        throw invalid(kBadRoot);
    }
    validateNodes(scan);
    validateAllocations(scan);
}

ScanResult SnapshotArchive::read(const std::string& path) {
    std::string data = readImportFile(path);
    ScanResult scan = scanjson::decodeScanResult(data);
    validate(scan, kRecordNodeLimit);
    return compact(scan);
}

}  // namespace diskcore
