// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FolderListing.h"

namespace diskcore {
namespace {

constexpr size_t kStatusBytes = 64 * 1024;
constexpr std::string_view kDeletedMark = " (deleted)";

EngineError incompleteEvidence(const std::string& detail) {
    return EngineError("ProcessTable", 1,
                       "The process table could not be read completely: " + detail);
}

// Runs `read`; nothing when the process ended or the kernel keeps its tables
// from this user; any other failure means the evidence is incomplete.
template <typename Read>
auto tolerant(Read&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const EngineError& error) {
        const int code = error.code();
        if (error.isPosix() &&
            (code == ENOENT || code == ESRCH || code == EACCES || code == EPERM)) {
            return std::nullopt;
        }
        throw incompleteEvidence(error.message());
    }
}

std::optional<int32_t> parsePid(std::string_view text) {
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// An absolute path as /proc shows it, without the mark of a deleted file.
std::optional<std::string> usablePath(std::string text) {
    if (text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    if (text.size() > kDeletedMark.size() &&
        text.compare(text.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) == 0) {
        text.resize(text.size() - kDeletedMark.size());
    }
    return text;
}

// The path field of each line of a maps table (after five fields), in order
// and without immediate repeats.
std::vector<std::string> mappedPaths(std::string_view maps) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < maps.size()) {
        size_t end = maps.find('\n', start);
        if (end == std::string_view::npos) {
            end = maps.size();
        }
        std::string_view line = maps.substr(start, end - start);
        start = end + 1;
        size_t slash = line.find('/');
        if (slash == std::string_view::npos) {
            continue;
        }
        // Five fields and their separators come before the path.
        int fields = 0;
        bool inField = false;
        for (size_t i = 0; i < slash; ++i) {
            bool blank = line[i] == ' ' || line[i] == '\t';
            if (!blank && !inField) {
                ++fields;
            }
            inField = !blank;
        }
        if (fields != 5) {
            continue;
        }
        if (auto path = usablePath(std::string(line.substr(slash)))) {
            if (found.empty() || found.back() != *path) {
                found.push_back(std::move(*path));
            }
        }
    }
    return found;
}

class SystemProcFiles final : public ProcFiles {
public:
    std::vector<std::string> list(const std::string& path) const override {
        return listFolderNames(path);
    }

    std::string readLink(const std::string& path) const override {
        std::string buffer(256, '\0');
        for (;;) {
            ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
            if (length < 0) {
                throw EngineError::posix(errno);
            }
            if (static_cast<size_t>(length) < buffer.size()) {
                buffer.resize(static_cast<size_t>(length));
                return buffer;
            }
            buffer.resize(buffer.size() * 4);
        }
    }

    std::string readText(const std::string& path, size_t maximumBytes) const override {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!fd) {
            throw EngineError::posix(errno);
        }
        std::string text;
        char chunk[16384];
        while (text.size() < maximumBytes) {
            ssize_t length =
                ::read(fd.get(), chunk, std::min(sizeof chunk, maximumBytes - text.size()));
            if (length < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw EngineError::posix(errno);
            }
            if (length == 0) {
                break;
            }
            text.append(chunk, static_cast<size_t>(length));
        }
        return text;
    }
};

}  // namespace

const ProcFiles& ProcFiles::system() {
    static const SystemProcFiles files;
    return files;
}

LinuxProcessTable::LinuxProcessTable(const ProcFiles& files, std::string procRoot, Limits limits)
    : m_files(files), m_root(std::move(procRoot)), m_limits(limits) {}

const LinuxProcessTable& LinuxProcessTable::shared() {
    static const LinuxProcessTable table;
    return table;
}

std::string LinuxProcessTable::processPath(int32_t pid, const char* item) const {
    return m_root + "/" + std::to_string(pid) + "/" + item;
}

std::vector<int32_t> LinuxProcessTable::processIDs() const {
    std::vector<std::string> names;
    try {
        names = m_files.list(m_root);
    } catch (const EngineError& error) {
        throw incompleteEvidence(error.message());
    }
    std::vector<int32_t> ids;
    for (const std::string& name : names) {
        if (auto pid = parsePid(name)) {
            ids.push_back(*pid);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<uid_t> LinuxProcessTable::realUser(int32_t pid) const {
    auto status =
        tolerant([&] { return m_files.readText(processPath(pid, "status"), kStatusBytes); });
    if (!status) {
        return std::nullopt;
    }
    size_t at = status->find("\nUid:");
    if (at == std::string::npos) {
        return std::nullopt;
    }
    at += 5;
    while (at < status->size() && ((*status)[at] == '\t' || (*status)[at] == ' ')) {
        ++at;
    }
    uid_t value = 0;
    auto [end, error] =
        std::from_chars(status->data() + at, status->data() + status->size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

std::string LinuxProcessTable::command(int32_t pid) const {
    auto text = tolerant([&] { return m_files.readText(processPath(pid, "comm"), 256); });
    std::string name = text.value_or("");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) {
        name.pop_back();
    }
    return name;
}

void LinuxProcessTable::visitProcess(int32_t pid,
                                     const std::function<bool(const ProcessFileUse&)>& visit,
                                     size_t& bytes, bool& stop) const {
    const std::string name = command(pid);
    auto report = [&](std::optional<std::string> path) {
        if (stop || !path) {
            return;
        }
        bytes += path->size();
        if (bytes > m_limits.maximumBytes) {
            throw incompleteEvidence("more path text than the check reads");
        }
        stop = !visit(ProcessFileUse{pid, name, std::move(*path)});
    };
    for (const char* link : {"cwd", "root", "exe"}) {
        auto target = tolerant([&] { return m_files.readLink(processPath(pid, link)); });
        report(target ? usablePath(std::move(*target)) : std::nullopt);
    }
    const std::string fdFolder = processPath(pid, "fd");
    auto descriptors = tolerant([&] { return m_files.list(fdFolder); });
    for (const std::string& fd : descriptors.value_or(std::vector<std::string>{})) {
        auto target = tolerant([&] { return m_files.readLink(fdFolder + "/" + fd); });
        report(target ? usablePath(std::move(*target)) : std::nullopt);
    }
    auto maps = tolerant(
        [&] { return m_files.readText(processPath(pid, "maps"), m_limits.maximumBytes + 1); });
    if (maps && maps->size() > m_limits.maximumBytes) {
        throw incompleteEvidence("a memory map larger than the check reads");
    }
    for (std::string& path : mappedPaths(maps.value_or(""))) {
        report(std::move(path));
    }
}

void LinuxProcessTable::forEachUse(uid_t uid,
                                   const std::function<bool(const ProcessFileUse&)>& visit,
                                   const CancellationToken& cancel) const {
    const double deadline = monotonicSeconds() + m_limits.timeLimit;
    size_t bytes = 0;
    bool stop = false;
    for (int32_t pid : processIDs()) {
        cancel.throwIfCancelled();
        if (monotonicSeconds() > deadline) {
            throw incompleteEvidence("the time limit passed");
        }
        if (realUser(pid) != uid) {
            continue;
        }
        visitProcess(pid, visit, bytes, stop);
        if (stop) {
            return;
        }
    }
}

std::vector<ProcessExecutable> LinuxProcessTable::executables(
    std::optional<uid_t> uid, const CancellationToken& cancel) const {
    const double deadline = monotonicSeconds() + m_limits.timeLimit;
    std::vector<ProcessExecutable> programs;
    for (int32_t pid : processIDs()) {
        cancel.throwIfCancelled();
        if (monotonicSeconds() > deadline) {
            throw incompleteEvidence("the time limit passed");
        }
        if (uid) {
            auto owner = realUser(pid);
            if (!owner || *owner != *uid) {
                continue;
            }
        }
        auto exe = tolerant([&] { return m_files.readLink(processPath(pid, "exe")); });
        std::optional<std::string> path = exe ? usablePath(std::move(*exe)) : std::nullopt;
        std::string text = path ? std::move(*path) : command(pid);
        if (text.empty()) {
            continue;  // ended while it was read
        }
        programs.push_back({pid, std::move(text)});
    }
    return programs;
}

}  // namespace diskcore
