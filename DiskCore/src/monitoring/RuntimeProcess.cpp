// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/RuntimeProcess.h"

#include <unistd.h>

#include <array>
#include <cmath>

namespace diskcore {

namespace {

// Executables whose folders belong to the system.
constexpr std::array<std::string_view, 5> kProtectedPrefixes = {
    "/System/", "/usr/libexec/", "/usr/sbin/", "/usr/lib/systemd/", "/lib/systemd/"};

// The session's own programs: ending one ends the desktop.
constexpr std::array<std::string_view, 9> kProtectedNames = {
    "Xorg",         "Xwayland",     "gnome-shell", "kwin_x11", "kwin_wayland",
    "plasmashell", "dbus-daemon", "dbus-broker", "pipewire"};

// `errorNumber` matters for signalFailed alone. The protected-process message stands after the
// switch, so that each path returns a text, even for a value outside the enumeration.
std::string actionMessage(RuntimeActionError::Kind kind, int errorNumber) {
    switch (kind) {
        case RuntimeActionError::Kind::signalFailed:
            return "Could not signal the process: " + errnoDescription(errorNumber) + ".";
        case RuntimeActionError::Kind::unavailable:
            return "The process exited or its identity can no longer be read. Refresh the list.";
        case RuntimeActionError::Kind::changedIdentity:
            return "That PID now belongs to a different process. Nothing was sent.";
        case RuntimeActionError::Kind::protectedProcess:
            break;
    }
    return "Only your own non-system processes can be ended from this view.";
}

}  // namespace

// Judges against the calling process and its real user id, not the effective one.
bool RuntimeProcess::mayTerminate() const {
    return mayTerminate(::getpid(), ::getuid());
}

// Everything not shown to be the user's own ordinary process is refused. PIDs below 2 cover init
// as well as the zero and negative values that kill() would take for process groups. An unknown
// executable path is a refusal too, because neither list below could be checked.
bool RuntimeProcess::mayTerminate(pid_t self, uid_t owner) const {
    if (id.pid < 2 || id.pid == self || uid != owner || !executablePath) {
        return false;
    }
    const std::string_view path = *executablePath;
    // Each prefix ends in a slash, so "/usr/sbin/cron" is caught while "/usr/sbin-extra/cron" is
    // not.
    for (auto prefix : kProtectedPrefixes) {
        if (path.starts_with(prefix)) {
            return false;
        }
    }
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is taken as the
    // name. The names must match in full: "Xorg" is protected, "Xorg-log" is not.
    const std::string_view base = path.substr(path.rfind('/') + 1);
    for (auto name : kProtectedNames) {
        if (base == name) {
            return false;
        }
    }
    return true;
}

// The kind's numeric value serves as the error code of the base class. The errno is kept only
// where a signal failed; for the other kinds it is set to 0, so that no stale number is reported.
RuntimeActionError::RuntimeActionError(Kind kind, int errorNumber)
    : EngineError(std::string(kDomain), static_cast<int>(kind), actionMessage(kind, errorNumber)),
      m_kind(kind),
      m_errorNumber(kind == Kind::signalFailed ? errorNumber : 0) {}

namespace RuntimeCPUScales {

std::string_view rawValue(RuntimeCPUScale scale) {
    return scale == RuntimeCPUScale::oneCore ? "One core" : "Whole system";
}

// Exact inverse of rawValue, case included: changing a text there also changes what is accepted
// here.
std::optional<RuntimeCPUScale> fromRawValue(std::string_view text) {
    for (auto scale : allCases) {
        if (rawValue(scale) == text) {
            return scale;
        }
    }
    return std::nullopt;
}

std::string_view explanation(RuntimeCPUScale scale) {
    return scale == RuntimeCPUScale::oneCore
               ? "100% CPU equals one logical core; a process can exceed 100%."
               : "100% CPU equals all logical cores combined.";
}

// `value` is on the one-core scale. On the whole-system scale 250% with 8 cores becomes 31.25%.
// The core count is looked at only for that scale, so a bad count does not spoil one-core figures.
std::optional<double> processPercent(RuntimeCPUScale scale, std::optional<double> value, int logicalCoreCount) {
    if (!value || !std::isfinite(*value) || *value < 0) {
        return std::nullopt;
    }
    if (scale == RuntimeCPUScale::oneCore) {
        return value;
    }
    if (logicalCoreCount <= 0) {
        return std::nullopt;
    }
    return *value / logicalCoreCount;
}

}  // namespace RuntimeCPUScales

namespace RuntimeRates {

namespace {

// The counter's growth per second between two readings of one process, or
// nothing when the readings cannot be compared: another process (or none),
// a counter that went back, or a window too short or too long to mean much.
std::optional<double> perSecond(std::optional<uint64_t> previous, std::optional<uint64_t> current, double elapsed,
                                bool sameIdentity) {
    // The test for a falling counter must precede the unsigned subtraction below, which would
    // otherwise wrap to a huge growth.
    if (!sameIdentity || !previous || !current || *current < *previous) {
        return std::nullopt;
    }
    if (!std::isfinite(elapsed) || elapsed < 0.1 || elapsed > 30) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(*current - *previous) / elapsed;
    return std::isfinite(rate) ? std::optional<double>(rate) : std::nullopt;
}

}  // namespace

// The counters are nanoseconds of CPU time, so the result is on the one-core scale: 500000000 ns
// over 2 s is 250000000 per second, or 25%. A process keeping two cores busy reaches 200%.
std::optional<double> cpu(std::optional<uint64_t> previous, std::optional<uint64_t> current, double elapsed,
                          bool sameIdentity) {
    const auto nanoseconds = perSecond(previous, current, elapsed, sameIdentity);
    if (!nanoseconds) {
        return std::nullopt;
    }
    const double percent = *nanoseconds / 1e9 * 100;
    return std::isfinite(percent) ? std::optional<double>(percent) : std::nullopt;
}

std::optional<double> bytes(std::optional<uint64_t> previous, std::optional<uint64_t> current, double elapsed,
                            bool sameIdentity) {
    return perSecond(previous, current, elapsed, sameIdentity);
}

// Both counters must share a unit, which then cancels out: from 100 busy of 1000 to 150 of 1200 is
// 50 / 200, or 25%. Equal totals are refused, as they would divide by zero, and so is busy growth
// above the total growth, which keeps the result between 0 and 100.
std::optional<double> hostCPU(std::optional<uint64_t> previousBusy, std::optional<uint64_t> previousTotal,
                              uint64_t busy, uint64_t total) {
    if (!previousBusy || !previousTotal || busy < *previousBusy || *previousTotal >= total ||
        total - *previousTotal < busy - *previousBusy) {
        return std::nullopt;
    }
    return static_cast<double>(busy - *previousBusy) / static_cast<double>(total - *previousTotal) * 100;
}

}  // namespace RuntimeRates

}  // namespace diskcore
