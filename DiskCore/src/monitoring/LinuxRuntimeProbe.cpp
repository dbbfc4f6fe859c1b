// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/LinuxRuntimeProbe.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <algorithm>
#include <climits>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"
#include "monitoring/BootTime.h"
#include "monitoring/PseudoFiles.h"

namespace diskcore {

namespace {

// The kernel cuts `comm` to 15 bytes.
constexpr std::size_t kCommLimit = 15;
constexpr std::string_view kDeletedMark = " (deleted)";

// A `stat` line is far shorter (its name is at most 64 bytes).
constexpr std::size_t kStatLimit = 1024;
// Enough of a command line for argv[0].
constexpr std::size_t kCommandLineHead = 4096;
// Seven lines of at most 20 digits each.
constexpr std::size_t kIOLimit = 512;
// "Name:" (at most 64 bytes escaped) and seven short lines precede "Uid:".
constexpr std::size_t kStatusHead = 1024;

// The whole of a small procfs file from its start, in one read: a procfs
// read returns everything that fits, so a read that fills the buffer means
// the file is longer than any valid one (empty then, as for a failure).
template <std::size_t N>
std::string_view readWhole(int fd, char (&buffer)[N]) {
    const ssize_t got = ::pread(fd, buffer, N, 0);
    if (got <= 0 || static_cast<std::size_t>(got) >= N) {
        return {};
    }
    return std::string_view(buffer, static_cast<std::size_t>(got));
}

// The number of the line "`key` N" of a small pseudo-file, the whole line
// with its end.
std::optional<uint64_t> keyedNumber(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with(key)) {
            const auto fields = pseudo::words(line.substr(key.size()));
            return fields.size() == 1 ? pseudo::parseUnsigned(fields[0]) : std::nullopt;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> multiplied(uint64_t value, uint64_t factor) {
    if (factor != 0 && value > UINT64_MAX / factor) {
        return std::nullopt;
    }
    return value * factor;
}

std::optional<std::string> readLinkAt(int dirFd, const char* name) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlinkat(dirFd, name, buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The kB figure of a meminfo line, in bytes.
std::optional<uint64_t> meminfoBytes(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
            const auto fields = pseudo::words(line.substr(key.size() + 1));
            if (fields.empty()) {
                return std::nullopt;
            }
            const auto value = pseudo::parseUnsigned(fields[0]);
            if (!value) {
                return std::nullopt;
            }
            return multiplied(*value, fields.size() > 1 && fields[1] == "kB" ? 1024 : 1);
        }
    }
    return std::nullopt;
}

// Microseconds since 1970 of a start `ticks` after boot.
std::optional<uint64_t> startMicroseconds(Date boot, uint64_t ticks, uint64_t hertz) {
    const double bootSeconds = boot.unixSeconds();
    if (!(bootSeconds > 0)) {
        return std::nullopt;
    }
    const uint64_t whole = ticks / hertz;
    const uint64_t fraction = (ticks % hertz) * 1'000'000 / hertz;
    return (static_cast<uint64_t>(bootSeconds) + whole) * 1'000'000 + fraction;
}

uint64_t clockHertz() {
    static const uint64_t hertz = [] {
        const long value = ::sysconf(_SC_CLK_TCK);
        return value > 0 ? static_cast<uint64_t>(value) : uint64_t{100};
    }();
    return hertz;
}

uint64_t pageBytes() {
    static const uint64_t bytes = [] {
        const long value = ::sysconf(_SC_PAGESIZE);
        return value > 0 ? static_cast<uint64_t>(value) : uint64_t{4096};
    }();
    return bytes;
}

}  // namespace

LinuxRuntimeProbe::LinuxRuntimeProbe(Roots roots)
    : m_roots(std::move(roots)), m_procFd(::open(m_roots.proc.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {
    struct statfs root {};
    m_procfs = m_procFd && ::fstatfs(m_procFd.get(), &root) == 0 && root.f_type == PROC_SUPER_MAGIC;
}

const LinuxRuntimeProbe& LinuxRuntimeProbe::shared() {
    static const LinuxRuntimeProbe probe;
    return probe;
}

std::optional<Date> LinuxRuntimeProbe::bootTime() const {
    std::call_once(m_bootOnce, [this] { m_bootTime = readBootTime(m_roots.proc); });
    return m_bootTime;
}

std::vector<int32_t> LinuxRuntimeProbe::processIDs() const {
    std::vector<int32_t> pids;
    for (const auto& name : pseudo::list(m_roots.proc)) {
        int32_t pid = 0;
        auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error == std::errc() && end == name.data() + name.size() && pid > 0) {
            pids.push_back(pid);
        }
    }
    return pids;
}

std::optional<LinuxRuntimeProbe::StatFields> LinuxRuntimeProbe::parseStat(std::string_view text) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return std::nullopt;
    }
    // Fields from the state (the third) on; only the first 22 are used, so
    // the scan stops there (a line holds about 50).
    std::array<std::string_view, 22> fields;
    std::size_t count = 0;
    const std::string_view rest = text.substr(close + 1);
    for (std::size_t i = 0; i < rest.size() && count < fields.size();) {
        const auto blank = [&](std::size_t at) { return rest[at] == ' ' || rest[at] == '\t' || rest[at] == '\n'; };
        while (i < rest.size() && blank(i)) {
            ++i;
        }
        const std::size_t start = i;
        while (i < rest.size() && !blank(i)) {
            ++i;
        }
        if (i > start) {
            fields[count++] = rest.substr(start, i - start);
        }
    }
    if (count < fields.size() || fields[0].size() != 1) {
        return std::nullopt;
    }
    StatFields stat;
    stat.comm = std::string(text.substr(open + 1, close - open - 1));
    stat.state = fields[0][0];
    const auto parent = fields[1];
    auto [end, error] = std::from_chars(parent.data(), parent.data() + parent.size(), stat.parentPID);
    const auto user = pseudo::parseUnsigned(fields[11]);
    const auto system = pseudo::parseUnsigned(fields[12]);
    const auto start = pseudo::parseUnsigned(fields[19]);
    const auto resident = pseudo::parseUnsigned(fields[21]);
    if (error != std::errc() || end != parent.data() + parent.size() || !user || !system || !start ||
        !resident || *user > UINT64_MAX - *system) {
        return std::nullopt;
    }
    stat.cpuTicks = *user + *system;
    stat.startTicks = *start;
    stat.residentPages = *resident;
    return stat;
}

std::optional<RuntimeProcessDiskIO> LinuxRuntimeProbe::parseIO(std::string_view text) {
    const auto read = keyedNumber(text, "read_bytes:");
    const auto written = keyedNumber(text, "write_bytes:");
    if (!read || !written) {
        return std::nullopt;
    }
    RuntimeProcessDiskIO io;
    io.readBytes = *read;
    io.writtenBytes = *written;
    return io;
}

std::optional<uint32_t> LinuxRuntimeProbe::parseEffectiveUID(std::string_view text) {
    const auto at = text.find("\nUid:");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The whole line, with its end: a cut line could hold a cut number.
    const auto end = text.find('\n', at + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const auto fields = pseudo::words(text.substr(at + 5, end - at - 5));
    if (fields.size() < 2) {
        return std::nullopt;
    }
    const auto uid = pseudo::parseUnsigned(fields[1]);
    if (!uid || *uid > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(*uid);
}

std::string LinuxRuntimeProbe::displayName(std::string_view comm, const std::optional<std::string>& exe,
                                           std::string_view argv0) {
    if (comm.size() == kCommLimit) {
        if (exe && baseName(*exe).starts_with(comm)) {
            return std::string(baseName(*exe));
        }
        if (baseName(argv0).starts_with(comm)) {
            return std::string(baseName(argv0));
        }
    }
    return std::string(comm);
}

std::string LinuxRuntimeProbe::withoutDeletedMark(std::string target) {
    if (std::string_view(target).ends_with(kDeletedMark)) {
        target.resize(target.size() - kDeletedMark.size());
    }
    return target;
}

std::optional<RawProcess> LinuxRuntimeProbe::readProcess(int32_t pid) const {
    const auto boot = bootTime();
    if (!boot) {
        return std::nullopt;
    }
    // "PID/NAME" relative to the proc root's descriptor: one system call a
    // file, with no folder of its own to open and close.
    const int root = m_procFd ? m_procFd.get() : AT_FDCWD;
    std::string path = m_procFd ? std::string() : m_roots.proc + "/";
    path += std::to_string(pid);
    path += '/';
    const std::size_t folder = path.size();
    const auto at = [&](const char* name) {
        path.resize(folder);
        path += name;
        return path.c_str();
    };
    // `stat` stays open and is read again last: each read of it regenerates
    // the line, and a reaped process answers ESRCH.
    UniqueFd statFile(::openat(root, at("stat"), O_RDONLY | O_CLOEXEC));
    char buffer[kStatLimit];
    const auto first = statFile ? parseStat(readWhole(statFile.get(), buffer)) : std::nullopt;
    if (!first) {
        return std::nullopt;
    }
    RawProcess raw;
    // The storage counters beside the CPU time, before the clock that
    // dates them both. The kernel checks the right to read them at the
    // open (the file is its process owner's alone) and again at the read.
    const auto refused = [] { return errno == EACCES || errno == EPERM; };
    if (UniqueFd ioFile{::openat(root, at("io"), O_RDONLY | O_CLOEXEC)}) {
        char ioText[kIOLimit];
        const ssize_t got = ::pread(ioFile.get(), ioText, sizeof ioText, 0);
        if (got > 0 && static_cast<std::size_t>(got) < sizeof ioText) {
            raw.diskIO = parseIO(std::string_view(ioText, static_cast<std::size_t>(got)));
        } else if (got < 0) {
            raw.diskIORefused = refused();
        }
    } else {
        raw.diskIORefused = refused();
    }
    raw.sampledUptime = uptime();
    const auto started = startMicroseconds(*boot, first->startTicks, clockHertz());
    std::optional<uint32_t> uid;
    if (m_procfs) {
        // One stat of the folder instead of generating all of `status`: the
        // same effective uid, mapped into this reader's namespace alike.
        struct stat folderStat {};
        if (::fstatat(root, at(""), &folderStat, 0) == 0) {
            uid = static_cast<uint32_t>(folderStat.st_uid);
        }
    } else if (UniqueFd statusFile{::openat(root, at("status"), O_RDONLY | O_CLOEXEC)}) {
        // The "Uid:" line comes within the first lines; the rest is not needed.
        char head[kStatusHead];
        const ssize_t got = ::pread(statusFile.get(), head, sizeof head, 0);
        uid = got > 0 ? parseEffectiveUID(std::string_view(head, static_cast<std::size_t>(got))) : std::nullopt;
    }
    if (!started || *started == 0 || !uid) {
        return std::nullopt;
    }
    if (auto target = readLinkAt(root, at("exe"))) {
        raw.path = utf8::sanitized(withoutDeletedMark(std::move(*target)));
    }
    std::string argv0;
    if (first->comm.size() == kCommLimit && !(raw.path && baseName(*raw.path).starts_with(first->comm))) {
        // Only the start of the command line: argv[0] ends at its first zero.
        if (UniqueFd commandLine{::openat(root, at("cmdline"), O_RDONLY | O_CLOEXEC)}) {
            char head[kCommandLineHead];
            const ssize_t got = ::pread(commandLine.get(), head, sizeof head, 0);
            if (got > 0) {
                argv0.assign(head, ::strnlen(head, static_cast<std::size_t>(got)));
            }
        }
    }
    // The last read: a process reaped meanwhile answers ESRCH, a reused pid
    // another start time.
    const auto last = parseStat(readWhole(statFile.get(), buffer));
    if (!last || last->startTicks != first->startTicks) {
        return std::nullopt;
    }
    raw.identity = {pid, *started};
    raw.parentPID = first->parentPID;
    raw.exited = last->state == 'Z' || last->state == 'X';
    raw.uid = *uid;
    raw.name = utf8::sanitized(displayName(first->comm, raw.path, utf8::sanitized(argv0)));
    if (raw.name.empty()) {
        raw.name = "PID " + std::to_string(pid);
    }
    raw.memory = multiplied(first->residentPages, pageBytes());
    raw.cpu = multiplied(first->cpuTicks, 1'000'000'000 / clockHertz());
    return raw;
}

std::optional<HostTicks> LinuxRuntimeProbe::readHostTicks() const {
    const auto text = pseudo::read(m_roots.proc + "/stat", 1u << 20);
    if (!text || !text->starts_with("cpu ")) {
        return std::nullopt;
    }
    const auto fields = pseudo::words(std::string_view(*text).substr(4, text->find('\n') - 4));
    if (fields.size() < 4) {
        return std::nullopt;
    }
    uint64_t ticks[8] = {};
    for (std::size_t i = 0; i < 8 && i < fields.size(); ++i) {
        const auto value = pseudo::parseUnsigned(fields[i]);
        if (!value) {
            return std::nullopt;
        }
        ticks[i] = *value;
    }
    // user nice system idle iowait irq softirq steal
    const uint64_t busy = ticks[0] + ticks[1] + ticks[2] + ticks[5] + ticks[6] + ticks[7];
    return HostTicks{busy, busy + ticks[3] + ticks[4]};
}

std::optional<RuntimeMemory> LinuxRuntimeProbe::readMemory() const {
    const auto text = pseudo::read(m_roots.proc + "/meminfo");
    if (!text) {
        return std::nullopt;
    }
    const auto total = meminfoBytes(*text, "MemTotal");
    if (!total) {
        return std::nullopt;
    }
    auto field = [&](std::string_view key) { return meminfoBytes(*text, key).value_or(0); };
    RuntimeMemory memory;
    memory.physicalBytes = *total;
    memory.activeBytes = field("Active");
    memory.inactiveBytes = field("Inactive");
    memory.freeBytes = field("MemFree");
    memory.availableBytes = std::min(meminfoBytes(*text, "MemAvailable").value_or(memory.freeBytes), *total);
    memory.wiredBytes = field("Unevictable") + field("SUnreclaim") + field("KernelStack") + field("PageTables");
    memory.compressedBytes = field("Zswap");
    const std::string blockFolder = m_roots.sys + "/block/";
    for (const auto& name : pseudo::list(blockFolder)) {
        if (!name.starts_with("zram")) {
            continue;
        }
        if (const auto stat = pseudo::read(blockFolder + name + "/mm_stat")) {
            const auto fields = pseudo::words(*stat);
            if (fields.size() > 2) {
                memory.compressedBytes += pseudo::parseUnsigned(fields[2]).value_or(0);
            }
        }
    }
    const auto swapTotal = meminfoBytes(*text, "SwapTotal");
    const auto swapFree = meminfoBytes(*text, "SwapFree");
    if (swapTotal && swapFree && *swapFree <= *swapTotal) {
        memory.swapUsedBytes = *swapTotal - *swapFree;
    }
    return memory;
}

double LinuxRuntimeProbe::uptime() const {
    return bootClockSeconds();
}

int LinuxRuntimeProbe::logicalCoreCount() const {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<int>(count) : 1;
}

StorageDashboardMetrics::IOSample LinuxRuntimeProbe::collectIOSample() const {
    return StorageDashboardMetrics::collectIOSample({m_roots.proc, m_roots.sys});
}

}  // namespace diskcore
