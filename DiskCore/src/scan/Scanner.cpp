// SPDX-License-Identifier: MIT
// Set-up, the order of a scan's steps, the walk and its skip rules.
#include "Scanner.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/NameOrder.h"
#include "diskcore/scan/SensitivePaths.h"
#include "diskcore/scan/SkipReasons.h"

namespace diskcore {
namespace detail {
namespace {

constexpr size_t kMaximumErrors = 100;
constexpr size_t kMaximumEvidence = 512;

// Where the consumer put each folder the readers queued: its node id and
// owner, by read key. Keys are handed out in order from 1, so this is an
// array indexed by key, grown in chunks (never copied while it grows).
class PlacedFolders {
public:
    void place(uint64_t key, int64_t id, std::optional<int64_t> owner) {
        while (key / kChunk >= m_chunks.size()) {
            m_chunks.push_back(std::make_unique<Entry[]>(kChunk));
        }
        m_chunks[key / kChunk][key % kChunk] = Entry{id, owner.value_or(kNone)};
    }
    bool isPlaced(uint64_t key) const {
        return key / kChunk < m_chunks.size() && entry(key).id != kNone;
    }
    int64_t id(uint64_t key) const { return entry(key).id; }
    std::optional<int64_t> owner(uint64_t key) const {
        int64_t owner = entry(key).owner;
        return owner == kNone ? std::nullopt : std::optional<int64_t>(owner);
    }

private:
    static constexpr size_t kChunk = 4096;
    static constexpr int64_t kNone = -1;
    struct Entry {
        int64_t id = kNone;
        int64_t owner = kNone;
    };
    const Entry& entry(uint64_t key) const { return m_chunks[key / kChunk][key % kChunk]; }

    std::vector<std::unique_ptr<Entry[]>> m_chunks;
};

}  // namespace

Scanner::Scanner(const ScanOptions& options, CancellationToken cancellation, const ScanProgressCallback& progress)
    : m_backend(options.backend),
      m_parallelism(std::clamp(options.parallelism, 0, 64)),
      m_cancellation(std::move(cancellation)),
      m_progress(progress),
      m_readerFactory(options.readerFactory ? options.readerFactory : DirectoryReader::factory()) {
    m_rootPath = DiskScanner::settledRoot(options.root);
    std::string_view last = paths::lastComponent(m_rootPath);
    m_rootName = last.empty() ? m_rootPath : std::string(last);
    m_exclusions = FolderExclusions(options.excludedFolders, true);
    m_promptAvoidance = FolderExclusions(options.promptAvoidanceFolders, false);
    m_diskReadStart = ProcessMemory::diskReadBytes();
    m_liveStart = monotonicSeconds();
}

ScanResult Scanner::run() {
    m_result.started = Date::now();
    m_result.rootPath = m_rootPath;
    m_cancellation.throwIfCancelled();

    std::optional<std::string_view> rootSkip;
    if (m_exclusions.contains(m_rootPath)) {
        rootSkip = skipreason::kExcluded;
    } else if (m_promptAvoidance.contains(m_rootPath)) {
        rootSkip = skipreason::kPrivacyPrompt;
    } else if (sensitive::isSensitivePath(m_rootPath)) {
        rootSkip = skipreason::kSensitive;
    }
    if (rootSkip) {
        recordSkip(m_rootPath, *rootSkip);
        return finish(true);
    }

    // The owner reads why the scan could not start: the message names the
    // folder ("<path>: <reason>", as the message sheet shows a location).
    struct stat rootStatus {};
    if (::lstat(m_rootPath.c_str(), &rootStatus) != 0) {
        throw EngineError::posix(errno, m_rootPath);
    }
    m_rootDevice = static_cast<uint64_t>(rootStatus.st_dev);
    appendNode(std::nullopt, metadataFromStat(rootStatus, m_rootName, m_rootPath), std::nullopt);
    reportProgress([this] { return m_rootPath; }, false);

    if (S_ISDIR(rootStatus.st_mode)) {
        traverse(0, m_rootPath);
    }
    if (m_backend == ScanBackend::Parallel) {
        if (m_result.nodes.size() < (uint64_t{1} << 32)) {
            canonicalizeParallelNodes<uint32_t>();
        } else {
            canonicalizeParallelNodes<uint64_t>();
        }
    }
    aggregateDirectories();
    if (m_backend == ScanBackend::Parallel) {
        refreshFinalLiveLocations();
    }
    reportProgress([this] { return m_rootPath; }, true);
    m_cancellation.throwIfCancelled();
    return finish(false);
}

ScanResult Scanner::finish(bool rootSkipped) {
    m_result.elapsed = Date::now().secondsSince(m_result.started);
    m_result.processDiskReadBytes = DiskReadMetric::bytesRead(m_diskReadStart, ProcessMemory::diskReadBytes());
    m_result.incompleteEvidence = std::move(m_evidence);
    m_result.incompleteEvidenceTruncated = m_evidenceTruncated;
    if (!rootSkipped) {
        m_result.fileAllocationDetails = std::move(m_details);
    }
    return std::move(m_result);
}

int Scanner::workerCount() const {
    if (m_parallelism >= 1) {
        return m_parallelism;
    }
    return DiskScanner::automaticWorkers(m_rootPath, m_rootDevice, DiskScanner::activeCores());
}

void Scanner::traverse(int64_t rootID, const std::string& rootPath) {
    if (m_backend == ScanBackend::Parallel) {
        traverseParallel(rootID, rootPath);
    } else {
        traverseSequential(rootID, rootPath);
    }
}

void Scanner::traverseSequential(int64_t rootID, const std::string& rootPath) {
    auto reader = m_readerFactory(m_backend, m_cancellation);
    std::vector<ScanDirectory> stack{ScanDirectory{rootID, rootPath, std::nullopt}};
    while (!stack.empty()) {
        ScanDirectory directory = std::move(stack.back());
        stack.pop_back();
        m_cancellation.throwIfCancelled();
        DirectoryListing listing;
        std::exception_ptr error;
        try {
            listing = reader->childEntries(directory.path);
            nameorder::sortEntries(listing.entries);
        } catch (...) {
            error = std::current_exception();
        }
        std::vector<Subdirectory> next = consume(directory, listing.entries, error);
        for (auto it = next.rbegin(); it != next.rend(); ++it) {
            stack.push_back(ScanDirectory{it->id, paths::appending(directory.path, listing.entries[it->entryIndex].name),
                                          it->owner});
        }
    }
}

void Scanner::traverseParallel(int64_t rootID, const std::string& rootPath) {
    // Readers queue the subdirectories the walk will enter as soon as they
    // have read a directory; the consumer learns their node ids when it
    // consumes the parent. A directory read before its parent was consumed
    // waits in `early`.
    WalkRule walksInto = [this](std::string_view childPath, const EntryMetadata& entry) {
        return !skipReason(childPath, entry);
    };
    DirectoryReadPool pool(workerCount(), ScanBackend::Parallel, m_cancellation, m_readerFactory, walksInto);
    if (pool.workers() == 0) {
        // The system gave no thread for a reader: this one reads alone.
        traverseSequential(rootID, rootPath);
        return;
    }
    PlacedFolders placed;
    std::unordered_map<uint64_t, CompletedDirectory> early;
    std::vector<CompletedDirectory> consumable;
    placed.place(pool.submit(rootPath), rootID, std::nullopt);
    size_t outstanding = 1;
    try {
        while (outstanding > 0) {
            m_cancellation.throwIfCancelled();
            CompletedDirectory done = pool.next();
            m_cancellation.throwIfCancelled();
            outstanding += done.children.size();
            if (!placed.isPlaced(done.key)) {
                uint64_t key = done.key;
                early.emplace(key, std::move(done));
                continue;
            }
            consumable.push_back(std::move(done));
            while (!consumable.empty()) {
                CompletedDirectory d = std::move(consumable.back());
                consumable.pop_back();
                ScanDirectory directory{placed.id(d.key), std::move(d.path), placed.owner(d.key)};
                std::vector<Subdirectory> subdirectories = consume(directory, d.listing.entries, d.error);
                --outstanding;
                if (subdirectories.size() != d.children.size()) {
                    throw std::logic_error("readers and the scan disagree on the folders to walk");
                }
                for (size_t i = 0; i < subdirectories.size(); ++i) {
                    uint64_t key = d.children[i].second;
                    placed.place(key, subdirectories[i].id, subdirectories[i].owner);
                    auto waiting = early.find(key);
                    if (waiting != early.end()) {
                        consumable.push_back(std::move(waiting->second));
                        early.erase(waiting);
                    }
                }
                d.path = std::move(directory.path);
                pool.recycle(std::move(d));
            }
        }
    } catch (...) {
        pool.stop();
        throw;
    }
    pool.stop();
}

std::optional<std::string_view> Scanner::skipReason(std::string_view childPath, const EntryMetadata& entry) const {
    if (!m_exclusions.empty() && m_exclusions.contains(childPath)) {
        return skipreason::kExcluded;
    }
    if (!m_promptAvoidance.empty() && m_promptAvoidance.contains(childPath)) {
        return skipreason::kPrivacyPrompt;
    }
    if (sensitive::isSensitiveComponent(entry.name)) {
        return skipreason::kSensitive;
    }
    if (entry.device != m_rootDevice || entry.isMountPoint) {
        return skipreason::kMountBoundary;
    }
    return std::nullopt;
}

std::vector<Scanner::Subdirectory> Scanner::consume(const ScanDirectory& directory,
                                                    const std::vector<EntryMetadata>& entries,
                                            std::exception_ptr error) {
    DiskNode& node = m_result.nodes[static_cast<size_t>(directory.id)];
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception& failure) {
            node.isContentsUnreadable = OptionalFlag::True;
            node.isScanIncomplete = OptionalFlag::True;
            recordSkip(directory.path, std::string(failure.what()));
            return {};
        }
    }
    node.isContentsUnreadable = OptionalFlag::False;
    node.isScanIncomplete = OptionalFlag::False;

    const bool pathFirst = needsChildPath();
    std::vector<Subdirectory> subdirectories;
    std::string childPath;
    auto buildChildPath = [&](std::string_view name) {
        childPath.assign(directory.path == "/" ? "" : directory.path);
        childPath.push_back('/');
        childPath.append(name);
    };
    for (size_t k = 0; k < entries.size(); ++k) {
        if (k % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        const EntryMetadata& entry = entries[k];
        if (pathFirst) {
            buildChildPath(entry.name);
        }
        if (auto skip = skipReason(pathFirst ? std::string_view(childPath) : std::string_view(), entry)) {
            // `node` stays valid while nodes are appended: they live in chunks that never move.
            node.isScanIncomplete = OptionalFlag::True;
            buildChildPath(entry.name);
            recordSkip(childPath, *skip);
            continue;
        }
        int64_t id = appendNode(directory.id, entry, directory.owner);
        reportProgress(
            [&] {
                buildChildPath(entry.name);
                return childPath;
            },
            false);
        if (entry.isDirectory && !entry.isSymlink) {
            subdirectories.push_back(Subdirectory{id, directory.owner ? directory.owner : id, k});
        }
    }
    if (m_backend == ScanBackend::Parallel) {
        m_walkedFolders.setRun(directory.id, WalkedFolders::Run{node.childStart, node.childCount});
    }
    return subdirectories;
}

void Scanner::recordSkip(const std::string& path, std::string_view reason) {
    ++m_result.skipped;
    if (m_evidence.size() >= kMaximumEvidence) {
        m_evidenceTruncated = true;
    } else {
        m_evidence.push_back(ScanIncompleteEvidence{path, std::string(reason)});
    }
}

void Scanner::recordSkip(const std::string& path, const std::string& errorDescription) {
    recordSkip(path, skipreason::kUnreadable);
    if (m_result.errors.size() < kMaximumErrors) {
        m_result.errors.push_back(path + ": " + errorDescription);
    }
}

}  // namespace detail

int DiskScanner::activeCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) {
            return count;
        }
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int DiskScanner::automaticWorkers(const std::string& rootPath, uint64_t rootDevice, int cores) {
    (void)rootPath, (void)rootDevice;
    constexpr int kMaximumAutomaticReaders = 16;
    return std::clamp(cores, 1, kMaximumAutomaticReaders);
}

std::string DiskScanner::settledRoot(const std::string& given) {
    std::string absolute = given;
    if (absolute.empty() || absolute.front() != '/') {
        char cwd[4096];
        std::string base = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
        absolute = paths::appending(base, absolute);
    }
    std::string standard = paths::standardized(absolute);
    if (standard == "/") {
        return standard;
    }
    return paths::appending(paths::resolvingSymlinks(paths::parent(standard)), paths::lastComponent(standard));
}

ScanResult DiskScanner::scan(const ScanOptions& options, const CancellationToken& cancellation,
                             const ScanProgressCallback& progress) {
    cancellation.throwIfCancelled();
    detail::Scanner scanner(options, cancellation, progress);
    return scanner.run();
}

}  // namespace diskcore
