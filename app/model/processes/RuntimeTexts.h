// SPDX-License-Identifier: MIT
// The texts of the Processes and Drive Monitoring pages and the widget that
// are made from values: figures, rates, counts, titles. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "diskcore/volumes/DriveMonitorHistory.h"

namespace zizarer::RuntimeTexts {

// "—": a value that cannot be shown.
inline constexpr const char* kUnavailable = "\u2014";

// The caption of the memory figure, which counts memory in use as free and
// the desktop's system monitor do (RuntimeMemory::usedBytes).
inline constexpr const char* kMemoryInUseHint = "Total \u2212 available (MemAvailable)";

// What shows in place of a process's storage counters that the system
// shows only to root: another user's process, or an undumpable one.
inline constexpr const char* kNeedsAdministrator = "needs administrator rights";

// "12.3%", or "—".
std::string percent(std::optional<double> value);
// Decimal bytes ("1.2 GB"), clamped to the largest signed 64-bit value, or "—".
std::string bytes(std::optional<uint64_t> value);
// A disk rate: "—" unless measured; measured rates are clamped to 0 and
// truncated, then "<bytes>/s".
std::string rate(const std::optional<diskcore::StorageDashboardMetrics::Rate>& rate);
// A process's storage rate in bytes a second: "<bytes>/s" (clamped to 0 and
// truncated), or "—".
std::string byteRate(std::optional<double> bytesPerSecond);
// The details' caption under a process's disk read or write rate: "<bytes>
// since it started", kNeedsAdministrator, or "unavailable" (no counters).
std::string diskTotal(const diskcore::RuntimeProcess& process, bool read);
// The widget's line of the process that read and wrote the most since the
// previous sample, of those whose counters can be read: "Top disk I/O:
// <name> · read <rate> · write <rate>", or "Top disk I/O: none" while no
// process has a rate above zero.
std::string topDiskProcess(const std::vector<diskcore::RuntimeProcess>& processes);
// The widget's note: "GPU unavailable on Linux", and " · disk I/O of <n>
// processes needs administrator rights" when the system refused any.
std::string widgetNote(const std::vector<diskcore::RuntimeProcess>& processes);
// "<n> processes shown · <m> processes · <k> inaccessible" (groups when the
// grouping is not individual).
std::string status(size_t rows, bool individual, size_t processes, int inaccessible);
// "End <name> (PID <pid>)?" or "Force quit …".
std::string confirmationTitle(const diskcore::RuntimeProcess& process, bool force);
// The heat-map cell's opacity for a value: mint 0.06 + 0.94 × min(v/100, 1).
double heatOpacity(double value);
// A drive's "<free> free of <total> · <n>% free", the share of used + free
// as df counts it, and " · <bytes> reserved" when the file system keeps
// blocks for root.
std::string driveLine(const diskcore::DriveCapacity& drive);
// "Free-space pressure changed to low" or "Available space dropped by 3 GB".
std::string eventText(const diskcore::DriveSpaceEvent& event);

}  // namespace zizarer::RuntimeTexts
