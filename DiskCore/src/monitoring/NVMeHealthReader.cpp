// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/NVMeHealthReader.h"

#include <algorithm>
#include <cerrno>

#include "support/DecimalNumber.h"
#include "support/PseudoFile.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Finds the PCI Express NVMe controllers in sysfs, requests the 512-byte health log through an
// admin channel and decodes it into health records. The collect path returns just the drives whose
// command succeeded. The sensors path lists every controller found, takes temperatures from hwmon
// and sends the same command merely to learn whether access is refused. The overloads without
// parameters pass default roots and the system channel to the others, which do the work.
// Controllers are searched anew on each call.
constexpr uint64_t kAllBits = UINT64_MAX;

// Starts at the highest byte and shifts downwards, because the log is little-endian: bytes 2C 01
// with width 2 give 0x012C, or 300. The caller must keep offset + width within 512 and width
// within 8.
uint64_t readLE(const std::array<uint8_t, 512>& log, std::size_t offset, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | log[offset + i];
    }
    return value;
}

// A 128-bit counter: its low half, or 2^64 − 1 when the high half is set.
uint64_t u128le(const std::array<uint8_t, 512>& log, std::size_t offset) {
    return readLE(log, offset + 8, 8) != 0 ? kAllBits : readLE(log, offset, 8);
}

std::optional<uint64_t> dataUnitBytes(const std::array<uint8_t, 512>& log, std::size_t offset) {
    const uint64_t units = u128le(log, offset);
    // A saturated counter has no exact byte total, so it is reported as absent.
    if (units == kAllBits) {
        return std::nullopt;
    }
    // A data unit is 1000 sectors of 512 bytes, so 3 units give 1,536,000 bytes.
    return units * 512'000u;  // unsigned: wraps, never traps
}

std::optional<uint32_t> minutes(const std::array<uint8_t, 512>& log, std::size_t offset) {
    const auto value = static_cast<uint32_t>(readLE(log, offset, 4));
    // All bits set means no value, whereas zero stays a real count of zero minutes.
    return value == UINT32_MAX ? std::nullopt : std::optional(value);
}

// The number after `prefix` in `name` ("nvme12" → 12); nullopt otherwise.
std::optional<unsigned> numberAfter(std::string_view name, std::string_view prefix) {
    if (name.substr(0, prefix.size()) != prefix || name.size() == prefix.size()) {
        return std::nullopt;
    }
    return decimalNumber<unsigned>(name.substr(prefix.size()));
}

struct Controller {
    unsigned number = 0;
    std::string name;        // "nvme0"
    std::string node;        // <dev>/nvme0
    std::string model;       // trimmed; may be empty
    std::string namespace_;  // "nvme0n1"
    std::string folder;      // <sys>/class/nvme/nvme0
};

// Compares the IDs as numbers, since by text nvme0n10 would come before nvme0n2. The result is
// empty when the folder holds no matching entry.
std::string firstNamespace(const std::string& folder, const std::string& name) {
    std::optional<unsigned> lowest;
    for (const std::string& entry : listNames(folder)) {
        if (auto id = numberAfter(entry, name + "n"); id && (!lowest || *id < *lowest)) {
            lowest = id;
        }
    }
    return lowest ? name + "n" + std::to_string(*lowest) : std::string();
}

// The PCI Express controllers, in number order.
std::vector<Controller> controllers(const NVMeHealthReader::Roots& roots) {
    std::vector<Controller> found;
    const std::string classFolder = roots.sys + "/class/nvme";
    for (const std::string& name : listNames(classFolder)) {
        std::optional<unsigned> number = numberAfter(name, "nvme");
        const std::string folder = classFolder + "/" + name;
        // Controllers reached over a network transport such as tcp or rdma are left out here, as
        // is an entry whose transport cannot be read as pcie.
        if (!number || readTrimmed(folder + "/transport") != "pcie") {
            continue;
        }
        Controller c;
        c.number = *number;
        c.name = name;
        c.node = roots.dev + "/" + name;
        c.model = std::string(trimmedBlanks(readTrimmed(folder + "/model")));
        c.namespace_ = firstNamespace(folder, name);
        c.folder = folder;
        found.push_back(std::move(c));
    }
    // Ordering by name would put nvme10 before nvme2.
    std::sort(found.begin(), found.end(),
              [](const Controller& a, const Controller& b) { return a.number < b.number; });
    return found;
}

// Looks in the controller's own folder first and then in device/hwmon, and returns the first
// temp1_input that parses. An entry that does not parse passes the search on to the next one.
std::optional<double> hwmonTemperature(const std::string& folder) {
    for (const std::string& base : {folder, folder + "/device/hwmon"}) {
        std::vector<std::string> names = listNames(base);
        // Sorting makes the choice independent of the order in which the folder is listed.
        std::sort(names.begin(), names.end());
        for (const std::string& entry : names) {
            if (entry.rfind("hwmon", 0) != 0) {
                continue;
            }
            const std::string text = readTrimmed(base + "/" + entry + "/temp1_input");
            if (std::optional<long> milli = decimalNumber<long>(text)) {
                // The file holds thousandths of a degree Celsius: 41850 becomes 41.85.
                return static_cast<double>(*milli) / 1000.0;
            }
        }
    }
    return std::nullopt;
}

std::string displayName(const Controller& c) {
    return c.model.empty() ? "NVMe device" : c.model;
}

}  // namespace

// The command keeps a raw pointer to the page, so the array must outlive the submission, and the
// drive's answer lands in it. For 512 bytes, or 128 dwords, cdw10 becomes 0x007F0002.
NVMeAdminCommand NVMeHealthReader::healthLogCommand(std::array<uint8_t, 512>& page) {
    constexpr uint8_t kGetLogPage = 0x02;
    constexpr uint32_t kHealthLog = 0x02;
    page.fill(0);
    NVMeAdminCommand command;
    command.opcode = kGetLogPage;
    command.nsid = 0xFFFFFFFF;  // every namespace: the controller's log
    // Number of dwords less one in bits 16–27, the log identifier below.
    command.cdw10 = ((static_cast<uint32_t>(page.size() / 4) - 1) << 16) | kHealthLog;
    command.timeoutMilliseconds = 5000;
    command.data = page.data();
    command.dataLength = static_cast<uint32_t>(page.size());
    return command;
}

// Reads fixed byte offsets of the health log, so it expects a page that a successful command has
// filled.
NVMeHealthInfo NVMeHealthReader::parse(const std::array<uint8_t, 512>& log,
                                       std::string deviceName) {
    NVMeHealthInfo info;
    info.deviceName = std::move(deviceName);
    info.criticalWarning = log[0];
    // The composite temperature is in whole kelvin at an odd offset: 300 becomes 26.85 °C. Zero
    // leaves the field as the record initialised it.
    if (const uint64_t kelvin = readLE(log, 1, 2); kelvin != 0) {
        info.temperatureCelsius = static_cast<double>(kelvin) - 273.15;
    }
    info.availableSparePercent = log[3];
    info.availableSpareThreshold = log[4];
    info.percentUsed = log[5];
    info.dataReadBytes = dataUnitBytes(log, 32);
    info.dataWrittenBytes = dataUnitBytes(log, 48);
    // Unlike the two byte totals above, these counters keep 2^64 − 1 as their value when they
    // saturate.
    info.powerCycles = u128le(log, 112);
    info.powerOnHours = u128le(log, 128);
    info.unsafeShutdowns = u128le(log, 144);
    info.mediaErrors = u128le(log, 160);
    info.errorLogEntries = u128le(log, 176);
    info.warningTemperatureMinutes = minutes(log, 192);
    info.criticalTemperatureMinutes = minutes(log, 196);
    return info;
}

std::vector<NVMeHealthInfo> NVMeHealthReader::collect() {
    return collect(Roots{}, NVMeAdminChannel::system());
}

std::vector<NVMeHealthInfo> NVMeHealthReader::collect(const Roots& roots,
                                                      const NVMeAdminChannel& channel) {
    std::vector<NVMeHealthInfo> drives;
    for (const Controller& c : controllers(roots)) {
        // Not a drive that a file could live on.
        if (c.model == "Disk Image") {
            continue;
        }
        std::array<uint8_t, logPageSize> page{};
        // The page is parsed only after a zero result, since after a failure it may still be all
        // zeros. One failing drive does not stop the others from being reported.
        if (channel.submit(c.node, healthLogCommand(page)) != 0) {
            continue;
        }
        NVMeHealthInfo info = parse(page, displayName(c));
        // Empty when the controller showed no namespace; the drive is still listed.
        info.kernelName = c.namespace_;
        drives.push_back(std::move(info));
    }
    return drives;
}

std::vector<NVMeSensorInfo> NVMeHealthReader::sensors() {
    return sensors(Roots{}, NVMeAdminChannel::system());
}

std::vector<NVMeSensorInfo> NVMeHealthReader::sensors(const Roots& roots,
                                                      const NVMeAdminChannel& channel) {
    std::vector<NVMeSensorInfo> found;
    for (const Controller& c : controllers(roots)) {
        // The temperature comes from sysfs and not from the log, so it stays available even when
        // the admin command fails.
        NVMeSensorInfo sensor{displayName(c), c.namespace_, hwmonTemperature(c.folder),
                              std::nullopt};
        std::array<uint8_t, logPageSize> page{};
        const int error = channel.submit(c.node, healthLogCommand(page));
        // Just a refusal for lack of rights earns the note. Other errors leave it unset, and the
        // page's content is not used.
        if (error == EACCES || error == EPERM) {
            sensor.note = kNeedsAdministrator;
        }
        found.push_back(std::move(sensor));
    }
    return found;
}

}  // namespace diskcore
