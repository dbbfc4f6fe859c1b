// SPDX-License-Identifier: MIT
// What running processes use, read from /proc: the evidence of the in-use
// checks (in place of lsof) and the executables of running programs (in
// place of `ps -o comm=`, whose Linux form is a 15-character name).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// A file system object: its device (as st_dev) and inode.
using FileObjectID = std::pair<uint64_t, uint64_t>;

// One absolute path a process uses.
struct ProcessFileUse {
    int32_t pid = 0;
    std::string command;  // the process's command name (/proc/PID/comm)
    // Absolute, as the process sees it (its own root and mounts); empty for
    // an open folder too deep for its path to be read, which is known by
    // `identities` alone. The
    // " (deleted)" mark is removed only where the file is really gone (a file
    // whose own name ends with it keeps it), and the escapes of a memory map
    // ("\012" for a line feed) are decoded.
    std::string path;
    // The same use by identity, so that another name for a file (a bind
    // mount, another mount of the volume, a hard link) is still found: the
    // file itself (what its /proc link leads to, or a memory map's device
    // and inode columns) and what `path` and each folder above it lead to
    // when resolved as the process sees them. Whatever could not be read is
    // left out; in no particular order, possibly repeated.
    std::vector<FileObjectID> identities;
};

// One running program.
struct ProcessExecutable {
    int32_t pid = 0;
    // /proc/PID/exe; the command name where the link cannot be read (kernel
    // threads, processes the kernel does not let us inspect).
    std::string executable;
    // The device and inode of what /proc/PID/exe leads to; absent where the
    // link cannot be followed.
    std::optional<FileObjectID> identity;
};

// The interface the checks hold, so tests can put fixtures in its place.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;

    // Calls `visit` for every absolute path a process whose real user is
    // `uid` uses: its working folder, root folder, executable, open files
    // and mapped files, with their identities, in ascending process id
    // order. `visit` returns false
    // to stop early. Names that are not paths (sockets, pipes) are left out.
    // A process that ends during the walk is passed over, and so is one whose
    // tables the kernel does not let this user read (a non-dumpable process
    // such as ssh-agent), as lsof does; so are the kernel's own threads
    // (marked "Kthread: 1" in their status), which hold no files.
    // Throws EngineError("ProcessTable", 1, …) when the evidence cannot be
    // completed: the process list or a table unreadable for another reason,
    // the time limit passed or the path texts beyond the byte cap; throws
    // CancelledError when `cancel` is set (polled per process). Any thread.
    virtual void forEachUse(uid_t uid, const std::function<bool(const ProcessFileUse&)>& visit,
                            const CancellationToken& cancel) const = 0;

    // As forEachUse, for the processes `pids` alone (ascending ids; one that
    // is not running is passed over). The default walks the whole table and
    // keeps what those processes use; a real table reads only theirs.
    virtual void forEachUseOf(uid_t uid, const std::vector<int32_t>& pids,
                              const std::function<bool(const ProcessFileUse&)>& visit,
                              const CancellationToken& cancel) const;

    // Every running program of `uid` (of every user when absent), in
    // ascending process id order. Throws as forEachUse.
    virtual std::vector<ProcessExecutable> executables(std::optional<uid_t> uid,
                                                       const CancellationToken& cancel) const = 0;

    // The value of the variable `name` in the environment process `pid`
    // started with (/proc/PID/environ), or nothing: unset, the process gone
    // or its environment unreadable. Never throws; any thread. A table
    // without environments (the default) answers nothing.
    virtual std::optional<std::string> environmentValue(int32_t pid, std::string_view name) const;
};

// The file reads a Linux process table needs, so tests can feed fixtures and
// inject failures (CI runs as root, where permissions cannot be provoked).
// Each call throws EngineError::posix(errno) on failure.
class ProcFiles {
public:
    virtual ~ProcFiles() = default;
    // Names in the folder, without "." and "..".
    virtual std::vector<std::string> list(const std::string& path) const = 0;
    // The target of the symbolic link.
    virtual std::string readLink(const std::string& path) const = 0;
    // At most `maximumBytes` of the file.
    virtual std::string readText(const std::string& path, size_t maximumBytes) const = 0;
    // The device and inode of what `path` leads to (stat, following links:
    // for "/proc/PID/fd/N" the open file itself), or nothing when it cannot
    // be read. Never throws.
    virtual std::optional<std::pair<uint64_t, uint64_t>> identity(
        const std::string& path) const = 0;
    // For a link to a folder whose path is too long to read ("/proc/PID/cwd"
    // or an open folder's "/proc/PID/fd/N" deep in a tree): the device and
    // inode of that folder and of every folder above it up to the root,
    // walked through "..", at most `maximumLevels` of them. An empty list
    // when the link is gone or the folder was removed (it holds nothing any
    // more); nothing when the link does not lead to a folder, the walk is
    // longer, or a step cannot be read. Never throws.
    virtual std::optional<std::vector<std::pair<uint64_t, uint64_t>>> folderChain(
        const std::string& link, size_t maximumLevels) const;

    // The real file system.
    static const ProcFiles& system();
};

// What one walk of a process table may cost before it gives up.
struct ProcessTableLimits {
    double timeLimit = 15.0;                  // seconds
    size_t maximumBytes = 32u * 1024 * 1024;  // path text visited (and one memory map read)
    // A walk of at least this many processes reads them on up to
    // `walkThreads` threads (no more than the processors it may use) and
    // visits their uses afterwards, in table order, as one thread would.
    size_t parallelFrom = 64;
    size_t walkThreads = 4;
};

// The process table of a /proc file system.
class LinuxProcessTable final : public ProcessTable {
public:
    using Limits = ProcessTableLimits;

    explicit LinuxProcessTable(const ProcFiles& files = ProcFiles::system(),
                               std::string procRoot = "/proc", Limits limits = {});

    // The table of this machine's /proc.
    static const LinuxProcessTable& shared();

    void forEachUse(uid_t uid, const std::function<bool(const ProcessFileUse&)>& visit,
                    const CancellationToken& cancel) const override;
    void forEachUseOf(uid_t uid, const std::vector<int32_t>& pids,
                      const std::function<bool(const ProcessFileUse&)>& visit,
                      const CancellationToken& cancel) const override;
    std::vector<ProcessExecutable> executables(std::optional<uid_t> uid,
                                               const CancellationToken& cancel) const override;
    // Reads at most 1 MiB of the environment.
    std::optional<std::string> environmentValue(int32_t pid, std::string_view name) const override;

private:
    std::vector<int32_t> processIDs() const;
    // The real user of `pid` (nothing when it ended or cannot be read), and
    // in `kernelThread` whether it is one of the kernel's own threads.
    std::optional<uid_t> realUser(int32_t pid, bool* kernelThread = nullptr) const;
    std::string command(int32_t pid) const;
    class PathIdentities;
    // Visits what one process uses; the parts that vanished or cannot be
    // inspected are passed over. Sets `stop` when `visit` asks to stop.
    void visitProcess(int32_t pid, const std::function<bool(const ProcessFileUse&)>& visit,
                      PathIdentities& resolved, size_t& bytes, bool& stop) const;
    // Visits what the processes `pids` (ascending) of `uid` use.
    void visitProcesses(uid_t uid, const std::vector<int32_t>& pids,
                        const std::function<bool(const ProcessFileUse&)>& visit,
                        const CancellationToken& cancel) const;
    // The same, reading on `threads` threads.
    void visitProcessesOnThreads(uid_t uid, const std::vector<int32_t>& pids, size_t threads,
                                 const std::function<bool(const ProcessFileUse&)>& visit,
                                 const CancellationToken& cancel) const;
    std::string processPath(int32_t pid, const char* item) const;

    const ProcFiles& m_files;
    std::string m_root;
    Limits m_limits;
};

}  // namespace diskcore
