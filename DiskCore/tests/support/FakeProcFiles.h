// SPDX-License-Identifier: MIT
// An in-memory /proc for process-table tests, with injectable failures.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/Error.h"

namespace diskcore::test {

// Stands in for /proc with maps keyed by full path. A test first fills them through process(),
// folder(), text() and the other setters; the const readers then look paths up without changing
// anything. Listing, link and text reads consult the planned failures first and throw for an
// unknown path, whereas identity() and folderChain() answer nullopt and ignore those failures.
// There is no lock, so the setup must be finished before several threads read.
class FakeProcFiles final : public ProcFiles {
public:
    // A process folder with its status (real user `uid`) and comm.
    void process(int pid, uid_t uid, const std::string& command) {
        const std::string base = "/proc/" + std::to_string(pid);
        // Adds to the listing of /proc, so processes pile up, while a later folder("/proc", ...)
        // would replace them all.
        m_folders["/proc"].push_back(std::to_string(pid));
        // The user id fills the first two of the four Uid numbers: 1000 gives "1000 1000 0 0",
        // separated by tabs. A parser that picks one of the last two would see root.
        text(base + "/status", "Name:\t" + command + "\nUmask:\t0022\nUid:\t" +
                                   std::to_string(uid) + "\t" + std::to_string(uid) + "\t0\t0\n");
        text(base + "/comm", command + "\n");
    }
    void folder(const std::string& path, std::vector<std::string> names) {
        m_folders[path] = std::move(names);
    }
    void link(const std::string& path, const std::string& target) { m_links[path] = target; }
    void text(const std::string& path, const std::string& content) { m_texts[path] = content; }
    // Affects list(), readLink() and readText() alike, and wins over content planned for the same
    // path.
    void fail(const std::string& path, int error) { m_failures[path] = error; }
    void identity(const std::string& path, uint64_t device, uint64_t inode) {
        m_identities[path] = {device, inode};
    }
    // What a link to a folder too deep for its path leads to, from that
    // folder up to the root.
    void chain(const std::string& path, std::vector<std::pair<uint64_t, uint64_t>> folders) {
        m_chains[path] = std::move(folders);
    }

    std::vector<std::string> list(const std::string& path) const override {
        check(path);
        auto found = m_folders.find(path);
        // An unplanned folder fails as a missing one would; an empty folder has to be planned with
        // an empty list.
        if (found == m_folders.end()) {
            throw EngineError::posix(ENOENT);
        }
        return found->second;
    }
    std::string readLink(const std::string& path) const override {
        check(path);
        auto found = m_links.find(path);
        if (found == m_links.end()) {
            throw EngineError::posix(ENOENT);
        }
        return found->second;
    }
    std::string readText(const std::string& path, size_t maximumBytes) const override {
        check(path);
        auto found = m_texts.find(path);
        if (found == m_texts.end()) {
            throw EngineError::posix(ENOENT);
        }
        // Cuts the text as a bounded read would: "Name:\tsh" with a maximum of 5 gives "Name:".
        return found->second.substr(0, maximumBytes);
    }

    std::optional<std::pair<uint64_t, uint64_t>> identity(const std::string& path) const override {
        auto found = m_identities.find(path);
        if (found == m_identities.end()) {
            return std::nullopt;
        }
        return found->second;
    }

    std::optional<std::vector<std::pair<uint64_t, uint64_t>>> folderChain(const std::string& path,
                                                                            size_t maximumLevels) const override {
        auto found = m_chains.find(path);
        // A chain over the limit is refused whole, not shortened: three folders are returned for a
        // maximum of 3, and nullopt for 2.
        if (found == m_chains.end() || found->second.size() > maximumLevels) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    // Throws the planned error, if there is one, and otherwise lets the caller go on to its own
    // map.
    void check(const std::string& path) const {
        auto failure = m_failures.find(path);
        if (failure != m_failures.end()) {
            throw EngineError::posix(failure->second);
        }
    }

    std::map<std::string, std::vector<std::string>> m_folders;
    std::map<std::string, std::string> m_links;
    std::map<std::string, std::string> m_texts;
    std::map<std::string, int> m_failures;
    std::map<std::string, std::pair<uint64_t, uint64_t>> m_identities;
    std::map<std::string, std::vector<std::pair<uint64_t, uint64_t>>> m_chains;
};

}  // namespace diskcore::test
