// SPDX-License-Identifier: MIT
// The duplicate search: which scanned files hold identical content, and the
// rules for touching their bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/duplicates/DigestCache.h"
#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateContentReader.h"
#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/duplicates/DuplicateLeftOutPlaces.h"
#include "diskcore/duplicates/DuplicateSearchOptions.h"
#include "diskcore/duplicates/FileState.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/DiskNode.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One line of the search's log. Called on the searching thread, which waits
// while it runs.
using DuplicateLog = std::function<void(const std::string&)>;

// The counts a search reports beside its groups.
struct DuplicateSearchStatistics {
    int64_t eligibleSizes = 0;
    int64_t searchedSizes = 0;
    int64_t candidates = 0;
    uint64_t bytesRead = 0;
    // Files left out because they vanished or changed since the scan.
    int64_t changedFiles = 0;
};

// Threads that compute full digests, each with its own reader (one SHA-256
// context and one 128 KiB buffer), kept for the life of the object. One batch
// at a time; the calling thread waits for the whole batch, and each reader
// takes the batch's next file as soon as it is free.
class DuplicateDigestReaders {
public:
    DuplicateDigestReaders(size_t count, FileLayer& layer,
                           const protectedplaces::ProtectionSnapshot* places = nullptr,
                           DuplicateFileChecks checks = DuplicateFileChecks::pathAndDescriptor);
    ~DuplicateDigestReaders();
    DuplicateDigestReaders(const DuplicateDigestReaders&) = delete;
    DuplicateDigestReaders& operator=(const DuplicateDigestReaders&) = delete;

    size_t count() const;
    uint64_t bytesRead() const;

private:
    friend class DuplicateFinder;
    struct State;
    std::unique_ptr<State> m_state;
};

// Where a search reads: the file calls (tests replace them) and the digest
// cache its full digests use when the options ask for it.
struct DuplicateSearchEnvironment {
    FileLayer* layer = &FileLayer::system();
    DigestCache* cache = &DigestCache::shared();
    // The places whose files are left out; absent: this machine's
    // (DuplicateLeftOutPlaces::standard()).
    std::optional<DuplicateLeftOutPlaces> leftOut;
    // Filled in when set.
    DuplicateSearchStatistics* statistics = nullptr;
};

class DuplicateFinder {
public:
    DuplicateFinder() = delete;

    // The groups of identical files in `scan`, most wasted space first (ties
    // by id text). Stages, cheapest first: size buckets from the scan alone;
    // the largest coveragePercent share of the sizes above 0 held by two or
    // more files (empty files free nothing), ranked by size × (count − 1);
    // per size, one candidate per (device, inode) among the regular files
    // that are not sensitive, lie in no place of environment.leftOut (every
    // Trash, the application's data folder) and are still on disk as
    // scanned (each opened once without following links and checked with
    // fstat, the sizes after the current one chosen ahead by
    // options.hashConcurrency − 1 threads); a digest of the first 4096
    // bytes, read through that descriptor; a full digest of every file of
    // the size that shares those with another, all of the size in one queue
    // (options.hashConcurrency readers, the cache when options.useHashCache),
    // unless the size holds just one such pair; an exact byte comparison.
    // Writes "Checking k of n eligible size groups (p% coverage)" once and
    // "Checking c candidates of s bytes" per size with two or more
    // candidates. A file that vanished or changed since the scan
    // (isChangedSinceScan), at any stage, is left out of its group and
    // counted in statistics.changedFiles; a group left with fewer than two
    // members is dropped, and the search goes on. Any other failure throws
    // DiskAnalysisError, and cancellation CancelledError; never a partial
    // result. Runs on the calling thread and starts its readers for the full
    // digests.
    static std::vector<DuplicateGroup> find(const ScanResult& scan, const DuplicateSearchOptions& options,
                                            const DuplicateLog& log, const CancellationToken& cancel,
                                            DuplicateSearchEnvironment environment = {});

    // True when the disk still agrees with the scanned node: same size, same
    // directory and link flags, the same device and inode where the node
    // recorded one (non-zero), and the same modification time unless the node
    // recorded none (the distant past). Pure.
    static bool matchesScan(const DiskNode& node, const FileState& state);

    // True for the failures that mean the file is no longer as scanned:
    // fileMutated, and metadataFailed of a path that is gone (ENOENT, or
    // ENOTDIR where a folder on its way became a file). Pure.
    static bool isChangedSinceScan(const DiskAnalysisError& error);

    // True for locations that are never read or removed. P is `path`
    // standardised, L its lower-cased form (sensitive::lowercasedName, the
    // scanner's rule); true when
    //  - P is "/" or the current user's home folder (standardised, or with
    //    its links resolved);
    //  - L begins with "/system/", "/library/", "/private/etc/",
    //    "/private/var/db/" or "/var/db/";
    //  - P is a Linux system root or below one (see ProtectedPlaces);
    //  - a component of L is ".ssh", ".gnupg", ".aws", ".kube", ".docker",
    //    ".netrc", "keychains", "containers" or "group containers";
    //  - L holds a Linux credential store (see
    //    protectedplaces::hasCredentialStore);
    //  - the last component of L begins with ".env", "credential.",
    //    "secret.", "id_rsa" or "id_ed25519", is ".npmrc", ".pypirc",
    //    "credentials" or "secrets", or ends with ".pem" or ".key";
    //  - P is absolute and the disk, compared by device and inode, finds
    //    it protected (protectedplaces::protectionOnDisk: the home, a system
    //    root, a credential store or a folder holding one, however reached).
    // A relative path is judged as written. Never fails; reads the home
    // folder from the environment on every call; any thread.
    static bool isSensitive(std::string_view path);
    // The same rule against places looked up once (a search's snapshot).
    static bool isSensitive(std::string_view path, const protectedplaces::ProtectionSnapshot& snapshot);
    // The rules above that need no call (all but the last); `standard`
    // receives P. Pure apart from the snapshot.
    static bool isSensitiveByName(std::string_view path, const protectedplaces::ProtectionSnapshot& snapshot,
                                  std::string& standard);
    // The last rule for P = `standard` with the item's status already taken
    // (an lstat of the path, or the fstat of a descriptor opened at it
    // without following a final link): no call for the item itself.
    static bool isProtectedOnDisk(const std::string& standard, const protectedplaces::ProtectionSnapshot& snapshot,
                                  const struct stat& status);

    // Cloud-drive placeholders whose content is elsewhere do not exist on
    // Linux: always false, without a call.
    static bool isCloudFileUnavailable(std::string_view) { return false; }

    // The allocated bytes of every candidate but the first, as scanned.
    // Throws readFailed: "negative allocation" (that candidate's path), or
    // "allocation overflow" (path "<duplicate group>").
    static int64_t wastedAllocation(const std::vector<DuplicateCandidate>& candidates);

    // The full digests of one batch on `readers`, all awaited. Pairs come in
    // the batch's order, whatever order the readers finished in. The first
    // failure (also a cancellation of `cancel`) cancels the rest of the batch
    // through a token of its own: no reader takes another file, one inside a
    // file stops at its next chunk. It is raised once every reader has
    // stopped; an empty batch answers nothing without a reader. With
    // `changed`, a file that vanished or changed since the scan is no
    // failure: it is appended there (in the batch's order) and has no pair.
    static std::vector<std::pair<const DuplicateCandidate*, Digest>> fullHashBatch(
        const std::vector<const DuplicateCandidate*>& batch, DuplicateDigestReaders& readers, DigestCache* cache,
        const CancellationToken& cancel, std::vector<const DuplicateCandidate*>* changed = nullptr);
};

}  // namespace diskcore
