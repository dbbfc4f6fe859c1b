// SPDX-License-Identifier: MIT
#include "filename-search/service/Snapshot.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "filename-search/query/Query.h"
#include "filename-search/query/Searcher.h"

namespace quarry::service {

namespace {

// Throws the error that the service loop turns into an error reply. As it never returns, the
// checks in search may use their optional values right after it.
[[noreturn]] void refuse(std::string message) {
    throw diskcore::EngineError("quarryd", 1, std::move(message));
}

// Hits beyond what the page lists, so the client can tell a longer list.
constexpr uint64_t kReplyLimit = 201;

}  // namespace

std::string homeFolder() {
    return diskcore::paths::homeFolder(diskcore::paths::searchServiceHomeRule()).value_or("");
}

// The two tables are inverse: m_ids leads from entry number to the client's id, m_byId back again,
// and kNoId marks a gap in either.
Snapshot::Snapshot(std::unique_ptr<Live> live, BigVector<uint32_t> ids, BigVector<uint32_t> byId,
                   std::string_view root)
    : m_live(std::move(live)),
      m_ids(std::move(ids)),
      m_byId(std::move(byId)),
      m_root(root),
      m_resolvedRoot(canonicalFolder(root.empty() ? "/" : root)) {
    // Removing trailing slashes turns "/" into "" and "/data/" into "/data", so a remainder that
    // starts with a slash can be appended directly.
    while (!m_root.empty() && m_root.back() == '/') {
        m_root.pop_back();
    }
}

// Rewrites a resolved path to the spelling the scan was loaded under. With root "/data" resolving
// to "/mnt/disk", "/mnt/disk/a" becomes "/data/a". Paths outside the root come back unchanged.
std::string Snapshot::loadedForm(const std::string& folder) const {
    if (m_resolvedRoot == m_root) {
        return folder;
    }
    const std::string_view resolved = m_resolvedRoot;
    // The slash test keeps "/mnt/disk2" from counting as a folder inside "/mnt/disk".
    if (folder == resolved ||
        (folder.size() > resolved.size() && folder.starts_with(resolved) && folder[resolved.size()] == '/')) {
        return m_root + folder.substr(resolved.size());
    }
    return folder;
}

std::optional<uint32_t> Snapshot::idOf(uint32_t entry) const {
    if (entry >= m_ids.size() || m_ids[entry] == kNoId) {
        return std::nullopt;
    }
    return m_ids[entry];
}

std::optional<uint32_t> Snapshot::entryOf(uint32_t id) const {
    if (id >= m_byId.size() || m_byId[id] == kNoId) {
        return std::nullopt;
    }
    return m_byId[id];
}

SearchReply Snapshot::search(std::string_view q, uint32_t scope, std::string_view home) const {
    Query query = Query::parse(q, home);
    if (query.content) {
        refuse("Use filename filters; content search is not supported");
    }
    const auto scopeEntry = entryOf(scope);
    if (!scopeEntry) {
        refuse("Folder not in this scan");
    }
    const Index& index = m_live->index();
    const auto scopeDir = index.directoryOf(*scopeEntry);
    if (!scopeDir) {
        refuse("Search scope must be a folder");
    }
    uint32_t folder = *scopeEntry;
    if (query.inFolder) {
        const auto entry = index.lookup(loadedForm(*query.inFolder));
        // Descendants of a directory fill one half-open range of entry numbers. The scope's own
        // entry lies outside that range, so it is compared separately.
        const bool inside = entry && (*entry == *scopeEntry || (*entry >= index.dirFirstChild()[*scopeDir] &&
                                                                *entry < index.dirSubtreeEnds()[*scopeDir]));
        // A folder that is unknown, outside the scope or not a directory gives an empty reply, not
        // an error.
        if (!inside || !index.directoryOf(*entry)) {
            return {};
        }
        folder = *entry;
    }
    // This replaces any limit written in the query text.
    query.limit = kReplyLimit;
    // The time covers the search and the translation to ids, not the parsing or the folder lookup.
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Hit> hits = Searcher(*m_live).searchIn(query, folder);
    SearchReply reply;
    reply.hits.reserve(hits.size());
    for (const Hit& hit : hits) {
        // A hit without a client id is dropped, so the reply can be shorter than the hit list.
        if (auto id = idOf(hit.entryNumber)) {
            reply.hits.emplace_back(*id, hit.score);
        }
    }
    const auto took = std::chrono::steady_clock::now() - started;
    reply.tookUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
    return reply;
}

}  // namespace quarry::service
