// SPDX-License-Identifier: MIT
// The symbolic links below one scanned folder, and where each one leads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// The identity of one path as the scan recorded it: device and inode (both 0:
// not recorded, never confirmed) and the file-type bits alone (S_IFLNK,
// S_IFDIR or S_IFREG).
struct FolderSymlinkPathIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t mode = 0;
    friend bool operator==(const FolderSymlinkPathIdentity&, const FolderSymlinkPathIdentity&) = default;
};

// One directory between the folder and a link.
struct FolderSymlinkAncestorIdentity {
    std::string path;
    FolderSymlinkPathIdentity identity;
    friend bool operator==(const FolderSymlinkAncestorIdentity&, const FolderSymlinkAncestorIdentity&) = default;
};

// One listed link. Paths keep the scan's raw name bytes, so a name that is
// not valid UTF-8 is still checked on disk; show them through
// utf8::sanitized.
struct FolderSymlinkCandidate {
    int64_t id = 0;
    std::string relativePath;  // below the folder, "/"-joined, never empty
    std::string path;          // the folder's path + "/" + relativePath
    FolderSymlinkPathIdentity expectedLinkIdentity;
    // The folder first, then every directory down to the link's parent.
    std::vector<FolderSymlinkAncestorIdentity> expectedAncestors;
    friend bool operator==(const FolderSymlinkCandidate&, const FolderSymlinkCandidate&) = default;
};

struct FolderSymlinkIndex {
    int64_t totalCount = 0;  // every link below the folder, listed or not
    std::vector<FolderSymlinkCandidate> candidates;  // at most 1,000, by relative path
    bool truncated = false;                          // totalCount > 1,000
    bool incompleteScan = false;                     // the whole scan skipped or failed somewhere
    friend bool operator==(const FolderSymlinkIndex&, const FolderSymlinkIndex&) = default;
};

enum class FolderSymlinkStatus { inside, outside, broken, unavailable, changed };

// What resolve found for one candidate, true for the moment it was made.
struct FolderSymlinkDetail {
    int64_t id = 0;
    std::string relativePath;
    std::string path;
    // The resolved target, or for a broken link the normalised path it names
    // (raw bytes, as the disk gave them).
    std::optional<std::string> targetPath;
    // The link's text as stored, invalid UTF-8 replaced by U+FFFD.
    std::optional<std::string> rawTarget;
    FolderSymlinkStatus status = FolderSymlinkStatus::unavailable;

    FolderSymlinkDetail(const FolderSymlinkCandidate& candidate, std::optional<std::string> targetPath,
                        std::optional<std::string> rawTarget, FolderSymlinkStatus status);
    friend bool operator==(const FolderSymlinkDetail&, const FolderSymlinkDetail&) = default;
};

namespace FolderSymlinks {

inline constexpr size_t maximumCandidates = 1000;

// Lists the links anywhere below folder `folderID` from the scan alone (no
// disk access): counted all, the first 1,000 in relative-path order kept
// (UTF-8 bytes, a proper prefix first, equal paths by id), never descending
// into a link. Children whose ids or parents do not hang together are
// skipped with their subtrees; a link whose way up cannot be followed is
// counted but not listed. Throws EngineError("FolderSymlinks", 1, …) for an
// id that is not a scanned folder (a link to a folder included) and
// CancelledError when `cancel` is set (checked at every step). Any thread.
FolderSymlinkIndex index(const ScanResult& scan, int64_t folderID, const CancellationToken& cancel = {});

// Checks one candidate against the disk with lstat, readlink and realpath
// only (three re-checks of the link and the directories on its way, around
// reading and resolving it) and says where its target lies. `folderPath`
// is the folder's path as the scan gives it. Every failure on disk is a
// status; throws only CancelledError. Any thread.
FolderSymlinkDetail resolve(const FolderSymlinkCandidate& candidate, const std::string& folderPath,
                            const CancellationToken& cancel = {});

// `path` normalised without touching the disk: "." dropped, ".." removing
// the previous component (ignored at the top), always absolute, no trailing
// slash ("/" when nothing is left).
std::string lexicalPath(std::string_view path);

// The error domain of an unusable folder id.
inline constexpr const char* kInvalidFolderDomain = "FolderSymlinks";

}  // namespace FolderSymlinks

}  // namespace diskcore
