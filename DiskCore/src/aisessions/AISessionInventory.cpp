// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/AISessionInventory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "aisessions/PathPieces.h"
#include "diskcore/aisessions/AISessionDetails.h"
#include "diskcore/foundation/Paths.h"
#include "volumes/LocalizedNameOrder.h"

namespace diskcore {

namespace {

// Finds session files below three fixed folders of a home directory and reports them newest first,
// with counts of what was visited, skipped or unreadable. discover() passes each root to
// examineRoot(), which queues it or records why it cannot be used, then calls run() to drain the
// shared stack of folders, and finally moves the results out and sorts them. The provider and the
// archived flag are set at the root and handed down to subfolders and records. Links are counted
// but not followed.
struct Root {
    std::string path;
    AISessionProvider provider;
    bool archived;
};

std::vector<Root> roots(const std::string& home) {
    return {{paths::appending(home, ".claude/projects"), AISessionProvider::claude, false},
            {paths::appending(home, ".codex/sessions"), AISessionProvider::codex, false},
            {paths::appending(home, ".codex/archived_sessions"), AISessionProvider::codex, true}};
}

// The entry names of a folder in the listing's own order; false when it
// cannot be listed.
bool list(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        return false;
    }
    // readdir() returns null both at the end and on an error, and only errno tells the two apart,
    // so it has to be zero before the call.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        // Cleared again because storing the name may allocate memory and leave errno changed.
        errno = 0;
    }
    // Read before closedir(), which may overwrite errno. On failure `names` can hold part of the
    // listing, which run() does not use.
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

class Walk {
public:
    Walk(const AISessionInventory::Configuration& configuration, const CancellationToken& cancel)
        : m_limits(configuration.limits), m_cancel(cancel) {}

    void examineRoot(const Root& root) {
        struct stat status {};
        // lstat() reports on the root itself, so a link in its place is seen as a link. A root
        // that does not exist is listed by path, while other failures, such as a refused
        // permission, only raise the unreadable count.
        if (::lstat(root.path.c_str(), &status) != 0) {
            if (errno == ENOENT) {
                m_coverage.missingRoots.push_back(root.path);
            } else {
                ++m_coverage.unreadableCount;
            }
            return;
        }
        // A root that is reached through a link, or is not a folder, is counted here and not
        // queued.
        if (!aipaths::hasNoLinkOnTheWay(root.path) || !S_ISDIR(status.st_mode)) {
            ++m_coverage.skippedLinks;
            return;
        }
        m_coverage.existingRoots.push_back(root.path);
        m_pending.push_back(root);
    }

    void run() {
        std::vector<std::string> names;
        while (!m_pending.empty()) {
            // The folder queued last is taken first, so the walk goes deep before wide. With all
            // three roots present, the archived one is walked first and also uses up the entry
            // limit first.
            Root folder = std::move(m_pending.back());
            m_pending.pop_back();
            m_cancel.throwIfCancelled();
            if (!list(folder.path, names)) {
                ++m_coverage.unreadableCount;
                continue;
            }
            for (const std::string& name : names) {
                m_cancel.throwIfCancelled();
                // Entries of all kinds count, over all roots together. The test comes before the
                // count: with a limit of 5, five entries are examined and the flag is set only
                // when a sixth turns up.
                if (m_coverage.visitedEntries >= m_limits.maximumEntries) {
                    m_coverage.entryLimitReached = true;
                    m_pending.clear();
                    return;
                }
                ++m_coverage.visitedEntries;
                examineEntry(folder, paths::appending(folder.path, name));
            }
        }
    }

    AISessionInventoryCoverage& coverage() { return m_coverage; }
    std::vector<AISessionRecord>& sessions() { return m_sessions; }

private:
    // Sorts an entry by its own status. Entries that are neither links, folders nor .jsonl files
    // are dropped without a counter of their own, though run() has already counted them as
    // visited.
    void examineEntry(const Root& folder, std::string path) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            ++m_coverage.unreadableCount;
        } else if (S_ISLNK(status.st_mode)) {
            ++m_coverage.skippedLinks;
        } else if (S_ISDIR(status.st_mode)) {
            // Queued instead of walked at once, so deep folder trees do not deepen the call stack.
            m_pending.push_back({std::move(path), folder.provider, folder.archived});
        } else if (S_ISREG(status.st_mode) && aipaths::lower(aipaths::extension(path)) == "jsonl") {
            record(folder, std::move(path), status);
        }
    }

    void record(const Root& folder, std::string path, const struct stat& status) {
        // Tested before the details are read, so files past the limit cost no further work. The
        // walk itself goes on, and the other counters still cover the remaining entries.
        if (static_cast<int64_t>(m_sessions.size()) >= m_limits.maximumSessions) {
            m_coverage.sessionLimitReached = true;
            return;
        }
        // Needs `path` intact, so it must stay ahead of the move into the record.
        AISessionDetails details = AISessionDetails::read(path, rawValue(folder.provider));
        AISessionRecord record;
        record.path = std::move(path);
        record.provider = folder.provider;
        record.isArchived = folder.archived;
        record.project = std::move(details.project);
        record.sessionID = std::move(details.sessionID);
        record.modified = Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        // st_blocks counts units of 512 bytes whatever the block size of the file system: 8 blocks
        // are 4096 bytes. For a sparse file this can be less than the logical size.
        record.allocatedBytes = static_cast<int64_t>(status.st_blocks) * 512;
        record.logicalBytes = status.st_size;
        m_sessions.push_back(std::move(record));
    }

    AISessionInventory::Limits m_limits;
    // Held by reference, so the token must outlive the walk.
    const CancellationToken& m_cancel;
    AISessionInventoryCoverage m_coverage;
    std::vector<AISessionRecord> m_sessions;
    std::vector<Root> m_pending;
};

}  // namespace

// Gives all three paths whether or not they exist; examineRoot() sorts out which do.
std::vector<std::string> AISessionInventory::rootPaths(const std::string& home) {
    std::vector<std::string> result;
    for (const Root& root : roots(home)) {
        result.push_back(root.path);
    }
    return result;
}

AISessionInventoryReport AISessionInventory::discover(const Configuration& configuration,
                                                      const CancellationToken& cancel) {
    double start = monotonicSeconds();
    Walk walk(configuration, cancel);
    for (const Root& root : roots(configuration.home)) {
        walk.examineRoot(root);
    }
    walk.run();

    AISessionInventoryReport report;
    report.sessions = std::move(walk.sessions());
    LocalizedNameOrder order;
    // Newest first, with equal times ordered by path. Paths that compare as equal keep the order
    // in which the walk found them.
    std::stable_sort(report.sessions.begin(), report.sessions.end(),
                     [&](const AISessionRecord& a, const AISessionRecord& b) {
                         if (a.modified != b.modified) {
                             return a.modified > b.modified;
                         }
                         return order.compare(a.path, b.path) < 0;
                     });
    // The move replaces the whole coverage value, so `roots` must be filled in afterwards.
    report.coverage = std::move(walk.coverage());
    report.coverage.roots = rootPaths(configuration.home);
    report.elapsed = monotonicSeconds() - start;
    return report;
}

}  // namespace diskcore
