// SPDX-License-Identifier: MIT
// System storage that can go (caches, Xcode data, installers, optional
// Apple applications, simulators, local snapshots) and its reviewed cleanup.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mactools/MacPlatform.h"

namespace mactools {

struct StorageItem {
    enum class Kind { files, simulators, snapshots };
    struct Identity {
        uint64_t device = 0;
        uint64_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    std::string id;
    std::string title;
    std::string detail;
    std::optional<std::string> caveat;
    Kind kind = Kind::files;
    std::vector<std::string> paths;
    int64_t bytes = 0;
    int64_t count = 0;
    std::map<std::string, Identity> identities;
};

struct CleanResult {
    std::vector<std::string> problems;
    int64_t movedBytes = 0;  // confirmed in the Trash
    std::vector<std::string> deleted;
    int64_t protectedCount = 0;
    int64_t protectedBytes = 0;
};

// Synchronous, blocking on the disk and the tools; one call at a time per
// caller thread, no shared state.
class Storage {
public:
    explicit Storage(MacPlatform& platform);

    std::vector<StorageItem> scan(bool includePermanent);
    CleanResult clean(const std::vector<StorageItem>& reviewed);

    // Allocated bytes of a path: a link is 0; a folder the sum of its
    // entries (links neither counted nor followed), 0 when any part could
    // not be read. Saturates.
    static int64_t size(const std::string& path);
    // The folder's entries (full paths) without ".DS_Store"; empty when
    // unreadable.
    static std::vector<std::string> children(const std::string& path);
    static bool reviewStillMatches(const std::vector<StorageItem>& reviewed,
                                   const std::vector<StorageItem>& current);
    // `name`, or "base N.ext" for N = 2, 3… until free in `folder`.
    static std::string uniqueName(const std::string& name, const std::string& folder);
    // The lower-cased keys and strings of the property list at `path`.
    static std::string plistText(const std::string& path);

    std::vector<std::string> unavailableSimulators();
    std::vector<std::string> localSnapshotDates();

    static inline const std::string kChanged =
        "Cleanup candidates changed since review. Scan again and review the new list; nothing was removed.";

private:
    StorageItem files(std::string id, std::string title, std::string detail,
                      std::optional<std::string> caveat, const std::vector<std::string>& paths);

    MacPlatform& m_platform;
};

}  // namespace mactools
