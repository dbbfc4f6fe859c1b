// SPDX-License-Identifier: MIT
// The state of one scan. Used by the scanning thread alone.
#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/DirectoryReadPool.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::detail {

// What makes two entries the same storage: a multiply linked file (device,
// inode) or a whole-file clone (device, clone id, sizes).
struct AllocationIdentity {
    bool isClone = false;
    uint64_t device = 0;
    uint64_t id = 0;
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;

    friend bool operator==(const AllocationIdentity&, const AllocationIdentity&) = default;
};

struct AllocationIdentityHash {
    static uint64_t mix(uint64_t v) {
        v ^= v >> 33;
        v *= 0xFF51AFD7ED558CCDull;
        v ^= v >> 33;
        return v;
    }
    size_t operator()(const AllocationIdentity& a) const noexcept {
        uint64_t h = mix(a.id) ^ (mix(a.device) * 3);
        if (a.isClone) {
            h ^= mix(static_cast<uint64_t>(a.logicalBytes)) * 5 ^ mix(static_cast<uint64_t>(a.allocatedBytes)) * 7;
        }
        return static_cast<size_t>(h);
    }
};

struct SharedAllocation {
    int64_t nodeID = 0;
    int64_t allocatedBytes = 0;
    AllocationIdentity identity;
};

// The folders a parallel walk enters and each one's run of children, kept
// apart from the nodes: numbering the nodes in the sequential walk's order
// then reads a few megabytes, not one node record per folder.
class WalkedFolders {
public:
    struct Run {
        int64_t first = 0;
        uint32_t count = 0;
    };

    // Called for every node, in id order.
    void add(int64_t id, bool walked) {
        if (id % 64 == 0) {
            m_bits.push_back(0);
            m_rankBase.push_back(m_runs.size());
        }
        if (walked) {
            m_bits.back() |= uint64_t{1} << (id % 64);
            if (m_keepsRuns) {
                m_runs.emplace_back();
            }
        }
    }
    // `id` was added as walked.
    void setRun(int64_t id, Run run) {
        if (run.first > int64_t{UINT32_MAX}) {
            // Beyond four billion nodes the runs are not kept; the caller
            // reads the nodes instead.
            m_keepsRuns = false;
            m_runs = {};
        }
        if (m_keepsRuns) {
            m_runs[rank(id)] = Stored{static_cast<uint32_t>(run.first), run.count};
        }
    }
    bool keepsRuns() const { return m_keepsRuns; }
    // No children for a node that is not a walked folder. Only while keepsRuns().
    Run run(int64_t id) const {
        if (!isWalked(static_cast<size_t>(id))) {
            return Run{};
        }
        Stored stored = m_runs[rank(id)];
        return Run{stored.first, stored.count};
    }
    // Calls `visit` with each walked id in [first, end), in order.
    template <typename Visit>
    void forEachWalked(size_t first, size_t end, const Visit& visit) const {
        for (size_t id = first; id < end;) {
            uint64_t word = m_bits[id / 64] >> (id % 64);
            if (word == 0) {
                id = (id / 64 + 1) * 64;
                continue;
            }
            id += static_cast<size_t>(std::countr_zero(word));
            if (id < end) {
                visit(id);
            }
            ++id;
        }
    }
    void clear() {
        m_bits = {};
        m_rankBase = {};
        m_runs = {};
        m_keepsRuns = true;
    }

private:
    struct Stored {
        uint32_t first = 0;
        uint32_t count = 0;
    };
    bool isWalked(size_t k) const {
        return k / 64 < m_bits.size() && (m_bits[k / 64] >> (k % 64) & 1) != 0;
    }
    size_t rank(int64_t id) const {
        auto k = static_cast<size_t>(id);
        uint64_t below = m_bits[k / 64] & ((uint64_t{1} << (k % 64)) - 1);
        return m_rankBase[k / 64] + static_cast<size_t>(std::popcount(below));
    }

    std::vector<uint64_t> m_bits;
    std::vector<size_t> m_rankBase;
    std::vector<Stored> m_runs;
    bool m_keepsRuns = true;
};

class Scanner {
public:
    Scanner(const ScanOptions& options, CancellationToken cancellation, const ScanProgressCallback& progress);

    ScanResult run();

    // Traversal and skip rules.
    void traverse(int64_t rootID, const std::string& rootPath);
    // A directory the walk enters next: its node id, live owner and index in
    // its parent's entries.
    struct Subdirectory {
        int64_t id;
        std::optional<int64_t> owner;
        size_t entryIndex;
    };
    std::vector<Subdirectory> consume(const ScanDirectory& directory, const std::vector<EntryMetadata>& entries,
                                       std::exception_ptr error);
    // Why the scan does not take the entry at `childPath` (empty when
    // !needsChildPath() and the caller did not build it), or nothing. Reads
    // only settings fixed before the walk: safe on reader threads.
    std::optional<std::string_view> skipReason(std::string_view childPath, const EntryMetadata& entry) const;
    bool needsChildPath() const { return !m_exclusions.empty() || !m_promptAvoidance.empty(); }
    void recordSkip(const std::string& path, std::string_view reason);
    void recordSkip(const std::string& path, const std::string& errorDescription);

    // Accounting.
    int64_t appendNode(std::optional<int64_t> parent, const EntryMetadata& metadata, std::optional<int64_t> liveOwner);
    void aggregateDirectories();
    template <typename Id>
    void canonicalizeParallelNodes();

    // Progress.
    // Sends a report when one is due (always when `force`); `path` is called
    // only then.
    template <typename PathFn>
    void reportProgress(const PathFn& path, bool force) {
        if (m_progress && (force || dueForReport())) {
            sendProgress(path());
        }
    }
    bool dueForReport();
    void sendProgress(std::string path);
    void flushLiveLocation();
    void refreshFinalLiveLocations();

    int workerCount() const;

private:
    void traverseSequential(int64_t rootID, const std::string& rootPath);
    void traverseParallel(int64_t rootID, const std::string& rootPath);
    ScanResult finish(bool rootSkipped);

    // Settings.
    std::string m_rootPath;
    std::string m_rootName;
    ScanBackend m_backend;
    FolderExclusions m_exclusions;
    FolderExclusions m_promptAvoidance;
    int m_parallelism;
    CancellationToken m_cancellation;
    const ScanProgressCallback& m_progress;
    DirectoryReaderFactory m_readerFactory;

    // The tree and its account.
    ScanResult m_result;
    std::vector<SharedAllocation> m_sharedAllocations;
    WalkedFolders m_walkedFolders;
    std::vector<FileAllocationDetail> m_details;
    std::unordered_set<AllocationIdentity, AllocationIdentityHash> m_allocatedIdentities;
    bool m_evidenceTruncated = false;
    std::vector<ScanIncompleteEvidence> m_evidence;
    uint64_t m_rootDevice = 0;

    // Live progress.
    std::optional<double> m_lastProgress;
    double m_liveStart;
    std::optional<uint64_t> m_diskReadStart;
    int64_t m_liveAllocated = 0;
    int64_t m_liveLogical = 0;
    int64_t m_liveFiles = 0;
    std::unordered_map<int64_t, int64_t> m_liveRootBytes;
    std::vector<int64_t> m_liveLeaders;
    std::optional<int64_t> m_livePendingOwner;
    int64_t m_livePendingBytes = 0;

    int64_t liveRootBytesOf(int64_t owner) const;
};

}  // namespace diskcore::detail
