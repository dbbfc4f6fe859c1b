// SPDX-License-Identifier: MIT
#include "diskcore/history/ScanTreeArchive.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanJson.h"
#include "history/CompanionFiles.h"
#include "history/HistoryFolder.h"
#include "history/JsonLines.h"
#include "history/ParallelArena.h"
#include "history/ScanFields.h"
#include "history/TreeLines.h"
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
    file.appendLines(
        scan.nodes.size(),
        [&scan](std::string& out, size_t i) {
            treelines::appendNode(out, scan.nodes[i]);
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
    std::unique_ptr<ScanResult> header;  // a pointer: most lines have none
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
        // Node lines as the writer writes them are read directly.
        if (treelines::readNode(std::string_view(line.data(), line.length()), node)) {
            hasNode = true;
            return;
        }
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
                    header = std::make_unique<ScanResult>(rd::readScanResult(scan));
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

// Lines gathered into waves of about 256 KiB and decoded in parallel blocks.
// The reading thread fills one wave while the arena decodes the one before
// and the caller applies the one before that. Waves are small because their
// memory is fresh on every reopening, and fresh pages are dear (on virtual
// machines more than the decoding of the lines they hold).
struct Wave {
    static constexpr size_t kBytes = 1 << 18;
    static constexpr size_t kLines = 1024;
    static constexpr size_t kBlockLines = 128;

    Wave() : records(kLines), failures(kLines), parsers(kLines / kBlockLines) {
        text.reserve(kBytes + jsonlines::kMaxLineBytes + jsonlines::kPadding);
        lines.reserve(kLines);
    }

    bool isFull() const { return lines.size() == kLines || text.size() >= kBytes; }

    void add(const char* data, size_t size) {
        lines.emplace_back(text.size(), size);
        text.append(data, size);
        text.push_back('\n');
    }

    // Decodes every line; a line's failure is kept for its turn to be
    // applied, and the lines after it in its block are left undecoded.
    void decode() {
        const size_t count = lines.size();
        text.append(jsonlines::kPadding, '\0');
        const size_t blocks = (count + kBlockLines - 1) / kBlockLines;
        decodingArena().execute([&] {
            tbb::parallel_for(size_t{0}, blocks, [&](size_t b) {
                const size_t end = std::min(count, (b + 1) * kBlockLines);
                for (size_t i = b * kBlockLines; i < end; ++i) {
                    const auto [offset, size] = lines[i];
                    try {
                        records[i].decode(parsers[b],
                                          simdjson::padded_string_view(text.data() + offset, size,
                                                                       text.size() - offset));
                        failures[i] = nullptr;
                    } catch (...) {
                        // The lines after it are never applied.
                        failures[i] = std::current_exception();
                        return;
                    }
                }
            });
        });
    }

    // Applies the decoded lines in order; throws the first line's failure,
    // then the failure that ended the reading after these lines.
    void applyTo(TreeBuilder& builder) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (failures[i]) {
                std::rethrow_exception(failures[i]);
            }
            builder.apply(records[i]);
        }
        if (readFailure) {
            std::rethrow_exception(readFailure);
        }
    }

    // The decoding leaves one core to the thread that applies the waves
    // (on two cores, the reading thread decodes alone while the other
    // applies): busy decoding threads would only take turns with it.
    static tbb::task_arena& decodingArena() { return history::decodingArena().arena(); }

    void clear() {
        lines.clear();
        text.clear();
        readFailure = nullptr;
        last = false;
    }

    std::string text;
    std::vector<std::pair<size_t, size_t>> lines;  // offset and size in text
    std::vector<LineRecord> records;
    std::vector<std::exception_ptr> failures;
    std::vector<rd::od::parser> parsers;  // one per block
    std::exception_ptr readFailure;       // what ended the reading after these lines
    bool last = false;                    // no wave follows
    bool ended = false;                   // with `last`: the file ended after a line feed
};

// Reads the file on a thread of its own, hands decoded waves to the caller
// in file order and takes them back once applied. Four waves circulate: one
// being filled, one being decoded on the arena meanwhile, one waiting, one
// being applied. The caller's failure stops the reading at the next line.
class WavePipeline {
public:
    WavePipeline(FileLayer& layer, int fd, const CancellationToken& cancel)
        : m_reader(layer, fd, kReaderMessages, cancel) {
        for (Wave& wave : m_waves) {
            m_free.push_back(&wave);
        }
    }
    ~WavePipeline() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread) {
            m_thread->join();
        }
    }

    // Starts the reading thread; false when the system gives none.
    bool start() {
        m_thread = tryStartThread("zz.read-tree", [this] { produce(); });
        return m_thread.has_value();
    }
    WavePipeline(const WavePipeline&) = delete;
    WavePipeline& operator=(const WavePipeline&) = delete;

    // The next wave in file order; waits for it.
    Wave& next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_failure; });
        if (m_ready.empty()) {
            std::rethrow_exception(m_failure);
        }
        Wave* wave = m_ready.front();
        m_ready.pop_front();
        return *wave;
    }

    // Gives an applied wave back for filling.
    void recycle(Wave& wave) {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(&wave);
        }
        m_changed.notify_all();
    }

private:
    struct Stopped {};

    Wave* takeFree() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopping || !m_free.empty(); });
        if (m_stopping) {
            throw Stopped();
        }
        Wave* wave = m_free.front();
        m_free.pop_front();
        wave->clear();
        return wave;
    }

    // Puts a decoded wave in line for the caller.
    void publish(Wave* wave) {
        {
            std::lock_guard lock(m_mutex);
            m_ready.push_back(wave);
        }
        m_changed.notify_all();
    }

    // Decodes `wave` on the arena while this thread fills the next one;
    // the wave decoded before it is put in line first, so waves keep file
    // order.
    void decodeAside(Wave* wave) {
        finishDecoding();
        m_decoding = wave;
        Wave::decodingArena().execute([&] { m_decoder.run([wave] { wave->decode(); }); });
    }

    void finishDecoding() {
        if (m_decoding) {
            Wave::decodingArena().execute([&] { m_decoder.wait(); });
            publish(std::exchange(m_decoding, nullptr));
        }
    }

    void produce() {
        Wave* wave = nullptr;
        try {
            wave = takeFree();
            bool ended = m_reader.run([&](const char* data, size_t size, size_t) {
                wave->add(data, size);
                if (wave->isFull()) {
                    decodeAside(std::exchange(wave, nullptr));
                    wave = takeFree();
                }
            });
            finishDecoding();
            wave->last = true;
            wave->ended = ended;
            wave->decode();
            publish(wave);
        } catch (const Stopped&) {
            // The caller has stopped taking waves; the wave being decoded
            // is still waited for, since it lives in this pipeline.
            Wave::decodingArena().execute([&] { m_decoder.wait(); });
        } catch (...) {
            std::exception_ptr failure = std::current_exception();
            try {
                // The lines read before the failure are applied first.
                finishDecoding();
                if (wave) {
                    wave->readFailure = failure;
                    wave->last = true;
                    wave->decode();
                    publish(wave);
                    return;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                m_failure = failure;
            }
            m_changed.notify_all();
        }
    }

    jsonlines::Reader m_reader;
    Wave m_waves[4];
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Wave*> m_free;
    std::deque<Wave*> m_ready;
    bool m_stopping = false;
    std::exception_ptr m_failure;  // a failure no wave could carry
    tbb::task_group m_decoder;     // decodes m_decoding (reading thread only)
    Wave* m_decoding = nullptr;
    std::optional<std::thread> m_thread;
};

// The reading without a thread of its own: each wave is decoded and applied
// as soon as it is full. Returns whether the file ended after a line feed.
bool readAlone(FileLayer& layer, int fd, const CancellationToken& cancel, TreeBuilder& builder) {
    jsonlines::Reader reader(layer, fd, kReaderMessages, cancel);
    auto wave = std::make_unique<Wave>();
    bool applying = false;
    auto apply = [&] {
        wave->decode();
        applying = true;
        wave->applyTo(builder);
        applying = false;
        wave->clear();
    };
    bool ended = false;
    try {
        ended = reader.run([&](const char* data, size_t size, size_t) {
            wave->add(data, size);
            if (wave->isFull()) {
                apply();
            }
        });
    } catch (...) {
        if (applying) {
            throw;
        }
        // The lines read before the failure are applied first.
        wave->readFailure = std::current_exception();
    }
    apply();
    return ended;
}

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
    companions::writeTree(scan, id, directoryFd, byteBudget, cancel, layer)->publish();
}

std::unique_ptr<jsonlines::Writer> companions::writeTree(const ScanResult& scan, const Uuid& id,
                                                         int directoryFd, int64_t byteBudget,
                                                         const CancellationToken& cancel,
                                                         FileLayer& layer) {
    auto file = std::make_unique<jsonlines::Writer>(
        layer, directoryFd, historyfolder::hiddenName(Uuid::random(), ".tree-tmp"),
        ScanTreeArchive::fileName(id), byteBudget, kWriterMessages);
    if (scan.nodes.size() > static_cast<size_t>(ScanTreeArchive::kMaxNodes)) {
        throw ScanTreeArchive::error(ScanTreeArchive::kTooManyNodes);
    }
    writeRecords(*file, scan, cancel);
    file->finishWriting();
    return file;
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
    files::StoredFile file =
        files::openStoredFile(layer, directoryFd, fileName(snapshot.id), jsonlines::kMaxFileBytes);
    if (file.fault == files::StoredFileFault::cannotOpen) {
        throw error(kUnavailable);
    }
    if (!file.ok()) {
        throw error(kInvalidFile);
    }
    UniqueFd fd = std::move(file.fd);
    const struct stat before = file.status;
    TreeBuilder builder;
    bool ended = false;
    if (WavePipeline waves(layer, fd.get(), cancel); !waves.start()) {
        ended = readAlone(layer, fd.get(), cancel, builder);
    } else {
        while (true) {
            Wave& wave = waves.next();
            wave.applyTo(builder);
            if (wave.last) {
                ended = wave.ended;
                break;
            }
            waves.recycle(wave);
        }
    }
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
