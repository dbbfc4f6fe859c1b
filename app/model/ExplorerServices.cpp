// SPDX-License-Identifier: MIT
#include "model/ExplorerServices.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/volumes/SystemInventory.h"
#include "diskcore/insight/FolderExplainer.h"

// Connects the model's service table to the real engines and to this process. standard() fills an
// ExplorerServices value: most entries are small lambdas that forward their arguments to an
// engine, while the home folder, history folder and environment are read once and stored as plain
// values. Two helpers supply what has no engine here: one turns statvfs figures into byte counts,
// the other copies the environment into a map. Because callers go through the returned value,
// replacing an entry redirects the code that uses it.
extern char** environ;

namespace zizarer {
namespace {

// A failed statvfs gives a result with all three figures absent, so a caller can tell "unknown"
// from a full volume, which reports 0 available.
VolumeCapacity statCapacity(const std::string& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return {};
    }
    // Block counts are in units of f_frsize; f_bsize stands in when that is 0. With 4096-byte
    // units, 1000 blocks become 4,096,000 bytes. The cast comes before the multiplication, so it
    // is done in 64 bits.
    auto unit = static_cast<int64_t>(info.f_frsize ? info.f_frsize : info.f_bsize);
    return {static_cast<int64_t>(info.f_blocks) * unit, static_cast<int64_t>(info.f_bavail) * unit,
            static_cast<int64_t>(info.f_bfree) * unit};
}

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string text = *entry;
        auto equals = text.find('=');
        // Only the first '=' splits, so "A=b=c" gives the name "A" and the value "b=c". An entry
        // without '=' is dropped, and emplace keeps the first of two entries with the same name.
        if (equals != std::string::npos) {
            out.emplace(text.substr(0, equals), text.substr(equals + 1));
        }
    }
    return out;
}

}  // namespace

ExplorerServices ExplorerServices::standard() {
    ExplorerServices s;
    s.scan = [](const diskcore::ScanOptions& options, const diskcore::CancellationToken& cancel,
                const diskcore::ScanProgressCallback& progress) {
        return diskcore::DiskScanner::scan(options, cancel, progress);
    };
    s.volumeCapacity = statCapacity;
    s.mountedVolumes = [] { return diskcore::SystemInventory::mountedVolumes(); };
    s.apfsAccounting = [](const diskcore::MountedVolumeInfo& volume) {
        return diskcore::StartupAPFSAccounting::collect(volume);
    };
    s.fullDiskAccess = [](const std::string& home) { return diskcore::FullDiskAccessProbe::status(home); };
    s.residentBytes = [] { return diskcore::ProcessMemory::residentBytes(); };
    // Returns nothing: a refusal reaches the caller as an exception, unlike preflightEach, which
    // hands back one result per item.
    s.preflight = [](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                     const AcknowledgedReviews& acknowledged, const std::vector<std::string>& excluded,
                     const std::set<int64_t>& regenerable, const std::string& home,
                     const diskcore::CancellationToken& cancel) {
        CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel);
    };
    s.preflightEach = [](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                         const AcknowledgedReviews& acknowledged, const std::vector<std::string>& excluded,
                         const std::set<int64_t>& regenerable, const std::string& home,
                         const diskcore::CancellationToken& cancel) {
        return CleanupPreflight::validateEach(ids, scan, acknowledged, excluded, regenerable, home, cancel);
    };
    s.saveSnapshot = [](const diskcore::ScanResult& scan, const std::string& directory, diskcore::Date savedAt,
                        bool includeFileIndex) {
        return SnapshotHistoryStore::save(scan, directory, savedAt, includeFileIndex);
    };
    s.loadHistory = [](const std::string& directory) { return SnapshotHistoryStore::load(directory); };
    s.readSavedTree = [](const SavedScanSnapshot& snapshot, const std::string& directory,
                         const diskcore::CancellationToken& cancel) {
        return ScanTreeArchive::read(snapshot, directory, cancel);
    };
    s.isExecutableFile = diskcore::FolderExplainer::isExecutableFile;
    s.isReadable = [](const std::string& path) { return ::access(path.c_str(), R_OK) == 0; };
    s.home = diskcore::paths::homeDirectory();
    s.historyDirectory = SnapshotHistoryStore::defaultDirectory();
    s.environment = processEnvironment();
    // The settings store and the Trash are borrowed by address and not owned, so copies of this
    // value share the same two objects.
    s.defaults = &diskcore::DefaultsStore::standard();
    s.trash = &FreedesktopTrash::standard();
    return s;
}

}  // namespace zizarer
