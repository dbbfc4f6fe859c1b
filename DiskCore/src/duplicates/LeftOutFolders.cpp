// SPDX-License-Identifier: MIT
#include "duplicates/LeftOutFolders.h"

#include <sys/stat.h>

#include "diskcore/foundation/Paths.h"

namespace diskcore::duplicates {

// Tells whether a path lies inside one of a set of folders, matched by device and inode. The
// constructor collects the identities; holds() hands the path's parent to folderInside(), which
// climbs to the nearest answered ancestor, then works back down and stores what it learns. m_mutex
// guards the answers alone, since the identities stay unchanged after construction.
LeftOutFolders::LeftOutFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat status {};
        if (!folder.empty() && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            m_identities.emplace(status.st_dev, status.st_ino);
        }
    }
}

bool LeftOutFolders::holds(const std::string& path) const {
    if (m_identities.empty() || path.size() < 2 || path.front() != '/') {
        return false;
    }
    return folderInside(std::string(paths::parent(path)));
}

bool LeftOutFolders::folderInside(std::string folder) const {
    // The folders not answered yet, nearest first, up to one that was (or
    // above "/").
    std::vector<std::string> unknown;
    bool inside = false;
    {
        // Released before the lookups below, so a slow stat does not hold up other threads.
        std::lock_guard lock(m_mutex);
        for (;;) {
            if (const auto known = m_answers.find(folder); known != m_answers.end()) {
                inside = known->second;
                break;
            }
            unknown.push_back(folder);
            if (folder == "/") {
                break;
            }
            folder = std::string(paths::parent(folder));
        }
    }
    // From the top down: below a left-out folder everything is inside, with
    // no further look.
    std::vector<std::pair<std::string, bool>> answered;
    for (auto it = unknown.rbegin(); it != unknown.rend(); ++it) {
        if (!inside) {
            struct stat status {};
            // A folder that cannot be looked up counts as not inside.
            inside = ::stat(it->c_str(), &status) == 0 && m_identities.contains({status.st_dev, status.st_ino});
        }
        answered.emplace_back(std::move(*it), inside);
    }
    std::lock_guard lock(m_mutex);
    for (auto& [path, answer] : answered) {
        // Another thread may have answered the same folder meanwhile; emplace then keeps the
        // earlier entry.
        m_answers.emplace(std::move(path), answer);
    }
    return inside;
}

}  // namespace diskcore::duplicates
