// SPDX-License-Identifier: MIT
// Loading a scan: nodes to listings, the index, and ids back to nodes.
#include <algorithm>
#include <unordered_map>

#include "diskcore/foundation/Error.h"
#include "filename-search/index/Bytes.h"
#include "filename-search/index/Index.h"
#include "filename-search/service/Snapshot.h"

namespace quarry::service {

namespace {

[[noreturn]] void refuse(std::string message) {
    throw diskcore::EngineError("quarryd", 1, std::move(message));
}

constexpr size_t kMaxName = 65535;

// A kind the searcher reads the same way the tree does: bits 0-1 a file
// (0), a folder (1) or a link (2), bit 2 the mark, no other bit; and only
// kind 1 itself is a folder, so that "kind:d" never finds an item that
// cannot hold children.
bool knownKind(uint8_t kind) {
    const unsigned base = kind & 3u;
    return (kind & ~7u) == 0 && base != 3 && (base != 1 || kind == 1);
}

struct PairHash {
    size_t operator()(const std::pair<uint32_t, std::string_view>& p) const noexcept {
        return std::hash<std::string_view>()(p.second) * 31 + p.first;
    }
};

// True when some folder holds two entries of the same name.
bool hasDuplicateNames(const Index& index) {
    const auto names = index.entryNames();
    const auto first = index.dirFirstChild();
    const auto counts = index.dirChildCounts();
    for (uint32_t d = 0; d < index.dirCount(); ++d) {
        for (uint32_t e = first[d] + 1; e < first[d] + counts[d]; ++e) {
            if (names[e] == names[e - 1]) {
                return true;
            }
        }
    }
    return false;
}

// Request ids of the entries, by the name map of (parent id, name): the
// later of two nodes with the same pair wins, and entries under a folder
// whose id went to another node follow that node's names.
BigVector<uint32_t> idsByNames(const Index& index, const BigVector<uint32_t>& nodeOf,
                                 uint32_t rootEntry) {
    const uint32_t n = index.entryCount();
    const auto parents = index.entryParents();
    const auto dirs = index.dirEntries();
    std::unordered_map<std::pair<uint32_t, std::string_view>, uint32_t, PairHash> nameMap;
    for (uint32_t e = 1; e < n; ++e) {
        const uint32_t self = nodeOf[e];
        const uint32_t parent = nodeOf[dirs[parents[e]]];
        if (self == kNoId || parent == kNoId) {
            continue;
        }
        auto [it, fresh] = nameMap.try_emplace({parent, index.name(e)}, self);
        if (!fresh) {
            it->second = std::max(it->second, self);
        }
    }
    BigVector<uint32_t> ids(n, kNoId);
    ids[rootEntry] = 0;
    for (uint32_t e = 1; e < n; ++e) {
        if (e == rootEntry) {
            continue;
        }
        const uint32_t r = ids[dirs[parents[e]]];
        if (r == kNoId) {
            continue;
        }
        auto it = nameMap.find({r, index.name(e)});
        if (it != nameMap.end()) {
            ids[e] = it->second;
        }
    }
    return ids;
}

}  // namespace

std::vector<std::string_view> rootComponents(std::string_view root) {
    std::vector<std::string_view> parts;
    forEachComponent(root, [&](std::string_view part) {
        if (part != "." && part != "..") {
            parts.push_back(part);
        }
        return true;
    });
    return parts;
}

void ScanLoader::entry(uint32_t listing, const NodeRecord& node, uint32_t child) {
    if (node.name.size() > kMaxName) {
        m_entryError = "Filename too long";
        return;
    }
    if (m_listingNames[listing] >= m_limits.maxFolderNameBytes) {
        m_entryError = "Scan too large";
        return;
    }
    m_listingNames[listing] += node.name.size();
    walk::RawEnt ent;
    ent.size = node.size;
    ent.mtime = node.mtime;
    ent.child = child;
    ent.nameLen = static_cast<uint16_t>(node.name.size());
    ent.kind = node.kind;
    // Offsets are 32-bit: past the limit the names are no longer kept and
    // finish() refuses the scan.
    if (m_names.size() + node.name.size() > std::min<uint64_t>(m_limits.maxNameBytes, 0xFFFFFFFFull)) {
        m_namesOverflow = true;
    }
    if (!m_namesOverflow) {
        ent.nameOff = static_cast<uint32_t>(m_names.size());
        m_names.append(node.name.data(), node.name.size());
    }
    m_ents.push_back(ent);
    m_entFolder.push_back(listing);
}

void ScanLoader::add(const NodeRecord& node) {
    const uint64_t i = m_count++;
    if (i == 0) {
        m_rootOk = node.id == 0 && !node.parent && node.kind == 1;
    }
    if (m_treeError) {
        return;
    }
    const bool badName = node.name.empty() || node.name.find('/') != std::string_view::npos ||
                         node.name.find('\0') != std::string_view::npos;
    if (node.id != i || (i > 0 && (!node.parent || *node.parent >= i || badName))) {
        m_treeError = "Invalid scan tree";
        m_names = {};
        m_ents = {};
        m_entFolder = {};
        m_listingOf = {};
        return;
    }
    uint32_t own = kNoId;
    if (node.kind == 1) {
        own = static_cast<uint32_t>(m_listingNode.size());
        m_listingNode.push_back(node.id);
        m_listingNames.push_back(0);
    }
    m_listingOf.push_back(own);
    if (i == 0 || !node.parent || m_entryError) {
        return;
    }
    if (!knownKind(node.kind)) {
        m_entryError = "unknown kind " + std::to_string(node.kind);
        return;
    }
    const uint32_t parentListing = m_listingOf[*node.parent];
    if (parentListing == kNoId) {
        m_entryError = "Parent is not a directory";
        return;
    }
    entry(parentListing, node, node.kind == 1 ? node.id : walk::kNoChild);
}

std::unique_ptr<Snapshot> ScanLoader::finish(std::string_view root, std::string_view home) {
    if (root.empty() || root.front() != '/' || m_count == 0 || !m_rootOk) {
        refuse("Invalid scan root");
    }
    const std::vector<std::string_view> parts = rootComponents(root);
    uint64_t partBytes = 0;
    for (std::string_view part : parts) {
        if (part.size() > kMaxName) {
            refuse("Filename too long");
        }
        partBytes += part.size();
    }
    if (m_treeError) {
        refuse(*m_treeError);
    }
    if (m_entryError) {
        refuse(*m_entryError);
    }
    const uint64_t c = parts.size();
    const uint64_t entries = c == 0 ? m_count : c + m_count;
    const uint64_t names = m_names.size() + partBytes;
    if (m_namesOverflow || entries > std::min<uint64_t>(m_limits.maxEntries, 0xFFFFFFFFull) ||
        names > std::min<uint64_t>(m_limits.maxNameBytes, 0xFFFFFFFFull)) {
        refuse("Scan too large");
    }
    const auto shift = static_cast<uint32_t>(c);
    const uint64_t nodes = m_count;
    BigVector<uint32_t> nodeOf;
    Index index = Index::build(flatListings(parts, shift), 0, 0, home, &nodeOf);
    std::string_view trimmed = root;
    while (!trimmed.empty() && trimmed.back() == '/') {
        trimmed.remove_suffix(1);
    }
    std::optional<uint32_t> rootEntry = index.lookup(trimmed);
    if (!rootEntry) {
        if (root != "/") {
            refuse("Root not indexed");
        }
        rootEntry = 0;
    }
    // The entry the root node made: entry 0 for "/", else the last of the
    // folders above it, numbered 1 to c in order.
    const uint32_t madeByRoot = shift;
    nodeOf[madeByRoot] = 0;
    BigVector<uint32_t> ids;
    if (*rootEntry == madeByRoot && !hasDuplicateNames(index)) {
        ids = std::move(nodeOf);
    } else {
        ids = idsByNames(index, nodeOf, *rootEntry);
    }
    BigVector<uint32_t> byId(nodes, kNoId);
    for (uint32_t e = 0; e < ids.size(); ++e) {
        if (ids[e] != kNoId) {
            byId[ids[e]] = e;
        }
    }
    std::string loaded;
    for (std::string_view part : parts) {
        loaded += '/';
        loaded += part;
    }
    return std::make_unique<Snapshot>(std::make_unique<Live>(std::move(index)), std::move(ids),
                                      std::move(byId), loaded);
}

walk::FlatListings ScanLoader::flatListings(const std::vector<std::string_view>& parts, uint32_t shift) {
    walk::FlatListings flat;
    flat.names = std::move(m_names);
    const size_t listings = shift + m_listingNode.size();
    // The folders above the root first (keys 0 to c - 1), each holding the
    // next one; then the folder nodes under their node id + c.
    flat.keys.resize(listings);
    flat.starts.assign(listings + 1, 0);
    for (uint32_t k = 0; k < shift; ++k) {
        flat.keys[k] = k;
        flat.starts[k + 1] = 1;
    }
    for (size_t j = 0; j < m_listingNode.size(); ++j) {
        flat.keys[shift + j] = m_listingNode[j] + shift;
    }
    for (uint32_t folder : m_entFolder) {
        ++flat.starts[shift + folder + 1];
    }
    for (size_t k = 0; k < listings; ++k) {
        flat.starts[k + 1] += flat.starts[k];
    }
    flat.ents.resize(m_ents.size() + shift);
    flat.sources.resize(m_ents.size() + shift, kNoId);
    std::vector<uint32_t> next(flat.starts.begin(), flat.starts.end() - 1);
    for (uint32_t k = 0; k < shift; ++k) {
        walk::RawEnt ent;
        ent.nameOff = static_cast<uint32_t>(flat.names.size());
        ent.nameLen = static_cast<uint16_t>(parts[k].size());
        ent.kind = 1;
        ent.child = k + 1;
        flat.names.append(parts[k].data(), parts[k].size());
        flat.ents[next[k]++] = ent;
    }
    for (size_t e = 0; e < m_ents.size(); ++e) {
        walk::RawEnt ent = m_ents[e];
        if (ent.child != walk::kNoChild) {
            ent.child += shift;
        }
        const uint32_t at = next[shift + m_entFolder[e]]++;
        flat.ents[at] = ent;
        flat.sources[at] = static_cast<uint32_t>(e + 1);  // node e + 1 made entry e
    }
    m_ents = {};
    m_entFolder = {};
    m_listingOf = {};
    return flat;
}

}  // namespace quarry::service
