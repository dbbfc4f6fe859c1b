// SPDX-License-Identifier: MIT
// Loading a scan: nodes to listings, the index, and ids back to nodes.
#include <algorithm>
#include <unordered_map>

#include "diskcore/foundation/Error.h"
#include "filename-search/index/Index.h"
#include "filename-search/service/Snapshot.h"

namespace quarry::service {

namespace {

[[noreturn]] void refuse(std::string message) {
    throw diskcore::EngineError("quarryd", 1, std::move(message));
}

constexpr size_t kMaxName = 65535;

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
std::vector<uint32_t> idsByNames(const Index& index, const std::vector<uint32_t>& nodeOf,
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
    std::vector<uint32_t> ids(n, kNoId);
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
    size_t i = 0;
    while (i <= root.size()) {
        size_t j = root.find('/', i);
        if (j == std::string_view::npos) {
            j = root.size();
        }
        const std::string_view part = root.substr(i, j - i);
        if (!part.empty() && part != "." && part != "..") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    return parts;
}

void ScanLoader::entry(uint32_t listing, const NodeRecord& node, uint32_t child) {
    walk::Listing& l = m_listings[listing];
    if (node.name.size() > kMaxName) {
        m_entryError = "Filename too long";
        return;
    }
    if (l.names.size() >= m_limits.maxFolderNameBytes) {
        m_entryError = "Scan too large";
        return;
    }
    walk::RawEnt ent;
    ent.size = node.size;
    ent.nameOff = static_cast<uint32_t>(l.names.size());
    ent.mtime = node.mtime;
    ent.child = child;
    ent.nameLen = static_cast<uint16_t>(node.name.size());
    ent.kind = node.kind;
    l.names.append(node.name);
    l.ents.push_back(ent);
    l.sources.push_back(node.id);
    m_nameBytes += node.name.size();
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
        std::vector<walk::Listing>().swap(m_listings);
        std::vector<uint32_t>().swap(m_listingOf);
        return;
    }
    uint32_t own = kNoId;
    if (node.kind == 1) {
        own = static_cast<uint32_t>(m_listings.size());
        m_listings.emplace_back();
        m_listings.back().dir = node.id;
    }
    m_listingOf.push_back(own);
    if (i == 0 || !node.parent || m_entryError) {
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
    if (entries > m_limits.maxEntries || entries > 0xFFFFFFFFull ||
        m_nameBytes + partBytes > m_limits.maxNameBytes || m_nameBytes + partBytes > 0xFFFFFFFFull) {
        refuse("Scan too large");
    }
    const auto shift = static_cast<uint32_t>(c);
    std::vector<walk::Listing> listings;
    listings.reserve(c + m_listings.size());
    for (uint32_t k = 0; k < shift; ++k) {
        walk::Listing synthetic;
        synthetic.dir = k;
        synthetic.names.assign(parts[k]);
        synthetic.ents.push_back({0, 0, 0, k + 1, static_cast<uint16_t>(parts[k].size()), 1});
        listings.push_back(std::move(synthetic));
    }
    for (walk::Listing& l : m_listings) {
        l.dir += shift;
        for (walk::RawEnt& ent : l.ents) {
            if (ent.child != walk::kNoChild) {
                ent.child += shift;
            }
        }
        listings.push_back(std::move(l));
    }
    std::vector<walk::Listing>().swap(m_listings);
    std::vector<uint32_t>().swap(m_listingOf);
    const uint64_t nodes = m_count;

    std::vector<uint32_t> nodeOf;
    Index index = Index::build(std::move(listings), 0, 0, home, &nodeOf);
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
    std::vector<uint32_t> ids;
    if (*rootEntry == madeByRoot && !hasDuplicateNames(index)) {
        ids = std::move(nodeOf);
    } else {
        ids = idsByNames(index, nodeOf, *rootEntry);
    }
    std::vector<uint32_t> byId(nodes, kNoId);
    for (uint32_t e = 0; e < ids.size(); ++e) {
        if (ids[e] != kNoId) {
            byId[ids[e]] = e;
        }
    }
    return std::make_unique<Snapshot>(std::make_unique<Live>(std::move(index)), std::move(ids),
                                      std::move(byId));
}

}  // namespace quarry::service
