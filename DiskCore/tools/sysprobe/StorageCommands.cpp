// SPDX-License-Identifier: MIT
// The storage family: drives, report, pressure, nvme, score.
//
//   sysprobe drives [--store DIR [--enabled]]
//       the drive reading; with a store, one sample of the drive monitor
//       whose history file is DIR/drive-events.json (written only with
//       --enabled), printed with its new events and its sentence
//   sysprobe report     the system storage report
//   sysprobe pressure   swap, memory headroom, boot time, block I/O
//   sysprobe nvme       NVMe health logs, and each controller's sensor
//   sysprobe score      the readiness score of the start-up scope
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>

#include <nlohmann/json.hpp>

#include "SysprobeCommands.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/monitoring/NVMeHealthReader.h"
#include "diskcore/monitoring/PressureProbe.h"
#include "diskcore/monitoring/StorageReadinessScore.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "diskcore/volumes/SystemInventory.h"

namespace sysprobe {

namespace {

using diskcore::Date;
using Json = nlohmann::ordered_json;

// ISO 8601 in UTC with milliseconds.
std::string isoDate(Date date) {
    const double unix = date.unixSeconds();
    // floor rather than a plain cast keeps times before 1970 right: -0.25 gives second -1 and a
    // fraction of 0.75, printed as 23:59:59.750. A cast would give second 0 and a negative
    // fraction.
    const auto seconds = static_cast<std::time_t>(std::floor(unix));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    // The usual text has 24 characters, but each of the seven numbers is an int that could take up
    // to 11. That makes 77, plus 7 separators and the terminator: 85, which fits.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>((unix - std::floor(unix)) * 1000));
    return text;
}

// Turns an absent value into null, so the key stays in the output. The process family leaves such
// keys out instead, so readers of the two outputs must test for absence differently.
template <typename T>
Json optional(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Dates go through isoDate, so they need their own helper beside the template above.
Json optionalDate(const std::optional<Date>& date) {
    return date ? Json(isoDate(*date)) : Json(nullptr);
}

// Used for both forms of `drives`, so the plain list and the monitor's latest readings have the
// same shape. The pressure is worked out from the drive on each call, while usedBytes may be null.
Json capacity(const diskcore::DriveCapacity& drive) {
    return Json{{"id", drive.id},
                {"name", drive.name},
                {"mountPoint", drive.mountPoint},
                {"totalBytes", drive.totalBytes},
                {"freeBytes", drive.freeBytes},
                {"usedBytes", optional(drive.usedBytes)},
                {"pressure", diskcore::toString(drive.pressure())}};
}

// Unlike a drive's pressure, which is computed when printed, the pressure here is the one stored
// in the event.
Json event(const diskcore::DriveSpaceEvent& e) {
    return Json{{"id", e.id.text()},
                {"timestamp", isoDate(e.timestamp)},
                {"driveID", e.driveID},
                {"driveName", e.driveName},
                {"kind", diskcore::DriveSpaceEvent::toString(e.kind)},
                {"freeBytes", e.freeBytes},
                {"droppedBytes", e.droppedBytes},
                {"pressure", diskcore::toString(e.pressure)}};
}

// Serves both the `pressure` command and the pressure part of the report. swapIsActive and
// memoryUsedBytes are derived by the struct from its own fields; the rest are the readings as they
// stand.
Json pressure(const diskcore::PressureInfo& info) {
    return Json{{"swapTotalBytes", optional(info.swapTotalBytes)},
                {"swapUsedBytes", optional(info.swapUsedBytes)},
                {"swapFreeBytes", optional(info.swapFreeBytes)},
                {"swapEncrypted", optional(info.swapEncrypted)},
                {"swapIsActive", info.swapIsActive()},
                {"memoryHeadroomPercent", optional(info.memoryHeadroomPercent)},
                {"memoryTotalBytes", optional(info.memoryTotalBytes)},
                {"memoryAvailableBytes", optional(info.memoryAvailableBytes)},
                {"memoryUsedBytes", optional(info.memoryUsedBytes())},
                {"bootTime", optionalDate(info.bootTime)},
                {"ioReadBytesSinceBoot", optional(info.ioReadBytesSinceBoot)},
                {"ioWriteBytesSinceBoot", optional(info.ioWriteBytesSinceBoot)},
                {"localSnapshotNames", optional(info.localSnapshotNames)}};
}

// Used capacity and percent come from the struct's own methods and may be null, like the
// capacities they stand beside. The flags are plain true or false except isEncrypted.
Json volume(const diskcore::MountedVolumeInfo& v) {
    return Json{{"name", v.name},
                {"mountPoint", v.mountPoint},
                {"fsType", v.fsType},
                {"kernelName", v.bsdName},
                {"volumeUUID", optional(v.volumeUUID)},
                {"totalCapacity", optional(v.totalCapacity)},
                {"availableCapacity", optional(v.availableCapacity)},
                {"freeCapacity", optional(v.freeCapacity)},
                {"usedCapacity", optional(v.usedCapacity())},
                {"usedPercent", optional(v.usedPercent())},
                {"isStartupData", v.isStartupData},
                {"isSystem", v.isSystem},
                {"isInternal", v.isInternal},
                {"isRemovable", v.isRemovable},
                {"isReadOnly", v.isReadOnly},
                {"isNetwork", v.isNetwork},
                {"isEncrypted", optional(v.isEncrypted)},
                {"isDiskImage", v.isDiskImage}};
}

// None of these fields is optional, so an unknown text can show just as whatever the struct holds,
// not as null.
Json device(const diskcore::StorageDeviceInfo& d) {
    return Json{{"productName", d.productName},   {"vendor", d.vendor},
                {"revision", d.revision},         {"mediumType", d.mediumType},
                {"isSolidState", d.isSolidState}, {"isDiskImage", d.isDiskImage},
                {"smartCapable", d.smartCapable}, {"kernelName", d.kernelName}};
}

// The key reclaimableCapacity carries purgeableCapacity(); a script that looks for the method's
// name will not find it in the output.
Json container(const diskcore::APFSContainerInfo& c) {
    return Json{{"name", c.name},
                {"totalCapacity", optional(c.totalCapacity)},
                {"freeCapacity", optional(c.freeCapacity)},
                {"usedCapacity", optional(c.usedCapacity())},
                {"reclaimableCapacity", optional(c.purgeableCapacity())},
                {"volumeNames", c.volumeNames}};
}

// Prints the struct's reading of the log, statusLabel and warnings, next to the raw
// criticalWarning value, so the two can be compared. The optional fields show null when the log
// gave no usable figure.
Json health(const diskcore::NVMeHealthInfo& h) {
    return Json{{"deviceName", h.deviceName},
                {"kernelName", h.kernelName},
                {"statusLabel", h.statusLabel()},
                {"warnings", h.warningDescriptions()},
                {"criticalWarning", h.criticalWarning},
                {"temperatureCelsius", optional(h.temperatureCelsius)},
                {"availableSparePercent", h.availableSparePercent},
                {"availableSpareThreshold", h.availableSpareThreshold},
                {"percentUsed", h.percentUsed},
                {"dataReadBytes", optional(h.dataReadBytes)},
                {"dataWrittenBytes", optional(h.dataWrittenBytes)},
                {"powerCycles", h.powerCycles},
                {"powerOnHours", h.powerOnHours},
                {"unsafeShutdowns", h.unsafeShutdowns},
                {"mediaErrors", h.mediaErrors},
                {"errorLogEntries", h.errorLogEntries},
                {"warningTemperatureMinutes", optional(h.warningTemperatureMinutes)},
                {"criticalTemperatureMinutes", optional(h.criticalTemperatureMinutes)}};
}

// The totals are asked of the score object rather than added up here, so they follow the engine's
// rules. A component without points stays in the list with null, which keeps it apart from one
// that earned 0.
Json score(const diskcore::StorageScoreScope& scope) {
    Json components = Json::array();
    for (const diskcore::StorageScoreComponent& c : scope.score.components) {
        components.push_back(
            Json{{"id", c.id}, {"explanation", c.explanation}, {"points", optional(c.points)}});
    }
    return Json{{"scope", scope.label},
                {"components", components},
                {"measuredCount", scope.score.measuredCount()},
                {"coverage", scope.score.coverage()},
                {"earnedPoints", optional(scope.score.earnedPoints())},
                {"isComplete", scope.score.isComplete()}};
}

// Returns the success code so that a command can end with `return print(...)`. The replace handler
// keeps dump from throwing on names that are not valid UTF-8, such as a mount point with stray
// bytes.
int print(const Json& value) {
    std::cout << value.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
}

// Returns 2, the exit code for wrong arguments, so that callers can report and leave in one
// statement.
int usage(const std::string& message) {
    std::fprintf(stderr, "sysprobe: %s\n", message.c_str());
    return 2;
}

// Works in two modes: without a store it reads the capacities and prints a bare array; with one it
// runs the drive monitor once and prints an object. A script must expect the shape that fits its
// arguments.
int drives(const std::vector<std::string>& arguments) {
    std::optional<std::string> store;
    bool enabled = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--enabled") {
            enabled = true;
        } else if (arguments[i] == "--store" && i + 1 < arguments.size() && !store) {
            store = arguments[++i];
        } else {
            return usage("drives takes --store DIR (once) and --enabled, not \"" + arguments[i] +
                         "\"");
        }
    }
    // Checked after the loop, not inside it, so that `--enabled --store DIR` is accepted in either
    // order.
    if (enabled && !store) {
        return usage("--enabled needs --store DIR");
    }
    // Returns before a monitor is made, so this mode touches no history file.
    if (!store) {
        Json list = Json::array();
        for (const diskcore::DriveCapacity& drive : diskcore::DriveMonitor::readCapacities()) {
            list.push_back(capacity(drive));
        }
        return print(list);
    }
    diskcore::DriveMonitor monitor(diskcore::paths::appending(*store, "drive-events.json"));
    diskcore::DriveMonitorSettings settings;
    // Passes the option on, so a run with just --store samples with the monitor's settings
    // switched off.
    settings.enabled = enabled;
    // Both thresholds are fixed here, at 1,000,000,000 bytes and 1 percent, and no option changes
    // them. Altering them can change which events a run reports.
    settings.thresholdBytes = 1'000'000'000;
    settings.thresholdPercent = 1.0;
    const diskcore::DriveMonitorResult result = monitor.sample(settings);
    Json latest = Json::array();
    for (const diskcore::DriveCapacity& drive : result.history.latest) {
        latest.push_back(capacity(drive));
    }
    // Only the events new in this sample are printed in full; the whole history appears below as
    // counts of events and points.
    Json created = Json::array();
    for (const diskcore::DriveSpaceEvent& e : result.newEvents) {
        created.push_back(event(e));
    }
    return print(Json{{"latest", latest},
                      {"newEvents", created},
                      {"events", result.history.events.size()},
                      {"points", result.history.points.size()},
                      {"persistenceError", optional(result.persistenceError)}});
}

}  // namespace

// An empty result means the command belongs to another family; otherwise the number is the exit
// code.
std::optional<int> runStorageCommand(const std::string& command,
                                     const std::vector<std::string>& arguments) {
    const bool known = command == "drives" || command == "report" || command == "pressure" ||
                       command == "nvme" || command == "score";
    if (!known) {
        return std::nullopt;
    }
    // Handled before the test for leftover arguments, because drives is the one storage command
    // that takes options.
    if (command == "drives") {
        return drives(arguments);
    }
    if (!arguments.empty()) {
        return usage(command + " takes no options");
    }
    // pressure and nvme read their own sources and return before the full inventory is collected,
    // so they do not pay for it.
    if (command == "pressure") {
        return print(pressure(diskcore::PressureProbe::collect()));
    }
    if (command == "nvme") {
        Json drives = Json::array();
        for (const diskcore::NVMeHealthInfo& h : diskcore::NVMeHealthReader::collect()) {
            drives.push_back(health(h));
        }
        // Sensors come from a separate call and are listed apart from the health logs. kernelName
        // appears in both lists and can be used to match them.
        Json sensors = Json::array();
        for (const diskcore::NVMeSensorInfo& s : diskcore::NVMeHealthReader::sensors()) {
            sensors.push_back(Json{{"deviceName", s.deviceName},
                                   {"kernelName", s.kernelName},
                                   {"temperatureCelsius", optional(s.temperatureCelsius)},
                                   {"note", optional(s.note)}});
        }
        return print(Json{{"drives", drives}, {"sensors", sensors}});
    }
    // Collected once for the two commands left, score and report. The score is computed from the
    // same kind of report that `report` prints.
    const diskcore::SystemStorageReport report = diskcore::SystemInventory::collect();
    if (command == "score") {
        return print(score(diskcore::StorageScoreScope::of(report)));
    }
    // Only `report` can get this far, as every other known command has returned.
    Json volumes = Json::array();
    for (const diskcore::MountedVolumeInfo& v : report.volumes) {
        volumes.push_back(volume(v));
    }
    Json containers = Json::array();
    for (const diskcore::APFSContainerInfo& c : report.containers) {
        containers.push_back(container(c));
    }
    Json devices = Json::array();
    for (const diskcore::StorageDeviceInfo& d : report.devices) {
        devices.push_back(device(d));
    }
    return print(
        Json{{"collectedAt", isoDate(report.collectedAt)},
             {"volumes", volumes},
             {"containers", containers},
             {"devices", devices},
             {"pressure", pressure(report.pressure)},
             {"startupAccounting", report.startupAccounting ? Json("present") : Json(nullptr)}});
}

}  // namespace sysprobe
