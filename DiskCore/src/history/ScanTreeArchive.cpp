// SPDX-License-Identifier: MIT
#include "diskcore/history/ScanTreeArchive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFolder.h"
#include "history/JsonLines.h"
#include "history/ScanFields.h"
#include "scan/ScanJsonReader.h"

namespace diskcore {

namespace rd = scanjson::reader;

namespace {

const jsonlines::WriterMessages kWriterMessages{
    ScanTreeArchive::kDomain, ScanTreeArchive::kCannotCreate, ScanTreeArchive::kStorageLimit,
    ScanTreeArchive::kCannotFinish, ScanTreeArchive::kCannotPublish};
const jsonlines::ReaderMessages kReaderMessages{
    ScanTreeArchive::kDomain, ScanTreeArchive::kCannotRead, ScanTreeArchive::kGrew,
    ScanTreeArchive::kOversizedRecord};

// ---------------------------------------------------------------- writing

void writeHeader(jsonlines::Writer& file, const ScanResult& scan) {
    const ScanResult header = history::withoutNodes(scan);
    JsonWriter& out = file.beginLine();
    out.beginObject();
    out.key("header");
    scanjson::write(out, header);
    out.field("allocationRecorded", scan.fileAllocationDetails.has_value());
    out.field("expectedNodes", static_cast<int64_t>(scan.nodes.size()));
    out.field("expectedAllocations", static_cast<int64_t>(scan.allocationDetails().size()));
    out.endObject();
    file.endLine();
}

void writeRecords(jsonlines::Writer& file, const ScanResult& scan,
                  const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    writeHeader(file, scan);
    file.appendRecords(
        scan.nodes.size(),
        [&scan](JsonWriter& out, size_t i) {
            DiskNode withoutChildren = scan.nodes[i];
            withoutChildren.childCount = 0;
            withoutChildren.childrenIndirect = false;
            out.beginObject();
            out.key("node");
            scanjson::write(out, scan, withoutChildren);
            out.endObject();
            return true;
        },
        cancel);
    const std::vector<FileAllocationDetail>& details = scan.allocationDetails();
    file.appendRecords(
        details.size(),
        [&details](JsonWriter& out, size_t i) {
            out.beginObject();
            out.key("allocation");
            scanjson::write(out, details[i]);
            out.endObject();
            return true;
        },
        cancel);
}

// ---------------------------------------------------------------- reading

// One decoded line; reused for every line of a file.
struct LineRecord {
    std::optional<ScanResult> header;
    bool hasNode = false;
    rd::NodeFields node;
    std::optional<FileAllocationDetail> allocation;
    std::optional<bool> allocationRecorded;
    std::optional<int64_t> expectedNodes;
    std::optional<int64_t> expectedAllocations;

    void decode(rd::od::parser& parser, simdjson::padded_string_view line) {
        header.reset();
        hasNode = false;
        allocation.reset();
        allocationRecorded.reset();
        expectedNodes.reset();
        expectedAllocations.reset();
        rd::withObject(parser, line, [this](rd::od::object& object) {
            for (auto result : object) {
                rd::od::field field = rd::check(std::move(result));
                std::string_view k = rd::key(field);
                rd::od::value v = field.value();
                if (rd::isNull(v)) {
                    if (k == "node")
                        hasNode = false;
                    if (k == "header")
                        header.reset();
                    if (k == "allocation")
                        allocation.reset();
                    continue;
                }
                if (k == "node") {
                    rd::readNode(rd::readObject(v, k), node);
                    hasNode = true;
                } else if (k == "header") {
                    rd::od::object scan = rd::readObject(v, k);
                    header = rd::readScanResult(scan);
                } else if (k == "allocation") {
                    allocation = rd::readDetail(rd::readObject(v, k));
                } else if (k == "allocationRecorded") {
                    allocationRecorded = rd::readBool(v, k);
                } else if (k == "expectedNodes") {
                    expectedNodes = rd::readInt64(v, k);
                } else if (k == "expectedAllocations") {
                    expectedAllocations = rd::readInt64(v, k);
                }
            }
        });
    }
};

// Assembles the scan as its lines arrive.
class TreeBuilder {
public:
    void apply(LineRecord& line) {
        if (!m_scan) {
            applyHeader(line);
        } else if (line.hasNode) {
            applyNode(line);
        } else {
            applyAllocation(line);
        }
    }

    bool isComplete() const {
        return m_scan && static_cast<int64_t>(m_scan->nodes.size()) == m_expectedNodes &&
               static_cast<int64_t>(m_details.size()) == m_expectedAllocations;
    }
    const ScanResult* header() const { return m_scan ? &*m_scan : nullptr; }

    ScanResult finish() {
        linkChildren();
        ScanResult out = std::move(*m_scan);
        if (m_allocationRecorded) {
            out.fileAllocationDetails = std::move(m_details);
        } else {
            out.fileAllocationDetails.reset();
        }
        return out;
    }

private:
    [[noreturn]] static void fail(std::string_view message) {
        throw ScanTreeArchive::error(message);
    }

    void applyHeader(LineRecord& line) {
        if (!line.header || !line.header->nodes.empty() || line.hasNode || line.allocation) {
            fail(ScanTreeArchive::kInvalidHeader);
        }
        if (!line.expectedNodes || *line.expectedNodes < 1 ||
            *line.expectedNodes > ScanTreeArchive::kMaxNodes || !line.expectedAllocations ||
            *line.expectedAllocations < 0 || *line.expectedAllocations > *line.expectedNodes) {
            fail(ScanTreeArchive::kInvalidCounts);
        }
        m_scan = std::move(*line.header);
        m_scan->fileAllocationDetails.reset();
        m_scan->childList.clear();
        m_expectedNodes = *line.expectedNodes;
        m_expectedAllocations = *line.expectedAllocations;
        m_allocationRecorded = line.allocationRecorded.value_or(false);
    }

    void applyNode(const LineRecord& line) {
        const rd::NodeFields& f = line.node;
        NodeArray& nodes = m_scan->nodes;
        const auto id = static_cast<int64_t>(nodes.size());
        bool ok = !line.header && !line.allocation && f.id == id && id < m_expectedNodes &&
                  f.children.empty();
        if (ok && id == 0) {
            ok = !f.parent;
        } else if (ok) {
            ok = f.parent && *f.parent >= 0 && *f.parent < id;
            if (ok) {
                const DiskNode& parent = nodes[static_cast<size_t>(*f.parent)];
                ok = parent.isDirectory && !parent.isSymlink;
            }
        }
        if (!ok) {
            fail(ScanTreeArchive::kInvalidHierarchy);
        }
        nodes.push_back(rd::makeNode(*m_scan, f));
        if (id > 0) {
            noteChild(nodes[static_cast<size_t>(*f.parent)], id);
        }
    }

    void applyAllocation(const LineRecord& line) {
        if (!line.allocation) {
            fail(ScanTreeArchive::kInvalidRecord);
        }
        if (line.header || static_cast<int64_t>(m_details.size()) >= m_expectedAllocations) {
            fail(ScanTreeArchive::kInvalidAllocation);
        }
        m_details.push_back(*line.allocation);
    }

    // Children arrive in ascending id order. A run of consecutive ids stays a
    // range; any other set is marked and listed in linkChildren().
    void noteChild(DiskNode& parent, int64_t child) {
        if (parent.childCount == 0) {
            parent.childStart = child;
        } else if (!parent.childrenIndirect && parent.childStart + parent.childCount != child) {
            parent.childrenIndirect = true;
            m_hasLists = true;
        }
        ++parent.childCount;
    }

    void linkChildren() {
        if (!m_hasLists) {
            return;
        }
        NodeArray& nodes = m_scan->nodes;
        size_t offset = 0;
        for (DiskNode& node : nodes) {
            if (node.childrenIndirect) {
                offset += node.childCount;
                node.childStart = static_cast<int64_t>(offset);  // filled backwards below
            }
        }
        m_scan->childList.assign(offset, 0);
        for (size_t i = nodes.size(); i-- > 1;) {
            DiskNode& parent = nodes[static_cast<size_t>(nodes[i].parentId)];
            if (parent.childrenIndirect) {
                m_scan->childList[static_cast<size_t>(--parent.childStart)] =
                    static_cast<int64_t>(i);
            }
        }
    }

    std::optional<ScanResult> m_scan;
    int64_t m_expectedNodes = 0;
    int64_t m_expectedAllocations = 0;
    bool m_allocationRecorded = false;
    bool m_hasLists = false;
    std::vector<FileAllocationDetail> m_details;
};

// Lines gathered into waves of about 2 MiB, decoded in parallel blocks and
// applied to the builder in file order. A line's decoding failure is thrown
// when its turn to be applied comes, so the first bad line of the file is
// the one reported, exactly as if the lines were decoded one by one.
class WaveDecoder {
public:
    static constexpr size_t kWaveBytes = 2 << 20;
    static constexpr size_t kWaveLines = 8192;
    static constexpr size_t kBlockLines = 512;

    explicit WaveDecoder(TreeBuilder& builder)
        : m_builder(builder),
          m_records(kWaveLines),
          m_failures(kWaveLines),
          m_parsers(kWaveLines / kBlockLines) {
        m_text.reserve(kWaveBytes + jsonlines::kMaxLineBytes + jsonlines::kPadding);
    }

    void add(const char* data, size_t size) {
        m_lines.emplace_back(m_text.size(), size);
        m_text.append(data, size);
        m_text.push_back('\n');
        if (m_lines.size() == kWaveLines || m_text.size() >= kWaveBytes) {
            flush();
        }
    }

    // Decodes and applies the lines gathered so far.
    void flush() {
        if (m_lines.empty()) {
            return;
        }
        const size_t count = m_lines.size();
        m_text.append(jsonlines::kPadding, '\0');
        const size_t blocks = (count + kBlockLines - 1) / kBlockLines;
        arena().execute([&] {
            tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
                const size_t end = std::min(count, (b + 1) * kBlockLines);
                for (size_t i = b * kBlockLines; i < end; ++i) {
                    const auto [offset, size] = m_lines[i];
                    try {
                        m_records[i].decode(m_parsers[b], simdjson::padded_string_view(
                                                              m_text.data() + offset, size, m_text.size() - offset));
                        m_failures[i] = nullptr;
                    } catch (...) {
                        // The lines after it are never applied.
                        m_failures[i] = std::current_exception();
                        return;
                    }
                }
            });
        });
        // Emptied first: a failure below leaves nothing to apply again.
        m_lines.clear();
        m_text.clear();
        for (size_t i = 0; i < count; ++i) {
            if (m_failures[i]) {
                std::exception_ptr failure = std::move(m_failures[i]);
                std::fill(m_failures.begin(), m_failures.end(), nullptr);
                std::rethrow_exception(failure);
            }
            m_builder.apply(m_records[i]);
        }
    }

private:
    static tbb::task_arena& arena() {
        static tbb::task_arena shared(std::min(8, tbb::this_task_arena::max_concurrency()));
        return shared;
    }

    TreeBuilder& m_builder;
    std::string m_text;
    std::vector<std::pair<size_t, size_t>> m_lines;  // offset and size in m_text
    std::vector<LineRecord> m_records;
    std::vector<std::exception_ptr> m_failures;
    std::vector<rd::od::parser> m_parsers;  // one per block
};

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

EngineError ScanTreeArchive::error(std::string_view message) {
    return EngineError(std::string(kDomain), 1, std::string(message));
}

std::string ScanTreeArchive::fileName(const Uuid& id) {
    return historyfolder::hiddenName(id, ".tree");
}

std::string ScanTreeArchive::url(const Uuid& id, const std::string& directory) {
    return historyfolder::join(directory, fileName(id));
}

void ScanTreeArchive::write(const ScanResult& scan, const Uuid& id, const std::string& directory,
                            int64_t byteBudget, const CancellationToken& cancel, FileLayer& layer) {
    UniqueFd folder = historyfolder::openOr(directory, error(kCannotCreate));
    writeAt(scan, id, folder.get(), byteBudget, cancel, layer);
}

void ScanTreeArchive::writeAt(const ScanResult& scan, const Uuid& id, int directoryFd,
                              int64_t byteBudget, const CancellationToken& cancel,
                              FileLayer& layer) {
    jsonlines::Writer file(layer, directoryFd,
                           historyfolder::hiddenName(Uuid::random(), ".tree-tmp"), fileName(id),
                           byteBudget, kWriterMessages);
    if (scan.nodes.size() > static_cast<size_t>(kMaxNodes)) {
        throw error(kTooManyNodes);
    }
    writeRecords(file, scan, cancel);
    file.publish();
}

ScanResult ScanTreeArchive::read(const SavedScanSnapshot& snapshot, const std::string& directory,
                                 const CancellationToken& cancel, FileLayer& layer) {
    if (snapshot.fullTreeVersion.value_or(0) != kVersion) {
        throw error(kSummaryOnly);
    }
    UniqueFd folder = historyfolder::openOr(directory, error(kUnavailable));
    return readAt(snapshot, folder.get(), cancel, layer);
}

ScanResult ScanTreeArchive::readAt(const SavedScanSnapshot& snapshot, int directoryFd,
                                   const CancellationToken& cancel, FileLayer& layer) {
    if (snapshot.fullTreeVersion.value_or(0) != kVersion) {
        throw error(kSummaryOnly);
    }
    UniqueFd fd(layer.openAt(directoryFd, fileName(snapshot.id),
                             O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw error(kUnavailable);
    }
    struct stat before {};
    if (layer.fstat(fd.get(), before) != 0 || !S_ISREG(before.st_mode) ||
        static_cast<uint64_t>(before.st_size) > jsonlines::kMaxFileBytes) {
        throw error(kInvalidFile);
    }
    TreeBuilder builder;
    WaveDecoder decoder(builder);
    jsonlines::Reader reader(layer, fd.get(), kReaderMessages, cancel);
    bool ended = false;
    try {
        ended = reader.run([&](const char* data, size_t size, size_t) { decoder.add(data, size); });
    } catch (...) {
        // A bad line read before the failure is reported first, as a
        // line-by-line decoding would have met it first.
        decoder.flush();
        throw;
    }
    decoder.flush();
    struct stat after {};
    const ScanResult* header = builder.header();
    if (layer.fstat(fd.get(), after) != 0 || !sameStatus(before, after) || !ended ||
        !builder.isComplete() || header->rootPath != snapshot.scan.rootPath ||
        !(header->started == snapshot.scan.started)) {
        throw error(kMismatch);
    }
    ScanResult scan = builder.finish();
    SnapshotArchive::validate(scan, kMaxNodes);
    return scan;
}

}  // namespace diskcore
