// SPDX-License-Identifier: MIT
// The engines and system facilities of the scan session (the scan, its
// volumes, the staging checks, the saved scans) and what the features share
// of this process (home, environment, settings, Trash), gathered so tests
// can replace any of them; `standard()` wires the real ones. A feature's own
// engine is made by its module; `engines` holds the stand-ins tests put in
// their place.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/apfs/StartupAPFSAccounting.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/privacy/FullDiskAccessProbe.h"
#include "diskcore/process/TrustedPrograms.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/volumes/MountedVolumeInfo.h"
#include "model/CleanupEngine.h"
#include "model/FeatureEngines.h"
#include "model/HistoryEngine.h"

namespace zizarer {

// Total and available bytes of the volume holding a path; either may be
// absent when the system does not report it.
struct VolumeCapacity {
    std::optional<int64_t> total;
    std::optional<int64_t> available;  // what the owner can write (f_bavail)
    std::optional<int64_t> free;       // every free block, the reserve included (f_bfree)
};

// Every function may be called from worker threads unless its comment says
// otherwise; the model never calls them on the interface thread when they can
// block.
struct ExplorerServices {
    using ScanFunction = std::function<diskcore::ScanResult(const diskcore::ScanOptions&,
                                                            const diskcore::CancellationToken&,
                                                            const diskcore::ScanProgressCallback&)>;
    using PreflightFunction = std::function<void(const std::vector<int64_t>&, const diskcore::ScanResult&,
                                                 const AcknowledgedReviews&, const std::vector<std::string>&,
                                                 const std::set<int64_t>&, const std::string&,
                                                 const diskcore::CancellationToken&)>;
    // The preflight of a batch of items, each validated on its own: the
    // failure of each (null where it passed), by position; throws only
    // CancelledError.
    using PreflightEachFunction = std::function<std::vector<std::exception_ptr>(
        const std::vector<int64_t>&, const diskcore::ScanResult&, const AcknowledgedReviews&,
        const std::vector<std::string>&, const std::set<int64_t>&, const std::string&,
        const diskcore::CancellationToken&)>;

    ScanFunction scan;
    std::function<VolumeCapacity(const std::string&)> volumeCapacity;
    std::function<std::vector<diskcore::MountedVolumeInfo>()> mountedVolumes;
    std::function<std::optional<diskcore::StartupAPFSAccounting>(const diskcore::MountedVolumeInfo&)> apfsAccounting;
    std::function<diskcore::FullDiskAccessStatus(const std::string&)> fullDiskAccess;
    std::function<std::optional<uint64_t>()> residentBytes;
    PreflightFunction preflight;
    // The reviewed cleanup's preflight of a batch (CleanupPreflight::
    // validateEach: one in-use walk for the batch). Empty: `preflight` once
    // per item.
    PreflightEachFunction preflightEach;
    // The history store: save(scan, folder, savedAt, includeFileIndex),
    // load(folder) and the full tree of a record. Moving records to the
    // Trash calls the store itself with `trash` below.
    std::function<SavedScanSnapshot(const diskcore::ScanResult&, const std::string&, diskcore::Date, bool)> saveSnapshot;
    std::function<SnapshotHistoryListing(const std::string&)> loadHistory;
    std::function<diskcore::ScanResult(const SavedScanSnapshot&, const std::string&,
                                       const diskcore::CancellationToken&)> readSavedTree;
    // Whether a file is a program this account may run, and why a program
    // found there may not run (another account could have placed or changed
    // it; nothing when it may): the program lookups of the features.
    std::function<bool(const std::string&)> isExecutableFile;
    std::function<std::optional<std::string>(const std::string&)> programTrust = diskcore::TrustedPrograms::distrust;
    std::function<bool(const std::string&)> isReadable;
    // The home folder and the history folder.
    std::string home;
    std::string historyDirectory;
    std::map<std::string, std::string> environment;
    // The settings the model reads and writes; never null.
    diskcore::DefaultsStore* defaults = nullptr;
    // Where removed history records go (the user's freedesktop Trash); never
    // null, and usable from any thread.
    TrashMover* trash = nullptr;
    // True while the application runs its start-up self-test (no auto-save).
    bool startupCheck = false;
    // Stand-ins for the features' engines (see FeatureEngines); empty: every
    // module makes its own.
    FeatureEngines engines;

    // The real engines and this process's environment and settings.
    static ExplorerServices standard();
};

}  // namespace zizarer
