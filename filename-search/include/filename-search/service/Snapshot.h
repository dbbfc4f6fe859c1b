// SPDX-License-Identifier: MIT
// The one loaded scan of the service: its index and the request's node ids.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filename-search/live/Live.h"
#include "filename-search/service/Request.h"
#include "filename-search/walk/GrowBuffer.h"
#include "filename-search/walk/Listing.h"

namespace quarry::service {

inline constexpr uint32_t kNoId = 0xFFFFFFFFu;

// The 32-bit totals of the index, checked before it is built. The defaults
// are the format's own limits; tests lower them.
struct LoadLimits {
    // Entries of the index ("/", the folders above the root, every node).
    // Entry numbers must stay below 0xFFFFFFFF, which marks overlay hits.
    uint64_t maxEntries = 0xFFFFFFFFull;
    // Name bytes of all entries together (offsets are 32-bit).
    uint64_t maxNameBytes = 0xFFFFFFFFull;
    // A folder whose names already hold this many bytes takes no more.
    uint64_t maxFolderNameBytes = 0x100000000ull;
};

// The answer to a search: (node id, score) pairs, best first, and the time
// the search took.
struct SearchReply {
    std::vector<std::pair<uint32_t, int32_t>> hits;
    uint64_t tookUs = 0;
};

class Snapshot;

// Builds a snapshot from the nodes of a load while they are read: the
// folder listings grow as nodes arrive, and the tree's rules are checked on
// the way; the verdict waits for finish(), which also knows the root.
// Not thread-safe.
class ScanLoader : public NodeSink {
public:
    explicit ScanLoader(LoadLimits limits = {}) : m_limits(limits) {}

    void add(const NodeRecord& node) override;

    // The snapshot of the nodes received under `root`. Throws
    // diskcore::EngineError (domain "quarryd", code 1) with the wire texts
    // "Invalid scan root", "Filename too long", "Invalid scan tree",
    // "Parent is not a directory", "Scan too large" and "Root not indexed",
    // checked in that order. `home` only affects the directory priors.
    // Consumes the loader's state; call once.
    std::unique_ptr<Snapshot> finish(std::string_view root, std::string_view home);

private:
    void entry(uint32_t listing, const NodeRecord& node, uint32_t child);
    // The listings in shared storage, the folders above the root first.
    walk::FlatListings flatListings(const std::vector<std::string_view>& parts, uint32_t shift);

    LoadLimits m_limits;
    uint64_t m_count = 0;
    bool m_rootOk = false;
    std::optional<std::string> m_treeError;
    std::optional<std::string> m_entryError;
    // The entries so far, in node order (node i > 0 is entry i - 1): their
    // names back to back, their records (`child` holds the node id of a
    // folder until finish()) and the listing of the folder holding each.
    GrowBuffer<char> m_names;
    bool m_namesOverflow = false;
    GrowBuffer<walk::RawEnt> m_ents;
    GrowBuffer<uint32_t> m_entFolder;
    // Per node: its listing, or kNoId for a node that is not a folder.
    GrowBuffer<uint32_t> m_listingOf;
    // Per listing: the folder's node id and the bytes of its names.
    std::vector<uint32_t> m_listingNode;
    std::vector<uint64_t> m_listingNames;
};

// A loaded scan. Searches are served one at a time (the loop's thread);
// the searcher spreads its work over the pool.
class Snapshot {
public:
    // `root` is the scan's root as loaded (absolute); it is resolved here,
    // once, through symbolic links.
    Snapshot(std::unique_ptr<Live> live, BigVector<uint32_t> ids, BigVector<uint32_t> byId,
             std::string_view root);

    const Live& live() const { return *m_live; }
    // The request id of an index entry, or nothing (the folders above the
    // root, overlay hits).
    std::optional<uint32_t> idOf(uint32_t entry) const;
    // The index entry of a request id, or nothing.
    std::optional<uint32_t> entryOf(uint32_t id) const;

    // Answers "q" within the folder `scope` (a request id). Throws
    // diskcore::EngineError with the query's message, "Use filename
    // filters; content search is not supported", "Folder not in this scan"
    // or "Search scope must be a folder". An "in:" folder (resolved through
    // links by the query) below the root's resolved form stands for the same
    // place below the root as loaded; one that is not a folder of the scan
    // inside the scope gives no hits and a time of 0. Scopes are entries, so
    // their depth does not matter.
    SearchReply search(std::string_view q, uint32_t scope, std::string_view home) const;

private:
    // The "in:" folder in the form the index holds its paths.
    std::string loadedForm(const std::string& folder) const;

    std::unique_ptr<Live> m_live;
    BigVector<uint32_t> m_ids;
    BigVector<uint32_t> m_byId;
    // The root as loaded and as resolved, both without a trailing "/" (so
    // "/" is empty); the same text when the root could not be resolved.
    std::string m_root;
    std::string m_resolvedRoot;
};

// The plain name components of a root: "." and ".." and empty parts
// dropped.
std::vector<std::string_view> rootComponents(std::string_view root);

// $HOME as it stands (relative too), or "" when unset, empty or not UTF-8;
// never the password database's.
std::string homeFolder();

}  // namespace quarry::service
