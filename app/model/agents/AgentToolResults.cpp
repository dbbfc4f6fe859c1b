// SPDX-License-Identifier: MIT
#include "model/agents/AgentToolResults.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/history/ScanFileIndex.h"
#include "model/AppLog.h"
#include "model/agents/AgentsModule.h"

namespace zizarer::AgentToolResults {

using Object = AgentJSON::Object;

namespace {

// Turns scans, saved snapshots, duplicate groups and drive lists into the JSON that agents
// receive. scanQuery() chooses by tool name; its listings filter node IDs and pass them to
// PageCollector, which orders them by size and cuts out the requested page, and nodeItem() writes
// each entry. changes() compares two saved scans file by file and falls back to their summary
// records if that fails. The functions keep no state between calls and work on what they are
// given, so they can run in a job. Node IDs are indexes into scan.nodes and are range-checked
// before nodeItem() gets them.
[[noreturn]] void fail(const char* message) {
    throw agentbridge::AgentSecurity::failure(message);
}

bool isASCII(std::string_view text) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII only, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Case-insensitive containment. Plain ASCII on both sides is compared byte by
// byte (the common case, and the hot loop of a search over millions of
// paths); anything else by Qt's case folding.
class PathQuery {
public:
    // The members are initialised in the order they are declared, so the text is moved in first
    // and the other two read it from there. The body then lowers the ASCII letters once, so that a
    // search need not do it for each path.
    explicit PathQuery(std::string query)
        : m_text(std::move(query)), m_ascii(isASCII(m_text)), m_folded(QString::fromStdString(m_text)) {
        std::transform(m_text.begin(), m_text.end(), m_text.begin(), lower);
    }

    bool isEmpty() const { return m_text.empty(); }

    bool foundIn(std::string_view path) const {
        // Both sides must be ASCII for the byte comparison. An ASCII query against a path with
        // other characters takes the Qt route, where case folding covers the whole of Unicode.
        if (m_ascii && isASCII(path)) {
            // Only the path's byte is lowered, because m_text already is.
            auto hit = std::search(path.begin(), path.end(), m_text.begin(), m_text.end(),
                                   [](char a, char b) { return lower(a) == b; });
            // An empty query matches everything. The second test is needed for an empty path,
            // where the search returns the end even though it found the empty text.
            return hit != path.end() || m_text.empty();
        }
        return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))
            .contains(m_folded, Qt::CaseInsensitive);
    }

private:
    std::string m_text;
    bool m_ascii;
    QString m_folded;
};

// Builds node paths into one buffer, as ScanResult::path does, without a
// new string per node.
class PathBuilder {
public:
    explicit PathBuilder(const diskcore::ScanResult& scan) : m_scan(scan) {}

    // Climbs from the node to the root collecting names, then appends them in reverse. With root
    // "/data", node "b" inside "a" gives "/data/a/b", and ID 0 gives the root path itself. The
    // returned reference is to the shared buffer, so the next call overwrites it.
    const std::string& path(int64_t id) {
        const auto& nodes = m_scan.nodes;
        m_names.clear();
        int64_t current = id;
        size_t steps = 0;
        // Node 0 ends the climb because rootPath already stands for it. The step count ends it too
        // if damaged parent links form a loop.
        while (current > 0 && static_cast<size_t>(current) < nodes.size() && steps++ < nodes.size()) {
            const diskcore::DiskNode& node = nodes[static_cast<size_t>(current)];
            m_names.push_back(node.name);
            if (!node.hasParent()) {
                break;
            }
            current = node.parentId;
        }
        m_out.assign(m_scan.rootPath);
        for (auto it = m_names.rbegin(); it != m_names.rend(); ++it) {
            // Adds a slash only where one is missing, so the root "/" gives "/a" and not "//a".
            if (m_out.empty() || m_out.back() != '/') {
                m_out.push_back('/');
            }
            m_out.append(*it);
        }
        return m_out;
    }

private:
    const diskcore::ScanResult& m_scan;
    std::vector<std::string_view> m_names;
    std::string m_out;
};

int64_t allocated(const diskcore::ScanResult& scan, int64_t id) {
    return scan.nodes[static_cast<size_t>(id)].allocatedBytes;
}

// Collects the matches of a listing and gives its page: the matches ordered
// by size, largest first (ties keep the order they were added in), then the
// window [offset, offset + limit). While that window ends early in the order
// (the usual case) only its candidates are kept, so a search that matches a
// million nodes neither holds nor sorts them all.
class PageCollector {
public:
    static constexpr int64_t kBounded = 4096;

    // m_keep is how many of the largest matches the page needs: offset 40 and limit 20 keep 60.
    // Above kBounded it switches to collecting everything, as with offset 4000 and limit 200,
    // which make 4200. A larger offset gets 4097 without the addition, so a huge one cannot
    // overflow.
    PageCollector(const diskcore::ScanResult& scan, int64_t limit, int64_t offset)
        : m_scan(scan), m_limit(limit), m_offset(offset), m_keep(offset > kBounded ? kBounded + 1 : offset + limit) {}

    void add(int64_t id) {
        // Counted before anything is dropped, so the total covers all matches, not just those
        // kept.
        ++m_total;
        if (m_keep > kBounded) {
            m_all.push_back(id);
            return;
        }
        // After every kept node of at least its size: ties stay in order.
        auto at = std::upper_bound(m_kept.begin(), m_kept.end(), id,
                                   [&](int64_t a, int64_t b) { return allocated(a) > allocated(b); });
        // A match that sorts last in a full list cannot reach the page. With two places and sizes
        // 90 and 50 kept, another 50 is dropped here, while a 70 goes in between and pushes the
        // old 50 out.
        if (at == m_kept.end() && static_cast<int64_t>(m_kept.size()) >= m_keep) {
            return;
        }
        m_kept.insert(at, id);
        if (static_cast<int64_t>(m_kept.size()) > m_keep) {
            m_kept.pop_back();
        }
    }

    AgentJSON page() {
        std::vector<int64_t>& ordered = m_keep > kBounded ? m_all : m_kept;
        if (m_keep > kBounded) {
            // The sort is stable so that equal sizes stay in the order they were added, as in the
            // bounded case; otherwise the order of ties would depend on the offset.
            std::stable_sort(ordered.begin(), ordered.end(),
                             [&](int64_t a, int64_t b) { return allocated(a) > allocated(b); });
        }
        AgentJSON::Array items;
        const auto size = static_cast<int64_t>(ordered.size());
        // An offset past the end gives an empty page: offset 500 with 30 matches starts at 30 and
        // adds nothing, while the total still says 30.
        for (int64_t i = std::min(m_total, m_offset); i < size && static_cast<int64_t>(items.size()) < m_limit; ++i) {
            items.push_back(nodeItem(m_scan, ordered[static_cast<size_t>(i)]));
        }
        return Object{{"total", AgentJSON::integer(m_total)},
                      {"offset", AgentJSON::integer(m_offset)},
                      {"items", items}};
    }

private:
    int64_t allocated(int64_t id) const { return m_scan.nodes[static_cast<size_t>(id)].allocatedBytes; }

    const diskcore::ScanResult& m_scan;
    int64_t m_limit;
    int64_t m_offset;
    int64_t m_keep;
    int64_t m_total = 0;
    std::vector<int64_t> m_kept;
    std::vector<int64_t> m_all;
};

AgentJSON page(const diskcore::ScanResult& scan, const std::vector<int64_t>& matches, int64_t limit,
               int64_t offset) {
    // Equal sizes keep the order of the given IDs, so the caller's order decides ties.
    PageCollector collector(scan, limit, offset);
    for (int64_t id : matches) {
        collector.add(id);
    }
    return collector.page();
}

// The `limit` largest of the ids 1...count-1, largest first, equal sizes in
// id order: a bounded selection instead of a sort of every node.
std::vector<int64_t> largestNodes(const diskcore::ScanResult& scan, int64_t limit) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    auto before = [&](int64_t a, int64_t b) {
        return allocated(scan, a) != allocated(scan, b) ? allocated(scan, a) > allocated(scan, b) : a < b;
    };
    std::vector<int64_t> kept;
    // One place more than the limit, because a node is inserted before the smallest is dropped.
    kept.reserve(static_cast<size_t>(limit) + 1);
    for (int64_t i = 1; i < count; ++i) {
        // Needs a limit of at least 1, as kept.back() is read once the list is full. With limit 2
        // and sizes 10, 30, 30, 40 for IDs 1 to 4, the list goes [1], [2, 1], [2, 3], [4, 2].
        if (static_cast<int64_t>(kept.size()) == limit && !before(i, kept.back())) {
            continue;
        }
        kept.insert(std::upper_bound(kept.begin(), kept.end(), i, before), i);
        if (static_cast<int64_t>(kept.size()) > limit) {
            kept.pop_back();
        }
    }
    return kept;
}

std::string lowerExtension(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), lower);
    // Leading and trailing dots go, so ".JPG" and "jpg." both become "jpg". Text made of dots
    // alone becomes empty, which search() takes as no extension filter.
    text.erase(0, text.find_first_not_of('.'));
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// The path extension of a file name as the platform sees it: the text after
// the last dot, none for a name that starts with its only dot.
bool hasExtension(std::string_view name, std::string_view extension) {
    auto dot = name.rfind('.');
    // For "photo.JPG" and "jpg" the dot is at 5 and 9 - 5 - 1 = 3 characters follow, so the
    // lengths agree and the letters are compared. ".profile" has its only dot at 0 and so has no
    // extension.
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot - 1 != extension.size()) {
        return false;
    }
    for (size_t i = 0; i < extension.size(); ++i) {
        // Only the name is lowered; the extension must come in lower case, as lowerExtension()
        // leaves it.
        if (lower(name[dot + 1 + i]) != extension[i]) {
            return false;
        }
    }
    return true;
}

// Applies the filters from cheap to costly: size, then extension, then the path, which is built
// just for nodes that passed the first two. A filter that was not given lets all nodes through.
AgentJSON search(const AgentJSON& arguments, const diskcore::ScanResult& scan, int64_t limit, int64_t offset,
                 const diskcore::CancellationToken& cancel) {
    const PathQuery query(arguments["query"].string() ? *arguments["query"].string() : std::string());
    const std::string extension =
        arguments["extension"].string() ? lowerExtension(*arguments["extension"].string()) : std::string();
    const int64_t threshold = arguments["minimumBytes"].int64().value_or(0);
    const auto count = static_cast<int64_t>(scan.nodes.size());
    PathBuilder paths(scan);
    PageCollector matches(scan, limit, offset);
    for (int64_t i = 0; i < count; ++i) {
        // Checks for cancellation at node 0 and then once in 65536 nodes, which keeps the cost out
        // of the loop.
        if ((i & 0xFFFF) == 0) {
            cancel.throwIfCancelled();
        }
        const auto& n = scan.nodes[static_cast<size_t>(i)];
        if (n.allocatedBytes < threshold) {
            continue;
        }
        // With an extension given, folders drop out, even one named like "photos.jpg".
        if (!extension.empty() && (n.isDirectory || !hasExtension(n.name, extension))) {
            continue;
        }
        if (!query.isEmpty() && !query.foundIn(paths.path(i))) {
            continue;
        }
        matches.add(i);
    }
    return matches.page();
}

AgentJSON fileEntry(const std::optional<diskcore::ScanFileEntry>& entry) {
    // Null stands for a file that is absent on that side of the comparison: no "before" for a new
    // file, no "after" for a deleted one.
    if (!entry) {
        return AgentJSON();
    }
    return Object{{"logicalBytes", AgentJSON::integer(entry->logicalBytes)},
                  {"allocatedBytes", AgentJSON::integer(entry->allocatedBytes)},
                  {"modified", iso8601(entry->modified.unixSeconds())},
                  {"symlink", entry->isSymlink}};
}

std::map<std::string, int64_t> sizesByPath(const diskcore::ScanResult& scan, const diskcore::CancellationToken& cancel) {
    std::map<std::string, int64_t> sizes;
    for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        // True first at node 4095 and then once in 4096, so a summary with fewer nodes is read
        // without a check.
        if ((id & 4095) == 4095) {
            cancel.throwIfCancelled();
        }
        sizes[scan.path(id)] = allocated(scan, id);
    }
    return sizes;
}

// The two summary records compared by full path: what compact and older
// saved scans still allow.
AgentJSON topLevelChanges(const diskcore::SavedScanSnapshot& before, const diskcore::SavedScanSnapshot& after,
                          const std::string& queryText, int64_t limit, const diskcore::CancellationToken& cancel) {
    const PathQuery query(queryText);
    const auto beforeSizes = sizesByPath(before.scan, cancel);
    const auto afterSizes = sizesByPath(after.scan, cancel);
    struct Change {
        std::string path;
        int64_t before, after;
    };
    std::map<std::string, Change> all;
    for (const auto& [path, size] : beforeSizes) {
        // Begins by treating each old path as gone, with a later size of 0; the next loop corrects
        // those that still exist.
        all[path] = Change{path, size, 0};
    }
    for (const auto& [path, size] : afterSizes) {
        // A path found only in the later scan goes in with an earlier size of 0. For one already
        // present try_emplace changes nothing, so its earlier size survives and only the later one
        // is filled in.
        auto [it, inserted] = all.try_emplace(path, Change{path, 0, size});
        if (!inserted) {
            it->second.after = size;
        }
    }
    std::vector<Change> kept;
    for (auto& [path, change] : all) {
        // Paths of unchanged size are left out, as are those that do not match a query.
        if (change.before != change.after && (query.isEmpty() || query.foundIn(path))) {
            kept.push_back(std::move(change));
        }
    }
    // Subtracts as doubles, because the difference of two 64-bit sizes could overflow an integer.
    auto delta = [](const Change& c) { return static_cast<double>(c.after) - static_cast<double>(c.before); };
    // Sorted by size of change whatever its direction, so -300 comes before +200. Equal changes
    // stay in path order, which the map supplied.
    std::stable_sort(kept.begin(), kept.end(),
                     [&](const Change& a, const Change& b) { return std::fabs(delta(a)) > std::fabs(delta(b)); });
    AgentJSON::Array items;
    for (size_t i = 0; i < kept.size() && static_cast<int64_t>(i) < limit; ++i) {
        items.push_back(Object{{"path", kept[i].path},
                               {"beforeBytes", AgentJSON::integer(kept[i].before)},
                               {"afterBytes", AgentJSON::integer(kept[i].after)},
                               {"deltaBytes", delta(kept[i])}});
    }
    return Object{{"coverage", "Saved history coverage; compact snapshots contain top-level sizes only."},
                  {"changes", items}};
}

}  // namespace

std::string iso8601(double unixSeconds) {
    // Rounds down rather than toward zero, so that times before 1970 fall in the right second:
    // -0.5 becomes -1, or 1969-12-31T23:59:59Z.
    std::time_t t = static_cast<std::time_t>(std::floor(unixSeconds));
    std::tm utc{};
    // Fills the caller's own struct; gmtime would use one shared buffer, which jobs running at the
    // same time could overwrite.
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

AgentJSON nodeItem(const diskcore::ScanResult& scan, int64_t id) {
    // The ID is not checked here, so the caller must have made sure that it lies within the scan.
    const auto& n = scan.nodes[static_cast<size_t>(id)];
    return Object{{"nodeID", AgentJSON::integer(id)},
                  {"path", scan.path(id)},
                  {"directory", n.isDirectory},
                  {"logicalBytes", AgentJSON::integer(n.logicalBytes)},
                  {"attributedBytes", AgentJSON::integer(n.allocatedBytes)},
                  {"modified", iso8601(n.modified.unixSeconds())}};
}

AgentJSON scanQuery(const std::string& name, const AgentJSON& arguments, const diskcore::ScanResult& scan,
                    const std::set<int64_t>& quickWins, const std::set<int64_t>& developerRoots, int64_t limit,
                    int64_t offset, const diskcore::CancellationToken& cancel) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (name == "zizarer_scan_summary") {
        AgentJSON::Array largest;
        for (int64_t id : largestNodes(scan, limit)) {
            largest.push_back(nodeItem(scan, id));
        }
        // Node 0 is the root and carries the totals. The count test gives 0 for a scan without
        // nodes, where reading node 0 would be out of bounds.
        return Object{{"root", scan.rootPath},
                      {"scanStarted", iso8601(scan.started.unixSeconds())},
                      {"allocatedBytes", AgentJSON::integer(count ? scan.nodes[0].allocatedBytes : 0)},
                      {"logicalBytes", AgentJSON::integer(count ? scan.nodes[0].logicalBytes : 0)},
                      {"skipped", AgentJSON::integer(scan.skipped)},
                      {"largest", largest},
                      {"accounting",
                       "Attributed scan allocation; APFS sharing and snapshots can reduce actual reclaimed space."}};
    }
    if (name == "zizarer_list_folder") {
        auto id = arguments["nodeID"].int64();
        // The range is tested before the node is read. A file is refused too, since the listing is
        // of a folder's children.
        if (!id || *id < 0 || *id >= count || !scan.nodes[static_cast<size_t>(*id)].isDirectory) {
            fail("Choose a scanned directory node ID.");
        }
        std::vector<int64_t> children;
        for (int64_t child : scan.children(*id)) {
            // A child outside the scan is left out rather than read.
            if (child >= 0 && child < count) {
                children.push_back(child);
            }
        }
        return page(scan, children, limit, offset);
    }
    if (name == "zizarer_search_files") {
        return search(arguments, scan, limit, offset, cancel);
    }
    if (name == "zizarer_cleanup_suggestions" || name == "zizarer_dev_artifacts") {
        const std::set<int64_t>& ids = name == "zizarer_cleanup_suggestions" ? quickWins : developerRoots;
        std::vector<int64_t> matches;
        // The set yields IDs in ascending order, so equal sizes are listed by ID. IDs that this
        // scan does not have are dropped before they can be used as indexes.
        for (int64_t id : ids) {
            if (id >= 0 && id < count) {
                matches.push_back(id);
            }
        }
        return page(scan, matches, limit, offset);
    }
    fail("Invalid tool arguments or unsupported tool.");
}

AgentJSON duplicateGroups(const std::vector<diskcore::DuplicateGroup>& groups, const diskcore::ScanResult* scan) {
    AgentJSON::Array out;
    for (const auto& group : groups) {
        AgentJSON::Array ids;
        AgentJSON::Array members;
        for (int64_t id : group.nodeIDs()) {
            ids.push_back(AgentJSON::integer(id));
            // An ID that cannot be looked up, or any ID when there is no scan, still appears in
            // nodeIDs but gets no entry in members, so the two lists may differ in length.
            if (scan && id >= 0 && id < static_cast<int64_t>(scan->nodes.size())) {
                const auto& n = scan->nodes[static_cast<size_t>(id)];
                members.push_back(Object{{"nodeID", AgentJSON::integer(id)},
                                         {"path", scan->path(id)},
                                         {"modified", iso8601(n.modified.unixSeconds())},
                                         {"logicalBytes", AgentJSON::integer(n.logicalBytes)},
                                         {"allocatedBytes", AgentJSON::integer(n.allocatedBytes)}});
            }
        }
        out.push_back(Object{{"id", group.id()},
                             {"nodeIDs", ids},
                             {"members", members},
                             {"wastedBytes", AgentJSON::integer(group.wastedBytes())}});
    }
    return out;
}

AgentJSON savedScanEntry(const diskcore::SavedScanSnapshot& snapshot) {
    const auto& nodes = snapshot.scan.nodes;
    return Object{{"id", snapshot.id.text()},
                  {"root", snapshot.scan.rootPath},
                  {"savedAt", iso8601(snapshot.savedAt.unixSeconds())},
                  {"allocatedBytes", AgentJSON::integer(nodes.empty() ? 0 : nodes[0].allocatedBytes)},
                  {"nodes", AgentJSON::integer(static_cast<int64_t>(nodes.size()))},
                  {"skipped", AgentJSON::integer(snapshot.scan.skipped)}};
}

AgentJSON changes(const diskcore::SavedScanSnapshot& before, const diskcore::SavedScanSnapshot& after,
                  const std::string& directory, const std::string& query, int64_t limit,
                  const diskcore::CancellationToken& cancel, diskcore::FileLayer& layer) {
    diskcore::ScanFileDiff diff;
    try {
        diff = diskcore::ScanFileIndex::compare(before, after, directory, query, limit, cancel, layer);
    } catch (const diskcore::CancelledError&) {
        // Cancellation is passed on before the general handler can see it; otherwise a cancelled
        // job would start the fallback comparison instead of stopping.
        throw;
    } catch (const std::exception&) {
        // The saved file lists could not be compared: the top-level changes
        // answer instead.
        logFailure(lcAgents, "Could not compare the saved scans file by file");
        // The fallback takes no folder, so its answer covers the whole scan even when a directory
        // was given. The coverage text tells the reader which of the two comparisons answered.
        return topLevelChanges(before, after, query, limit, cancel);
    }
    AgentJSON::Array items;
    for (const auto& change : diff.changes) {
        items.push_back(Object{{"path", change.path},
                               {"kind", std::string(diskcore::ScanFileChange::text(change.kind))},
                               {"before", fileEntry(change.before)},
                               {"after", fileEntry(change.after)},
                               {"logicalDelta", AgentJSON::integer(change.logicalDelta())},
                               {"allocatedDelta", AgentJSON::integer(change.allocatedDelta())}});
    }
    // The count and the two totals are taken from the comparison itself, not added up from the
    // listed items.
    return Object{{"coverage", "Per-file metadata index"},
                  {"partialCoverage", diff.partialCoverage},
                  {"changeCount", AgentJSON::integer(diff.changeCount)},
                  {"truncated", diff.truncated},
                  {"logicalDelta", AgentJSON::integer(diff.logicalDelta)},
                  {"allocatedDelta", AgentJSON::integer(diff.allocatedDelta)},
                  {"changes", items}};
}

AgentJSON drives(const std::vector<diskcore::DriveCapacity>& capacities) {
    AgentJSON::Array out;
    for (const auto& drive : capacities) {
        out.push_back(Object{{"id", drive.id},
                             {"name", drive.name},
                             {"freeBytes", AgentJSON::integer(drive.freeBytes)},
                             {"capacityBytes", AgentJSON::integer(drive.totalBytes)}});
    }
    return out;
}

}  // namespace zizarer::AgentToolResults
