// SPDX-License-Identifier: MIT
// The state of one scan. Used by the scanning thread alone.
#pragma once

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

class Scanner {
public:
    Scanner(const ScanOptions& options, CancellationToken cancellation, const ScanProgressCallback& progress);

    ScanResult run();

    // Traversal and skip rules.
    void traverse(int64_t rootID, const std::string& rootPath);
    std::vector<ScanDirectory> consume(const ScanDirectory& directory, std::vector<EntryMetadata>& entries,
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
