// SPDX-License-Identifier: MIT
// The duplicate finder's search and its batch of full digests.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <pthread.h>
#include <sys/stat.h>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Threads.h"
#include "duplicates/DuplicateSelection.h"
#include "duplicates/LeftOutFolders.h"

namespace diskcore {
namespace {

// Before every date the platform can record: "no date" in a scanned node.
constexpr double kDistantPastLimit = -63113904000.0;

// Members grouped by digest, the groups in the order of their first member.
class DigestGroups {
public:
    void add(const Digest& digest, const DuplicateCandidate* member) {
        const auto [slot, added] = m_index.try_emplace(digest, m_groups.size());
        if (added) {
            m_groups.emplace_back();
        }
        m_groups[slot->second].push_back(member);
    }
    std::vector<std::vector<const DuplicateCandidate*>>& groups() { return m_groups; }

private:
    std::unordered_map<Digest, size_t, DigestHash> m_index;
    std::vector<std::vector<const DuplicateCandidate*>> m_groups;
};

// (size, id) of every node that is not a directory, sorted, so a bucket is
// a run of equal sizes with its ids in scan order.
std::vector<duplicates::SizeEntry> sizeEntries(const ScanResult& scan, const CancellationToken& cancel) {
    std::vector<duplicates::SizeEntry> bySize;
    bySize.reserve(static_cast<size_t>(std::count_if(scan.nodes.begin(), scan.nodes.end(),
                                                     [](const DiskNode& node) { return !node.isDirectory; })));
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        const DiskNode& node = scan.nodes[i];
        if (node.isDirectory) {
            continue;
        }
        if ((i & 1023) == 0) {
            cancel.throwIfCancelled();
        }
        bySize.push_back({node.logicalBytes, static_cast<uint32_t>(i)});
    }
    std::sort(bySize.begin(), bySize.end());
    return bySize;
}

// The sizes held by two or more nodes, most potential waste first (ties:
// the larger size). Empty files free nothing and never form a group.
std::vector<duplicates::SizeBucket> rankedSizes(const std::vector<duplicates::SizeEntry>& bySize) {
    std::vector<duplicates::SizeBucket> eligible;
    for (size_t i = 0; i < bySize.size();) {
        size_t j = i + 1;
        while (j < bySize.size() && bySize[j].size == bySize[i].size) {
            ++j;
        }
        if (j - i >= 2 && bySize[i].size > 0) {
            const int64_t size = bySize[i].size;
            eligible.push_back({size, i, j - i, static_cast<double>(size) * static_cast<double>(j - i - 1)});
        }
        i = j;
    }
    std::sort(eligible.begin(), eligible.end(), [](const duplicates::SizeBucket& a, const duplicates::SizeBucket& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        return a.size > b.size;
    });
    return eligible;
}

// The byte-identical sets among `members` (one full digest), in ascending
// node id: each member joins the first set whose first member compares
// equal, else starts one. A file found vanished or changed since the scan
// while compared is counted in `changed` and dropped: a changed member
// leaves, a changed first member hands its set to the next one (equal to
// it when compared), and an emptied set goes.
std::vector<std::vector<const DuplicateCandidate*>> byteClusters(std::vector<const DuplicateCandidate*>& members,
                                                                 DuplicateContentReader& reader,
                                                                 const CancellationToken& cancel, int64_t& changed) {
    std::sort(members.begin(), members.end(),
              [](const DuplicateCandidate* a, const DuplicateCandidate* b) { return a->node.id < b->node.id; });
    std::vector<std::vector<const DuplicateCandidate*>> clusters;
    for (const DuplicateCandidate* candidate : members) {
        cancel.throwIfCancelled();
        bool placed = false;
        bool dropped = false;
        for (size_t c = 0; !placed && !dropped && c < clusters.size();) {
            auto& cluster = clusters[c];
            try {
                placed = reader.equalBytes(*cluster.front(), *candidate, cancel);
            } catch (const DiskAnalysisError& error) {
                if (!DuplicateFinder::isChangedSinceScan(error) ||
                    (error.path() != candidate->path && error.path() != cluster.front()->path)) {
                    throw;
                }
                ++changed;
                if (error.path() == candidate->path) {
                    dropped = true;
                    continue;
                }
                cluster.erase(cluster.begin());
                if (cluster.empty()) {
                    clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(c));
                }
                continue;
            }
            if (placed) {
                cluster.push_back(candidate);
            } else {
                ++c;
            }
        }
        if (!placed && !dropped) {
            clusters.push_back({candidate});
        }
    }
    return clusters;
}

}  // namespace

bool DuplicateFinder::matchesScan(const DiskNode& node, const FileState& state) {
    if (state.size != node.logicalBytes) {
        return false;
    }
    if (state.isDirectory != node.isDirectory || state.isSymlink != node.isSymlink) {
        return false;
    }
    if (node.device != 0 && node.device != state.device) {
        return false;
    }
    if (node.inode != 0 && node.inode != state.inode) {
        return false;
    }
    if (node.modified.secondsSinceReferenceDate <= kDistantPastLimit) {
        return true;
    }
    return node.modified == state.modified;
}

bool DuplicateFinder::isChangedSinceScan(const DiskAnalysisError& error) {
    switch (error.kind()) {
    case DiskAnalysisError::Case::fileMutated:
        return true;
    case DiskAnalysisError::Case::metadataFailed:
        return error.errorNumber() == ENOENT || error.errorNumber() == ENOTDIR;
    default:
        return false;
    }
}

int64_t DuplicateFinder::wastedAllocation(const std::vector<DuplicateCandidate>& candidates) {
    if (candidates.size() < 2) {
        return 0;
    }
    int64_t total = 0;
    for (size_t i = 1; i < candidates.size(); ++i) {
        const int64_t bytes = candidates[i].node.allocatedBytes;
        if (bytes < 0) {
            throw DiskAnalysisError::readFailed(candidates[i].path, "negative allocation");
        }
        if (total > std::numeric_limits<int64_t>::max() - bytes) {
            throw DiskAnalysisError::readFailed("<duplicate group>", "allocation overflow");
        }
        total += bytes;
    }
    return total;
}

struct DuplicateDigestReaders::State {
    std::vector<std::unique_ptr<DuplicateContentReader>> readers;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable done;
    bool stopping = false;
    // The batch being read: each reader takes the next entry nobody has
    // taken, so no reader waits while entries are left, and puts its digest
    // in that entry's slot.
    const std::vector<const DuplicateCandidate*>* batch = nullptr;
    size_t next = 0;
    size_t remaining = 0;
    DigestCache* cache = nullptr;
    // The search's token, and the batch's own, which the first failure (or
    // the search's cancellation) cancels.
    CancellationToken search;
    CancellationToken child;
    std::exception_ptr failure;
    std::vector<Digest> digests;
    // With tolerateChanges, a file that vanished or changed since the scan
    // marks its slot instead of failing the batch.
    bool tolerateChanges = false;
    std::vector<char> changed;

    void run(DuplicateContentReader& reader) {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return stopping || (batch != nullptr && next < batch->size()); });
            if (stopping) {
                return;
            }
            const size_t index = next++;
            CancellationToken token = child;
            if (token.isCancelled() || search.isCancelled()) {
                // The batch is over: the entries nobody took are dropped,
                // the readers still inside a file stop at their next chunk.
                token.cancel();
                remaining -= batch->size() - next + 1;
                next = batch->size();
                if (remaining == 0) {
                    done.notify_all();
                }
                continue;
            }
            const DuplicateCandidate* candidate = (*batch)[index];
            DigestCache* batchCache = cache;
            const bool tolerate = tolerateChanges;
            lock.unlock();
            std::optional<Digest> digest;
            std::exception_ptr error;
            bool fileChanged = false;
            try {
                digest = reader.fullHash(*candidate, batchCache, token);
            } catch (const DiskAnalysisError& failed) {
                fileChanged = tolerate && DuplicateFinder::isChangedSinceScan(failed);
                error = std::current_exception();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            if (digest) {
                digests[index] = *digest;
            } else if (fileChanged) {
                changed[index] = 1;
            } else if (!failure) {
                failure = error;
                token.cancel();
            }
            if (--remaining == 0) {
                done.notify_all();
            }
        }
    }
};

DuplicateDigestReaders::DuplicateDigestReaders(size_t count, FileLayer& layer,
                                               const protectedplaces::ProtectionSnapshot* places,
                                               DuplicateFileChecks checks)
    : m_state(std::make_unique<State>()) {
    count = std::max<size_t>(1, count);
    for (size_t i = 0; i < count; ++i) {
        m_state->readers.push_back(std::make_unique<DuplicateContentReader>(layer, places, checks));
    }
    for (size_t i = 0; i < count; ++i) {
        DuplicateContentReader* reader = m_state->readers[i].get();
        auto thread = tryStartThread("zz.digest", [state = m_state.get(), reader] { state->run(*reader); });
        if (!thread) {
            break;
        }
        m_state->threads.push_back(std::move(*thread));
    }
    // Readers the system gave no thread are dropped; without any thread,
    // the one left reads each batch on the searching thread.
    m_state->readers.resize(std::max<size_t>(1, m_state->threads.size()));
}

DuplicateDigestReaders::~DuplicateDigestReaders() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->work.notify_all();
    for (std::thread& thread : m_state->threads) {
        thread.join();
    }
}

size_t DuplicateDigestReaders::count() const { return m_state->readers.size(); }

uint64_t DuplicateDigestReaders::bytesRead() const {
    std::lock_guard lock(m_state->mutex);
    uint64_t total = 0;
    for (const auto& reader : m_state->readers) {
        total += reader->bytesRead();
    }
    return total;
}

std::vector<std::pair<const DuplicateCandidate*, Digest>> DuplicateFinder::fullHashBatch(
    const std::vector<const DuplicateCandidate*>& batch, DuplicateDigestReaders& readers, DigestCache* cache,
    const CancellationToken& cancel, std::vector<const DuplicateCandidate*>* changed) {
    cancel.throwIfCancelled();
    if (batch.empty()) {
        return {};
    }
    DuplicateDigestReaders::State& state = *readers.m_state;
    if (state.threads.empty()) {
        std::vector<std::pair<const DuplicateCandidate*, Digest>> results;
        results.reserve(batch.size());
        for (const DuplicateCandidate* candidate : batch) {
            cancel.throwIfCancelled();
            results.emplace_back(candidate, state.readers.front()->fullHash(*candidate, cache, cancel));
        }
        return results;
    }
    std::unique_lock lock(state.mutex);
    state.batch = &batch;
    state.next = 0;
    state.remaining = batch.size();
    state.cache = cache;
    state.search = cancel;
    state.child = CancellationToken();
    state.failure = nullptr;
    state.digests.assign(batch.size(), Digest{});
    state.tolerateChanges = changed != nullptr;
    state.changed.assign(batch.size(), 0);
    // As many readers as the batch has files: a reader woken for nothing
    // costs a turn on a busy machine.
    for (size_t woken = 0; woken < std::min(batch.size(), state.threads.size()); ++woken) {
        state.work.notify_one();
    }
    while (!state.done.wait_for(lock, std::chrono::milliseconds(20), [&] { return state.remaining == 0; })) {
        // The search's cancellation reaches the batch's readers.
        if (cancel.isCancelled()) {
            state.child.cancel();
        }
    }
    state.batch = nullptr;
    std::exception_ptr failure = state.failure;
    const std::vector<Digest> digests = std::move(state.digests);
    const std::vector<char> changedSlots = std::move(state.changed);
    state.digests.clear();
    state.changed.clear();
    lock.unlock();
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Without a failure or a cancellation, every slot holds a digest or
    // was marked changed.
    cancel.throwIfCancelled();
    std::vector<std::pair<const DuplicateCandidate*, Digest>> results;
    results.reserve(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        if (changedSlots[i] != 0) {
            changed->push_back(batch[i]);
        } else {
            results.emplace_back(batch[i], digests[i]);
        }
    }
    return results;
}

std::vector<DuplicateGroup> DuplicateFinder::find(const ScanResult& scan, const DuplicateSearchOptions& options,
                                                  const DuplicateLog& log, const CancellationToken& cancel,
                                                  DuplicateSearchEnvironment environment) {
    cancel.throwIfCancelled();
    const std::vector<duplicates::SizeEntry> bySize = sizeEntries(scan, cancel);
    std::vector<duplicates::SizeBucket> eligible = rankedSizes(bySize);
    const size_t n = eligible.size();
    const size_t k = std::min(
        n, static_cast<size_t>(std::ceil(static_cast<double>(n) * static_cast<double>(options.coveragePercent) / 100.0)));
    if (log) {
        log("Checking " + std::to_string(k) + " of " + std::to_string(n) + " eligible size groups (" +
            std::to_string(options.coveragePercent) + "% coverage)");
    }

    FileLayer& layer = *environment.layer;
    DigestCache* cache = options.useHashCache ? environment.cache : nullptr;
    const size_t concurrency = static_cast<size_t>(std::max<int64_t>(1, options.hashConcurrency));
    // The protected and the left-out places, looked up once for the whole
    // search.
    const protectedplaces::ProtectionSnapshot places;
    const duplicates::LeftOutFolders leftOut(
        (environment.leftOut ? *environment.leftOut : DuplicateLeftOutPlaces::standard()).folders());
    DuplicateContentReader reader(layer, &places, DuplicateFileChecks::descriptor);
    std::unique_ptr<DuplicateDigestReaders> pool;
    int64_t candidateCount = 0;
    int64_t changedCount = 0;
    std::vector<DuplicateGroup> groups;
    // The searched sizes, chosen ahead by the other readers while this
    // thread digests and compares.
    eligible.resize(k);
    duplicates::SelectionAhead ahead(concurrency - 1, scan, bySize, eligible, layer, places, leftOut);

    for (size_t b = 0; b < k; ++b) {
        cancel.throwIfCancelled();
        const duplicates::SizeBucket& bucket = eligible[b];
        duplicates::SizeCandidates chosen = ahead.take(b, reader, cancel);
        changedCount += chosen.changed;
        const std::vector<DuplicateCandidate>& candidates = chosen.members;
        if (candidates.size() < 2) {
            continue;
        }
        candidateCount += static_cast<int64_t>(candidates.size());
        if (log) {
            log("Checking " + std::to_string(candidates.size()) + " candidates of " + std::to_string(bucket.size) +
                " bytes");
        }
        DigestGroups partial;
        for (size_t i = 0; i < candidates.size(); ++i) {
            partial.add(chosen.partial[i], &candidates[i]);
        }

        // A file of at most 4096 bytes was read whole by its partial digest,
        // which is therefore its full digest. Larger files that share their
        // first 4096 bytes with another go to the readers in one queue for
        // the whole size, except a size whose only such set is a pair: the
        // byte comparison below decides a pair alone, so its digests would
        // only read both files once more.
        DigestGroups full;
        if (bucket.size <= DuplicateContentReader::kPartialBytes) {
            full = std::move(partial);
        } else {
            std::vector<const DuplicateCandidate*> queue;
            for (const auto& members : partial.groups()) {
                if (members.size() >= 2) {
                    queue.insert(queue.end(), members.begin(), members.end());
                }
            }
            if (queue.size() == 2) {
                full = std::move(partial);
            } else if (!queue.empty()) {
                if (!pool) {
                    pool = std::make_unique<DuplicateDigestReaders>(concurrency, layer, &places,
                                                                    DuplicateFileChecks::descriptor);
                }
                std::vector<const DuplicateCandidate*> changed;
                for (const auto& [candidate, fullDigest] : fullHashBatch(queue, *pool, cache, cancel, &changed)) {
                    full.add(fullDigest, candidate);
                }
                changedCount += static_cast<int64_t>(changed.size());
            }
        }

        for (auto& members : full.groups()) {
            cancel.throwIfCancelled();
            if (members.size() < 2) {
                continue;
            }
            for (const auto& cluster : byteClusters(members, reader, cancel, changedCount)) {
                if (cluster.size() < 2) {
                    continue;
                }
                std::vector<DuplicateCandidate> ordered;
                std::vector<int64_t> ids;
                for (const DuplicateCandidate* member : cluster) {
                    ordered.push_back(*member);
                    ids.push_back(member->node.id);
                }
                const int64_t wasted = wastedAllocation(ordered);
                groups.emplace_back(DuplicateGroup::makeID(bucket.size, ids), std::move(ids), wasted);
            }
        }
    }
    if (environment.statistics != nullptr) {
        environment.statistics->eligibleSizes = static_cast<int64_t>(n);
        environment.statistics->searchedSizes = static_cast<int64_t>(k);
        environment.statistics->candidates = candidateCount;
        environment.statistics->bytesRead = reader.bytesRead() + ahead.bytesRead() + (pool ? pool->bytesRead() : 0);
        environment.statistics->changedFiles = changedCount;
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.wastedBytes() != b.wastedBytes()) {
            return a.wastedBytes() > b.wastedBytes();
        }
        return a.id() < b.id();
    });
    return groups;
}

}  // namespace diskcore
