// SPDX-License-Identifier: MIT
#include "diskcore/history/ScanFileIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/StoredFile.h"
#include "history/CompanionFiles.h"
#include "history/HistoryFolder.h"
#include "history/JsonLines.h"
#include "history/LineCursor.h"
#include "history/ParallelArena.h"
#include "scan/ScanJsonReader.h"

namespace diskcore {

namespace rd = scanjson::reader;

namespace {

// Paths are mostly slashes apart: they are written plain (readers accept
// either form).
const jsonlines::WriterMessages kWriterMessages{
    ScanFileIndex::kDomain,       ScanFileIndex::kCannotCreate,  ScanFileIndex::kStorageLimit,
    ScanFileIndex::kCannotFinish, ScanFileIndex::kCannotPublish, false};
const jsonlines::ReaderMessages kReaderMessages{ScanFileIndex::kDomain, ScanFileIndex::kCannotRead,
                                                ScanFileIndex::kGrew,
                                                ScanFileIndex::kRecordTooLarge};

// A symlink counts as an entry even when it is also flagged as a directory; only real folders get
// no line. The header's count and the written lines both rest on this test. If they disagreed,
// readAt() would reject the file as incomplete.
bool isEntry(const DiskNode& node) {
    return !node.isDirectory || node.isSymlink;
}

// Used only for a root that is itself an entry. Field names and order match appendEntryLine(), so
// readEntryLine() can take this line too.
void encodeEntry(JsonWriter& out, std::string_view path, const DiskNode& node) {
    out.beginObject();
    out.field("path", path);
    out.field("logicalBytes", node.logicalBytes);
    out.field("allocatedBytes", node.allocatedBytes);
    out.field("modified", node.modified.secondsSinceReferenceDate);
    out.field("isSymlink", node.isSymlink);
    out.endObject();
}

// The line encodeEntry() writes, appended directly.
void appendEntryLine(std::string& out, std::string_view path, const DiskNode& node) {
    // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars() always has
    // room here and its error code needs no check.
    char digits[24];
    out.append(R"({"path":)");
    JsonWriter::appendString(out, path, false);
    out.append(R"(,"logicalBytes":)");
    out.append(digits, std::to_chars(digits, digits + sizeof digits, node.logicalBytes).ptr);
    out.append(R"(,"allocatedBytes":)");
    out.append(digits, std::to_chars(digits, digits + sizeof digits, node.allocatedBytes).ptr);
    out.append(R"(,"modified":)");
    JsonWriter::appendDouble(out, node.modified.secondsSinceReferenceDate);
    out.append(node.isSymlink ? R"(,"isSymlink":true})" : R"(,"isSymlink":false})");
}

// What one pass over the nodes says before anything is written: how many
// nodes are entries, and the first node whose parent is neither the root
// nor a folder before it (the node count when there is none). Every node
// before that one hangs from the root by a chain of folders with falling ids.
struct NodeSurvey {
    int64_t entryCount = 0;
    size_t broken = 0;
};

// Counts and checks in parallel. Chunks are joined by a sum and a minimum, so the result does not
// depend on how the range is split. If node 2 of four names parent 5, `broken` is 2, while
// `entryCount` still covers all four nodes.
NodeSurvey surveyNodes(const NodeArray& nodes, const CancellationToken& cancel) {
    auto hangsFromFolder = [&nodes](size_t i) {
        const DiskNode& node = nodes[i];
        // A parent must have a lower id than its child. That rules out cycles and guarantees that
        // the climb in FolderPath::of() ends at node 0.
        if (!node.hasParent() || node.parentId < 0 || node.parentId >= static_cast<int64_t>(i)) {
            return false;
        }
        return node.parentId == 0 || !isEntry(nodes[static_cast<size_t>(node.parentId)]);
    };
    // The starting value must not affect a minimum: nodes.size() lies above every index, whereas 0
    // would win every comparison and report the root as broken.
    const NodeSurvey none{0, nodes.size()};
    return history::parallelArena().arena().execute([&] {
        return tbb::parallel_reduce(
            tbb::blocked_range<size_t>(0, nodes.size(), 4096), none,
            [&](const tbb::blocked_range<size_t>& range, NodeSurvey survey) {
                cancel.throwIfCancelled();
                for (size_t i = range.begin(); i < range.end(); ++i) {
                    survey.entryCount += isEntry(nodes[i]) ? 1 : 0;
                    // The root has no parent to check. Once a chunk has found a broken node, later
                    // ones cannot lower the minimum, so their test is skipped while counting goes
                    // on.
                    if (i > 0 && i < survey.broken && !hangsFromFolder(i)) {
                        survey.broken = i;
                    }
                }
                return survey;
            },
            [](const NodeSurvey& a, const NodeSurvey& b) {
                return NodeSurvey{a.entryCount + b.entryCount, std::min(a.broken, b.broken)};
            });
    });
}

// Must be the first line written, since readAt() takes the first line as the header and compares
// `entryCount` with the number of lines that follow.
void writeHeader(jsonlines::Writer& file, const ScanResult& scan, int64_t entryCount) {
    JsonWriter& out = file.beginLine();
    out.beginObject();
    out.field("version", ScanFileIndex::kVersion);
    out.field("root", scan.rootPath);
    out.field("started", scan.started.secondsSinceReferenceDate);
    out.field("partial", ScanFileIndex::isPartial(scan));
    out.field("entryCount", entryCount);
    out.endObject();
    file.endLine();
}

// The relative path of the folder `id` (the root's is empty): the names
// from the root down, slash-separated. `id` hangs from the root by a chain
// of folders with falling ids.
class FolderPath {
public:
    // Climbs from `id` to the root collecting names, then joins them in reverse. If node 7 is "b"
    // in node 3, and node 3 is "a" in the root, the names come as b, a and the path is "a/b". The
    // root's own name is never added. The returned reference changes with the next call for
    // another folder, so callers copy it before extending it.
    const std::string& of(const NodeArray& nodes, int64_t id) {
        if (id == m_id) {
            return m_path;
        }
        m_names.clear();
        for (int64_t at = id; at != 0; at = nodes[static_cast<size_t>(at)].parentId) {
            m_names.push_back(nodes[static_cast<size_t>(at)].name);
        }
        m_path.clear();
        for (auto name = m_names.rbegin(); name != m_names.rend(); ++name) {
            if (!m_path.empty()) {
                m_path.push_back('/');
            }
            m_path.append(*name);
        }
        m_id = id;
        return m_path;
    }

private:
    // No node has id -1, so the first call always builds a path, even for the root, whose id is 0.
    int64_t m_id = -1;
    std::string m_path;
    // Views of the nodes' own names, deepest first. Kept as a member so that its capacity is
    // reused from folder to folder.
    std::vector<std::string_view> m_names;
};

// Writes every entry of the nodes before `broken`, in node order, then
// reports a broken hierarchy if there is one. Entries of one folder are
// consecutive nodes, so each block of lines builds a folder's path once
// from the names up its chain; nothing is gathered before the first line.
void writeEntries(jsonlines::Writer& file, const ScanResult& scan, size_t broken,
                  const CancellationToken& cancel) {
    const NodeArray& nodes = scan.nodes;
    // For an empty scan `broken` is 0, and `broken - 1` below would wrap around to a huge count.
    if (nodes.empty()) {
        return;
    }
    // When the scanned root is itself a file or symlink, it has no folder path to be relative to,
    // so its own name serves as the path.
    if (isEntry(nodes[0])) {
        encodeEntry(file.beginLine(), nodes[0].name, nodes[0]);
        file.endLine();
    }
    // The root is dealt with above, so position k stands for node k + 1. With `broken` at 5,
    // positions 0 to 3 cover nodes 1 to 4, the ones whose chain to the root is known to be sound.
    file.appendBlocks(
        broken - 1,
        [&nodes](std::string& block, size_t first, size_t end) {
            // Each block has its own path cache, so blocks share no changing state.
            FolderPath parent;
            std::string path;
            for (size_t k = first; k < end; ++k) {
                const DiskNode& node = nodes[k + 1];
                if (!isEntry(node)) {
                    continue;
                }
                path.assign(parent.of(nodes, node.parentId));
                // Children of the root get no leading slash; isValidEntry() would refuse such a
                // path on reading.
                if (!path.empty()) {
                    path.push_back('/');
                }
                path.append(node.name);
                appendEntryLine(block, path, node);
                block.push_back('\n');
            }
        },
        cancel);
    // Throwing here leaves writeIndex() before it returns the file, so publish() is not reached
    // for a broken hierarchy.
    if (broken < nodes.size()) {
        throw ScanFileIndex::error(ScanFileIndex::kBadHierarchy);
    }
}

// ---------------------------------------------------------------- reading

ScanFileIndex::Header decodeHeader(rd::od::parser& parser, simdjson::padded_string_view line) {
    return rd::withObject(parser, line, [](rd::od::object& object) {
        ScanFileIndex::Header header;
        rd::Required required;
        for (auto result : object) {
            rd::od::field field = rd::check(std::move(result));
            std::string_view k = rd::key(field);
            rd::od::value v = field.value();
            if (k == "version") {
                rd::requireNotNull(v, k);
                header.version = rd::readInt64(v, k);
                required.mark(0);
            } else if (k == "root") {
                rd::requireNotNull(v, k);
                header.root = rd::readString(v, k);
                required.mark(1);
            } else if (k == "started") {
                rd::requireNotNull(v, k);
                header.started = Date{rd::readDouble(v, k)};
                required.mark(2);
            } else if (k == "partial") {
                rd::requireNotNull(v, k);
                header.partial = rd::readBool(v, k);
                required.mark(3);
            } else if (k == "entryCount") {
                rd::requireNotNull(v, k);
                header.entryCount = rd::readInt64(v, k);
                required.mark(4);
            }
        }
        required.expect({"version", "root", "started", "partial", "entryCount"});
        return header;
    });
}

void decodeEntry(rd::od::parser& parser, simdjson::padded_string_view line, ScanFileEntry& entry) {
    rd::withObject(parser, line, [&entry](rd::od::object& object) {
        rd::Required required;
        for (auto result : object) {
            rd::od::field field = rd::check(std::move(result));
            std::string_view k = rd::key(field);
            rd::od::value v = field.value();
            if (k == "path") {
                rd::requireNotNull(v, k);
                entry.path.assign(rd::readString(v, k));
                required.mark(0);
            } else if (k == "logicalBytes") {
                rd::requireNotNull(v, k);
                entry.logicalBytes = rd::readInt64(v, k);
                required.mark(1);
            } else if (k == "allocatedBytes") {
                rd::requireNotNull(v, k);
                entry.allocatedBytes = rd::readInt64(v, k);
                required.mark(2);
            } else if (k == "modified") {
                rd::requireNotNull(v, k);
                entry.modified = Date{rd::readDouble(v, k)};
                required.mark(3);
            } else if (k == "isSymlink") {
                rd::requireNotNull(v, k);
                entry.isSymlink = rd::readBool(v, k);
                required.mark(4);
            }
        }
        // `entry` is reused from line to line and may hold part of a failed readEntryLine().
        // Requiring all five fields ensures that nothing left over passes for this line's data.
        required.expect({"path", "logicalBytes", "allocatedBytes", "modified", "isSymlink"});
    });
}

// Reads a line of exactly the form appendEntryLine() writes into `entry`
// and returns true; returns false for any other text, valid or not (`entry`
// is then unspecified), so that decodeEntry() decides.
bool readEntryLine(std::string_view line, ScanFileEntry& entry) {
    jsonlines::LineCursor in(line);
    double modified = 0;
    // The chain stops at the first mismatch. Reordered keys or a space after a colon are valid
    // JSON but fail a literal here, and the line then goes to decodeEntry().
    if (!in.literal(R"({"path":)") || !in.string(entry.path) ||
        !in.literal(R"(,"logicalBytes":)") || !in.integer(entry.logicalBytes) ||
        !in.literal(R"(,"allocatedBytes":)") || !in.integer(entry.allocatedBytes) ||
        !in.literal(R"(,"modified":)") || !in.number(modified) ||
        !in.literal(R"(,"isSymlink":)") || !in.flag(entry.isSymlink) || !in.literal("}") ||
        !in.atEnd()) {
        return false;
    }
    entry.modified = Date{modified};
    return true;
}

// Accepts relative paths without "." or ".." pieces, and sizes that are not negative. "a/../b" is
// refused because a whole piece equals "..", while "a/..b" passes.
bool isValidEntry(const ScanFileEntry& entry) {
    std::string_view path = entry.path;
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
    // The bound includes path.size() because a trailing slash puts `start` exactly there; the last
    // piece is then empty and the loop ends.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t stop = slash == std::string_view::npos ? path.size() : slash;
        std::string_view piece = path.substr(start, stop - start);
        if (piece == "." || piece == "..") {
            return false;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return entry.logicalBytes >= 0 && entry.allocatedBytes >= 0;
}

}  // namespace

EngineError ScanFileIndex::error(std::string_view message) {
    return EngineError(std::string(kDomain), 1, std::string(message));
}

std::string ScanFileIndex::fileName(const Uuid& id) {
    return historyfolder::hiddenName(id, ".index");
}

std::string ScanFileIndex::url(const Uuid& id, const std::string& directory) {
    return historyfolder::join(directory, fileName(id));
}

bool ScanFileIndex::isPartial(const ScanResult& scan) { return scan.isPartial(); }

void ScanFileIndex::write(const ScanResult& scan, const Uuid& id, const std::string& directory,
                          int64_t byteBudget, const CancellationToken& cancel, FileLayer& layer) {
    UniqueFd folder = historyfolder::openOr(directory, error(kCannotCreate));
    writeAt(scan, id, folder.get(), byteBudget, cancel, layer);
}

void ScanFileIndex::writeAt(const ScanResult& scan, const Uuid& id, int directoryFd,
                            int64_t byteBudget, const CancellationToken& cancel, FileLayer& layer) {
    // writeIndex() returns a finished file that is not yet published. If it throws, publish()
    // never runs.
    companions::writeIndex(scan, id, directoryFd, byteBudget, cancel, layer)->publish();
}

std::unique_ptr<jsonlines::Writer> companions::writeIndex(const ScanResult& scan, const Uuid& id,
                                                          int directoryFd, int64_t byteBudget,
                                                          const CancellationToken& cancel,
                                                          FileLayer& layer) {
    // The writer gets a random temporary name as well as the final one, so two writes for the same
    // id do not share a temporary file.
    auto file = std::make_unique<jsonlines::Writer>(
        layer, directoryFd, historyfolder::hiddenName(Uuid::random(), ".index-tmp"),
        ScanFileIndex::fileName(id), byteBudget, kWriterMessages);
    // The survey has to come before any output, because the header already states the number of
    // entries.
    const NodeSurvey survey = surveyNodes(scan.nodes, cancel);
    writeHeader(*file, scan, survey.entryCount);
    // The limit is the readers' limit on entry lines: folders are no lines,
    // so 2,000,000 files pass however many folders hold them.
    if (survey.entryCount > ScanFileIndex::kMaxEntries) {
        throw ScanFileIndex::error(ScanFileIndex::kTooManyNodes);
    }
    writeEntries(*file, scan, survey.broken, cancel);
    file->finishWriting();
    return file;
}

ScanFileIndex::Header ScanFileIndex::read(const Uuid& id, const std::string& directory,
                                          const EntryConsumer& entry,
                                          const CancellationToken& cancel, FileLayer& layer) {
    UniqueFd folder = historyfolder::openOr(directory, error(kUnavailable));
    return readAt(id, folder.get(), entry, cancel, layer);
}

ScanFileIndex::Header ScanFileIndex::readAt(const Uuid& id, int directoryFd,
                                            const EntryConsumer& consumer,
                                            const CancellationToken& cancel, FileLayer& layer) {
    // The empty HeaderConsumer tests false in the full overload, which then skips the header
    // callback.
    return readAt(id, directoryFd, HeaderConsumer(), consumer, cancel, layer);
}

// Entries reach `consumer` as they are read, before the file is known to be complete. A caller
// must therefore discard what it has gathered if this throws, even near the end.
ScanFileIndex::Header ScanFileIndex::readAt(const Uuid& id, int directoryFd,
                                            const HeaderConsumer& onHeader,
                                            const EntryConsumer& consumer,
                                            const CancellationToken& cancel, FileLayer& layer) {
    files::StoredFile file =
        files::openStoredFile(layer, directoryFd, fileName(id), jsonlines::kMaxFileBytes);
    // A file that cannot be opened is reported as unavailable, and any other fault as an invalid
    // file, so callers can tell the two apart.
    if (file.fault == files::StoredFileFault::cannotOpen) {
        throw error(kUnavailable);
    }
    if (!file.ok()) {
        throw error(kInvalidFile);
    }
    UniqueFd fd = std::move(file.fd);
    std::optional<Header> header;
    int64_t entries = 0;
    // One object serves every line, so a consumer must copy what it wants to keep.
    ScanFileEntry entry;
    rd::od::parser parser;
    jsonlines::Reader reader(layer, fd.get(), kReaderMessages, cancel);
    bool ended = reader.run([&](const char* data, size_t size, size_t capacity) {
        // `capacity` tells simdjson how far it may read beyond the line, so the line is parsed in
        // the reader's buffer without a padded copy.
        simdjson::padded_string_view line(data, size, capacity);
        if (!header) {
            header = decodeHeader(parser, line);
            // Checked before onHeader() runs, so the callback may size memory from `entryCount`:
            // it lies between 0 and kMaxEntries.
            if (header->version != kVersion || header->entryCount < 0 ||
                header->entryCount > kMaxEntries) {
                throw error(kUnsupportedVersion);
            }
            if (onHeader) {
                onHeader(*header);
            }
            return;
        }
        // Lines are counted apart from the header's claim, so a file with too many stops at the
        // first one over the limit instead of being read to its end.
        if (++entries > kMaxEntries) {
            throw error(kTooManyRecords);
        }
        if (!readEntryLine(std::string_view(data, size), entry)) {
            decodeEntry(parser, line, entry);
        }
        // Applies to both ways of reading a line, since neither checks the path's form or the sign
        // of the sizes.
        if (!isValidEntry(entry)) {
            throw error(kInvalidRecord);
        }
        consumer(entry);
    });
    // Catches a file cut off between lines, where every line is valid by itself: a header
    // promising 3 entries followed by 2 fails here. A file without lines fails too, as `header`
    // was never set.
    if (!ended || !header || entries != header->entryCount) {
        throw error(kIncomplete);
    }
    return *header;
}

}  // namespace diskcore
