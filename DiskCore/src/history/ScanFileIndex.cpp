// SPDX-License-Identifier: MIT
#include "diskcore/history/ScanFileIndex.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/PopulatedMemory.h"
#include "diskcore/scan/NameArena.h"
#include "history/CompanionFiles.h"
#include "history/HistoryFolder.h"
#include "history/JsonLines.h"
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

bool isEntry(const DiskNode& node) {
    return !node.isDirectory || node.isSymlink;
}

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

void writeHeader(jsonlines::Writer& file, const ScanResult& scan) {
    int64_t entryCount = 0;
    for (const DiskNode& node : scan.nodes) {
        entryCount += isEntry(node) ? 1 : 0;
    }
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

// Relative paths of the folders met so far, by node id (folders only). The
// paths share large blocks and the slots are one populated array: a
// multi-million-node tree has hundreds of thousands of folders, and memory
// touched page by page is dear on virtual machines.
class FolderPaths {
public:
    explicit FolderPaths(size_t nodeCount)
        : m_slot(allocatePopulated<int32_t>(nodeCount)), m_count(nodeCount) {
        std::fill_n(m_slot.get(), nodeCount, -1);
        m_paths.emplace_back();
        if (nodeCount > 0) {
            m_slot[0] = 0;
        }
    }
    const std::string_view* find(int64_t id) const {
        if (id < 0 || static_cast<size_t>(id) >= m_count || m_slot[static_cast<size_t>(id)] < 0) {
            return nullptr;
        }
        return &m_paths[static_cast<size_t>(m_slot[static_cast<size_t>(id)])];
    }
    // The path of `id`: `parent`, "/" unless `parent` is empty, and `name`.
    void add(int64_t id, std::string_view parent, std::string_view name) {
        m_scratch.assign(parent);
        if (!m_scratch.empty()) {
            m_scratch.push_back('/');
        }
        m_scratch.append(name);
        m_slot[static_cast<size_t>(id)] = static_cast<int32_t>(m_paths.size());
        m_paths.push_back(m_text.intern(m_scratch));
    }

private:
    PopulatedArray<int32_t> m_slot;
    size_t m_count;
    std::vector<std::string_view> m_paths;
    NameArena m_text;
    std::string m_scratch;
};

// The relative path of every folder, and the first node whose parent is not
// the root or a folder met before it (or the node count when there is none).
size_t collectFolders(const ScanResult& scan, FolderPaths& folders,
                      const CancellationToken& cancel) {
    for (size_t i = 1; i < scan.nodes.size(); ++i) {
        if (i % 256 == 0) {
            cancel.throwIfCancelled();
        }
        const DiskNode& node = scan.nodes[i];
        const bool parentBefore = node.hasParent() && node.parentId < static_cast<int64_t>(i);
        const std::string_view* parentPath = parentBefore ? folders.find(node.parentId) : nullptr;
        if (!parentPath) {
            return i;
        }
        if (!isEntry(node)) {
            folders.add(static_cast<int64_t>(i), *parentPath, node.name);
        }
    }
    return scan.nodes.size();
}

void writeEntries(jsonlines::Writer& file, const ScanResult& scan,
                  const CancellationToken& cancel) {
    if (scan.nodes.empty()) {
        return;
    }
    if (isEntry(scan.nodes[0])) {
        encodeEntry(file.beginLine(), scan.nodes[0].name, scan.nodes[0]);
        file.endLine();
    }
    FolderPaths folders(scan.nodes.size());
    const size_t broken = collectFolders(scan, folders, cancel);
    // Every node before the first broken one is written, as a walk in node
    // order would have written it, before the hierarchy error is reported.
    file.appendLines(
        broken - 1,
        [&scan, &folders](std::string& out, size_t k) {
            const DiskNode& node = scan.nodes[k + 1];
            if (!isEntry(node)) {
                return false;
            }
            // One path buffer per encoding thread, reused for every entry.
            thread_local std::string path;
            std::string_view parent = *folders.find(node.parentId);
            path.assign(parent);
            if (!path.empty()) {
                path.push_back('/');
            }
            path.append(node.name);
            appendEntryLine(out, path, node);
            return true;
        },
        cancel);
    if (broken < scan.nodes.size()) {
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
        required.expect({"path", "logicalBytes", "allocatedBytes", "modified", "isSymlink"});
    });
}

bool isValidEntry(const ScanFileEntry& entry) {
    std::string_view path = entry.path;
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) {
        return false;
    }
    size_t start = 0;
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

bool ScanFileIndex::isPartial(const ScanResult& scan) {
    return scan.skipped > 0 || !scan.errors.empty() ||
           (!scan.nodes.empty() && scan.nodes[0].scanIncomplete());
}

void ScanFileIndex::write(const ScanResult& scan, const Uuid& id, const std::string& directory,
                          int64_t byteBudget, const CancellationToken& cancel, FileLayer& layer) {
    UniqueFd folder = historyfolder::openOr(directory, error(kCannotCreate));
    writeAt(scan, id, folder.get(), byteBudget, cancel, layer);
}

void ScanFileIndex::writeAt(const ScanResult& scan, const Uuid& id, int directoryFd,
                            int64_t byteBudget, const CancellationToken& cancel, FileLayer& layer) {
    companions::writeIndex(scan, id, directoryFd, byteBudget, cancel, layer)->publish();
}

std::unique_ptr<jsonlines::Writer> companions::writeIndex(const ScanResult& scan, const Uuid& id,
                                                          int directoryFd, int64_t byteBudget,
                                                          const CancellationToken& cancel,
                                                          FileLayer& layer) {
    auto file = std::make_unique<jsonlines::Writer>(
        layer, directoryFd, historyfolder::hiddenName(Uuid::random(), ".index-tmp"),
        ScanFileIndex::fileName(id), byteBudget, kWriterMessages);
    writeHeader(*file, scan);
    if (scan.nodes.size() > static_cast<size_t>(ScanFileIndex::kMaxEntries)) {
        throw ScanFileIndex::error(ScanFileIndex::kTooManyNodes);
    }
    writeEntries(*file, scan, cancel);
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
    return readAt(id, directoryFd, HeaderConsumer(), consumer, cancel, layer);
}

ScanFileIndex::Header ScanFileIndex::readAt(const Uuid& id, int directoryFd,
                                            const HeaderConsumer& onHeader,
                                            const EntryConsumer& consumer,
                                            const CancellationToken& cancel, FileLayer& layer) {
    UniqueFd fd(
        layer.openAt(directoryFd, fileName(id), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw error(kUnavailable);
    }
    struct stat status {};
    if (layer.fstat(fd.get(), status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<uint64_t>(status.st_size) > jsonlines::kMaxFileBytes) {
        throw error(kInvalidFile);
    }
    std::optional<Header> header;
    int64_t entries = 0;
    ScanFileEntry entry;
    rd::od::parser parser;
    jsonlines::Reader reader(layer, fd.get(), kReaderMessages, cancel);
    bool ended = reader.run([&](const char* data, size_t size, size_t capacity) {
        simdjson::padded_string_view line(data, size, capacity);
        if (!header) {
            header = decodeHeader(parser, line);
            if (header->version != kVersion || header->entryCount < 0 ||
                header->entryCount > kMaxEntries) {
                throw error(kUnsupportedVersion);
            }
            if (onHeader) {
                onHeader(*header);
            }
            return;
        }
        if (++entries > kMaxEntries) {
            throw error(kTooManyRecords);
        }
        decodeEntry(parser, line, entry);
        if (!isValidEntry(entry)) {
            throw error(kInvalidRecord);
        }
        consumer(entry);
    });
    if (!ended || !header || entries != header->entryCount) {
        throw error(kIncomplete);
    }
    return *header;
}

}  // namespace diskcore
