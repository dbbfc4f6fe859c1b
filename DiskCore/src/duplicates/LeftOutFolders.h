// SPDX-License-Identifier: MIT
// Whether a scanned file lies in a folder the duplicate search leaves out.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace diskcore::duplicates {

// The folders are told by device and inode, never by their path text: a
// Trash reached through a link or a bind mount is still that Trash. Each
// folder above a file is looked up (following links) once per search and
// its answer kept. Any thread.
class LeftOutFolders {
public:
    // Looks up the identities of `folders` now; missing ones are dropped.
    explicit LeftOutFolders(const std::vector<std::string>& folders);

    // True when the standardised absolute `path` lies inside one of the
    // folders (at any depth). False for a relative path, for "/" and when
    // no folder was found.
    bool holds(const std::string& path) const;

private:
    bool folderInside(std::string folder) const;

    std::set<std::pair<dev_t, ino_t>> m_identities;
    mutable std::mutex m_mutex;
    // Folder path: it is, or lies inside, one of the folders.
    mutable std::unordered_map<std::string, bool> m_answers;
};

}  // namespace diskcore::duplicates
