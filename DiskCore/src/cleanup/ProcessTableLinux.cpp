// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <exception>
#include <map>
#include <thread>
#include <unordered_map>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FolderListing.h"

namespace diskcore {
namespace {

constexpr size_t kStatusBytes = 64 * 1024;
constexpr std::string_view kDeletedMark = " (deleted)";
// The deepest open folder whose path is too long to read that is still
// followed up to the root.
constexpr size_t kMaximumFolderLevels = 1'000'000;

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

using Identity = FileObjectID;

bool hasDeletedMark(const std::string& text) {
    return text.size() > kDeletedMark.size() &&
           text.compare(text.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) == 0;
}

std::string withoutDeletedMark(std::string text) {
    if (hasDeletedMark(text)) {
        text.resize(text.size() - kDeletedMark.size());
    }
    return text;
}

// An absolute path as /proc shows it. The kernel appends " (deleted)" to the
// name of a file that is gone; a file may also be named so. The mark is kept
// only when the name as shown leads to `open`, the very file in use.
std::optional<std::string> usablePath(std::string text, const ProcFiles& files,
                                      std::optional<Identity> open) {
    if (text.empty() || text.front() != '/') {
        return std::nullopt;
    }
    if (hasDeletedMark(text) && !(open && files.identity(text) == open)) {
        return withoutDeletedMark(std::move(text));
    }
    return text;
}

// A memory map writes a line feed in a name as "\012" (and nothing else
// escaped, so a name may hold those four characters itself).
std::string unescapedLineFeeds(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 4, "\\012") == 0) {
            result.push_back('\n');
            i += 3;
        } else {
            result.push_back(text[i]);
        }
    }
    return result;
}

std::optional<uint64_t> hexNumber(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The identity a maps line gives for its file: "major:minor" in hex, inode.
std::optional<Identity> mappedIdentity(std::string_view device, std::string_view inode) {
    size_t colon = device.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto major = hexNumber(device.substr(0, colon));
    auto minor = hexNumber(device.substr(colon + 1));
    uint64_t number = 0;
    auto [end, error] = std::from_chars(inode.data(), inode.data() + inode.size(), number);
    if (!major || !minor || error != std::errc() || end != inode.data() + inode.size()) {
        return std::nullopt;
    }
    return Identity{makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor)), number};
}

// The path of a maps line as the file is named: the escapes decoded unless
// the name as written is the mapped file; the deleted mark as usablePath.
std::optional<std::string> mappedPath(std::string raw, const ProcFiles& files,
                                      std::optional<Identity> mapped) {
    std::string decoded = unescapedLineFeeds(raw);
    if (decoded != raw && mapped && files.identity(raw) == mapped) {
        return usablePath(std::move(raw), files, mapped);
    }
    return usablePath(std::move(decoded), files, mapped);
}

struct MappedFile {
    std::string path;
    std::optional<Identity> identity;  // the device and inode columns
};

// The path field of each line of a maps table (after five fields), in order
// and without immediate repeats.
std::vector<MappedFile> mappedFiles(std::string_view maps, const ProcFiles& files) {
    std::vector<MappedFile> found;
    std::string previous;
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
        std::vector<std::string_view> fields;
        size_t i = 0;
        while (i < slash) {
            while (i < slash && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            size_t from = i;
            while (i < slash && line[i] != ' ' && line[i] != '\t')
                ++i;
            if (i > from)
                fields.push_back(line.substr(from, i - from));
        }
        if (fields.size() != 5) {
            continue;
        }
        std::string raw(line.substr(slash));
        if (raw == previous) {
            continue;
        }
        previous = raw;
        const std::optional<Identity> identity = mappedIdentity(fields[3], fields[4]);
        if (auto path = mappedPath(raw, files, identity)) {
            if (found.empty() || found.back().path != *path) {
                found.push_back({std::move(*path), identity});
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

    std::optional<std::pair<uint64_t, uint64_t>> identity(const std::string& path) const override {
        struct stat status {};
        if (::stat(path.c_str(), &status) != 0) {
            return std::nullopt;
        }
        return std::pair<uint64_t, uint64_t>{status.st_dev, status.st_ino};
    }

    std::optional<std::vector<std::pair<uint64_t, uint64_t>>> folderChain(
        const std::string& link, size_t maximumLevels) const override {
        UniqueFd folder(::open(link.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat status {};
        if (!folder && (errno == ENOENT || errno == ESRCH)) {
            return std::vector<std::pair<uint64_t, uint64_t>>();  // closed meanwhile
        }
        if (!folder || ::fstat(folder.get(), &status) != 0) {
            return std::nullopt;
        }
        std::vector<std::pair<uint64_t, uint64_t>> chain;
        for (;;) {
            chain.emplace_back(status.st_dev, status.st_ino);
            if (chain.size() > maximumLevels) {
                return std::nullopt;
            }
            // ".." of a mount's root is the folder above the mount point, and
            // ".." of the root is the root itself.
            UniqueFd parent(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            struct stat above {};
            if (!parent && errno == ENOENT) {
                // Removed, and so empty, as is everything below it: the held
                // folder holds nothing any more.
                return std::vector<std::pair<uint64_t, uint64_t>>();
            }
            if (!parent || ::fstat(parent.get(), &above) != 0) {
                return std::nullopt;
            }
            if (above.st_dev == status.st_dev && above.st_ino == status.st_ino) {
                return chain;
            }
            folder = std::move(parent);
            status = above;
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

// What paths lead to as each process sees them, with what was resolved
// kept for the rest of one walk. A process in this process's mount namespace
// and with its root resolves a path as this process does, so all such
// processes share one cache; any other process (a container, a sandbox, a
// chroot) resolves through its /proc/PID/root, with one cache per namespace
// and root, or one of its own where those cannot be read.
class LinuxProcessTable::PathIdentities {
public:
    explicit PathIdentities(const LinuxProcessTable& table)
        : m_files(table.m_files), m_table(table), m_own(view(table.m_root + "/self")) {}

    // Resolves the paths of `pid` from here on.
    void enter(int32_t pid) {
        const std::optional<View> seen = view(m_table.m_root + "/" + std::to_string(pid));
        m_prefix = seen && seen == m_own ? std::string() : m_table.processPath(pid, "root");
        if (seen) {
            m_current = &m_views[*seen];
        } else {
            m_private.clear();
            m_current = &m_private;
        }
    }

    // Appends what each folder above `path` (absolute) leads to, and what
    // `path` itself leads to when `withPath` is set.
    void append(const std::string& path, bool withPath, std::vector<Identity>& identities) {
        std::string_view rest = path;
        if (!withPath && !up(rest)) {
            return;
        }
        do {
            auto [entry, added] = m_current->try_emplace(std::string(rest));
            if (added) {
                entry->second = m_files.identity(m_prefix + entry->first);
            }
            if (entry->second) {
                identities.push_back(*entry->second);
            }
        } while (up(rest));
    }

private:
    using View = std::pair<Identity, Identity>;  // mount namespace, root folder
    using Resolved = std::unordered_map<std::string, std::optional<Identity>>;

    std::optional<View> view(const std::string& processFolder) const {
        auto space = m_files.identity(processFolder + "/ns/mnt");
        auto root = m_files.identity(processFolder + "/root");
        if (!space || !root) {
            return std::nullopt;
        }
        return View{*space, *root};
    }

    // `path` made the folder above it; false at "/".
    static bool up(std::string_view& path) {
        const size_t slash = path.rfind('/');
        if (path.size() <= 1 || slash == std::string_view::npos) {
            return false;
        }
        path = path.substr(0, slash == 0 ? 1 : slash);
        return true;
    }

    const ProcFiles& m_files;
    const LinuxProcessTable& m_table;
    std::optional<View> m_own;
    std::map<View, Resolved> m_views;
    Resolved m_private;
    Resolved* m_current = &m_private;
    std::string m_prefix;
};

std::optional<std::vector<std::pair<uint64_t, uint64_t>>> ProcFiles::folderChain(const std::string&,
                                                                                 size_t) const {
    return std::nullopt;
}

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

std::optional<uid_t> LinuxProcessTable::realUser(int32_t pid, bool* kernelThread) const {
    auto status =
        tolerant([&] { return m_files.readText(processPath(pid, "status"), kStatusBytes); });
    if (!status) {
        return std::nullopt;
    }
    if (kernelThread) {
        // "Kthread:\t1" (Linux 6.3 and later); older kernels do not say.
        const size_t mark = status->find("\nKthread:");
        size_t value = mark == std::string::npos ? mark : status->find_first_not_of(" \t", mark + 9);
        *kernelThread = value != std::string::npos && (*status)[value] == '1';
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
                                     PathIdentities& resolved, size_t& bytes, bool& stop) const {
    const std::string name = command(pid);
    resolved.enter(pid);
    // `file`: what the use is by identity, where it was read. A link's is
    // exact, so its path is not resolved again; a map's columns may name
    // another device than stat does (a btrfs subvolume), so its path is.
    auto report = [&](std::optional<std::string> path, std::optional<Identity> file, bool exact) {
        if (stop || !path) {
            return;
        }
        bytes += path->size();
        if (bytes > m_limits.maximumBytes) {
            throw incompleteEvidence("more path text than the check reads");
        }
        ProcessFileUse use{pid, name, std::move(*path), {}};
        if (file) {
            use.identities.push_back(*file);
        }
        resolved.append(use.path, !(file && exact), use.identities);
        stop = !visit(use);
    };
    // A folder deeper than a path can name (a walk in a very deep tree) is
    // still known by identity, with every folder above it; anything else
    // that deep leaves the evidence incomplete.
    auto reportTooLong = [&](const std::string& link) {
        auto chain = m_files.folderChain(link, kMaximumFolderLevels);
        if (!chain) {
            throw incompleteEvidence("a file deeper than its path can be read");
        }
        if (!stop && !chain->empty()) {
            stop = !visit(ProcessFileUse{pid, name, {}, std::move(*chain)});
        }
    };
    // Each link is compared with what it leads to, so that the deleted mark
    // is only taken off a file that is really gone.
    auto linked = [&](const std::string& link) {
        bool tooLong = false;
        auto target = tolerant([&] {
            try {
                return m_files.readLink(link);
            } catch (const EngineError& error) {
                if (!error.isPosix() || error.code() != ENAMETOOLONG) {
                    throw;
                }
                tooLong = true;
                return std::string();
            }
        });
        if (tooLong) {
            reportTooLong(link);
            return;
        }
        if (!target) {
            return;
        }
        const std::optional<Identity> open = m_files.identity(link);
        report(usablePath(std::move(*target), m_files, open), open, true);
    };
    for (const char* link : {"cwd", "root", "exe"}) {
        linked(processPath(pid, link));
    }
    const std::string fdFolder = processPath(pid, "fd");
    auto descriptors = tolerant([&] { return m_files.list(fdFolder); });
    for (const std::string& fd : descriptors.value_or(std::vector<std::string>{})) {
        linked(fdFolder + "/" + fd);
    }
    auto maps = tolerant(
        [&] { return m_files.readText(processPath(pid, "maps"), m_limits.maximumBytes + 1); });
    if (maps && maps->size() > m_limits.maximumBytes) {
        throw incompleteEvidence("a memory map larger than the check reads");
    }
    for (MappedFile& mapped : mappedFiles(maps.value_or(""), m_files)) {
        report(std::move(mapped.path), mapped.identity, false);
    }
}

void ProcessTable::forEachUseOf(uid_t uid, const std::vector<int32_t>& pids,
                                const std::function<bool(const ProcessFileUse&)>& visit,
                                const CancellationToken& cancel) const {
    forEachUse(
        uid,
        [&](const ProcessFileUse& use) {
            return !std::binary_search(pids.begin(), pids.end(), use.pid) || visit(use);
        },
        cancel);
}

void LinuxProcessTable::forEachUse(uid_t uid,
                                   const std::function<bool(const ProcessFileUse&)>& visit,
                                   const CancellationToken& cancel) const {
    visitProcesses(uid, processIDs(), visit, cancel);
}

void LinuxProcessTable::forEachUseOf(uid_t uid, const std::vector<int32_t>& pids,
                                     const std::function<bool(const ProcessFileUse&)>& visit,
                                     const CancellationToken& cancel) const {
    visitProcesses(uid, pids, visit, cancel);
}

void LinuxProcessTable::visitProcesses(uid_t uid, const std::vector<int32_t>& pids,
                                       const std::function<bool(const ProcessFileUse&)>& visit,
                                       const CancellationToken& cancel) const {
    const size_t threads = std::min(m_limits.walkThreads, usableProcessors());
    if (pids.size() >= m_limits.parallelFrom && threads > 1) {
        visitProcessesOnThreads(uid, pids, threads, visit, cancel);
        return;
    }
    const double deadline = monotonicSeconds() + m_limits.timeLimit;
    size_t bytes = 0;
    bool stop = false;
    PathIdentities resolved(*this);
    for (int32_t pid : pids) {
        cancel.throwIfCancelled();
        if (monotonicSeconds() > deadline) {
            throw incompleteEvidence("the time limit passed");
        }
        // A kernel thread holds no file of any user's (its descriptor table
        // and maps are empty, its folders the root): passed over, which
        // matters for root, whose uid the kernel's threads share.
        bool kernelThread = false;
        if (realUser(pid, &kernelThread) != uid || kernelThread) {
            continue;
        }
        visitProcess(pid, visit, resolved, bytes, stop);
        if (stop) {
            return;
        }
    }
}

// The processes are read in blocks, each block by one thread, into the uses
// of its processes and, where its reading ended early, what ended it. Blocks
// are taken in table order, so once one has ended early every block before
// it is being read; none after it is started. The calling thread, between
// blocks of its own, shows the visitor the uses of the blocks read so far,
// in table order, and lets them go, so only a few blocks are held at once:
// with the same path-text limit over the whole walk, up to the first block
// that ended early, whose failure is thrown after its uses. The visitor thus
// sees what one thread would have shown it, on the calling thread.
void LinuxProcessTable::visitProcessesOnThreads(uid_t uid, const std::vector<int32_t>& pids,
                                                size_t threads,
                                                const std::function<bool(const ProcessFileUse&)>& visit,
                                                const CancellationToken& cancel) const {
    constexpr size_t kBlock = 8;
    struct Block {
        std::vector<ProcessFileUse> uses;
        std::exception_ptr failure;
        std::atomic<bool> read{false};
    };
    const double deadline = monotonicSeconds() + m_limits.timeLimit;
    std::vector<Block> blocks((pids.size() + kBlock - 1) / kBlock);
    std::atomic<size_t> next{0};
    std::atomic<bool> ended{false};
    // The calling thread's part: what it has shown, and how the walk ended.
    size_t shown = 0;
    size_t bytes = 0;
    bool finished = false;
    std::exception_ptr outcome;
    auto finish = [&](std::exception_ptr failure) {
        finished = true;
        outcome = std::move(failure);
        ended.store(true, std::memory_order_release);
    };
    auto showRead = [&] {
        try {
            while (!finished && shown < blocks.size() && blocks[shown].read.load(std::memory_order_acquire)) {
                Block& block = blocks[shown];
                for (const ProcessFileUse& use : block.uses) {
                    bytes += use.path.size();
                    if (bytes > m_limits.maximumBytes) {
                        throw incompleteEvidence("more path text than the check reads");
                    }
                    if (!visit(use)) {
                        finish(nullptr);
                        return;
                    }
                }
                if (block.failure) {
                    finish(block.failure);
                    return;
                }
                std::vector<ProcessFileUse>().swap(block.uses);
                ++shown;
            }
        } catch (...) {
            finish(std::current_exception());
        }
    };
    const std::thread::id caller = std::this_thread::get_id();
    runOnThreads("zz.procwalk", threads - 1, [&] {
        const bool isCaller = std::this_thread::get_id() == caller;
        PathIdentities resolved(*this);
        while (!ended.load(std::memory_order_acquire)) {
            const size_t index = next.fetch_add(1, std::memory_order_acq_rel);
            if (index >= blocks.size()) {
                return;
            }
            Block& block = blocks[index];
            size_t blockBytes = 0;
            bool stop = false;
            try {
                const size_t end = std::min(pids.size(), (index + 1) * kBlock);
                for (size_t at = index * kBlock; at < end; ++at) {
                    cancel.throwIfCancelled();
                    if (monotonicSeconds() > deadline) {
                        throw incompleteEvidence("the time limit passed");
                    }
                    bool kernelThread = false;
                    if (realUser(pids[at], &kernelThread) != uid || kernelThread) {
                        continue;
                    }
                    visitProcess(
                        pids[at],
                        [&](const ProcessFileUse& use) {
                            block.uses.push_back(use);
                            return true;
                        },
                        resolved, blockBytes, stop);
                }
            } catch (...) {
                block.failure = std::current_exception();
                ended.store(true, std::memory_order_release);
            }
            block.read.store(true, std::memory_order_release);
            if (isCaller) {
                showRead();
            }
        }
    });
    showRead();
    // The helpers' reading was allocated in malloc arenas of their own, which
    // keep the pages freed there: given back, so that a walk on threads
    // costs no lasting memory (about 1 MiB of a cleanup run's peak).
    ::malloc_trim(0);
    if (outcome) {
        std::rethrow_exception(outcome);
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
        const std::string link = processPath(pid, "exe");
        auto exe = tolerant([&] { return m_files.readLink(link); });
        std::optional<std::string> path;
        if (exe) {
            std::optional<Identity> open;
            if (hasDeletedMark(*exe)) {
                open = m_files.identity(link);
            }
            path = usablePath(std::move(*exe), m_files, open);
        }
        std::string text = path ? std::move(*path) : command(pid);
        if (text.empty()) {
            continue;  // ended while it was read
        }
        programs.push_back({pid, std::move(text), m_files.identity(link)});
    }
    return programs;
}

std::optional<std::string> ProcessTable::environmentValue(int32_t, std::string_view) const { return std::nullopt; }

std::optional<std::string> LinuxProcessTable::environmentValue(int32_t pid, std::string_view name) const {
    constexpr size_t kEnvironmentBytes = 1024 * 1024;
    std::optional<std::string> text;
    try {
        text = tolerant([&] { return m_files.readText(processPath(pid, "environ"), kEnvironmentBytes); });
    } catch (const EngineError&) {
        return std::nullopt;
    }
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
        const size_t end = std::min(rest.find('\0'), rest.size());
        const std::string_view item = rest.substr(0, end);
        if (item.size() > name.size() && item.starts_with(name) && item[name.size()] == '=') {
            return std::string(item.substr(name.size() + 1));
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return std::nullopt;
}

}  // namespace diskcore
