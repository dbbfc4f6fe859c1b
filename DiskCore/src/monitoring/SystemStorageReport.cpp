// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/SystemStorageReport.h"

#include <algorithm>
#include <map>

#include "diskcore/foundation/Paths.h"
#include "diskcore/monitoring/PressureProbe.h"
#include "diskcore/scan/NameOrder.h"
#include "diskcore/volumes/SystemInventory.h"
#include "support/PseudoFile.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Gathers mounted volumes, drives and pressure data into one report, and groups volumes that share
// a container. Drive facts are read from sysfs as raw text, then cleaned into device records; a
// drive without a usable name is dropped at that second step. Collection fills the volumes first,
// since the startup accounting and the grouping both work from them, and grouping comes last and
// returns a new report. Values that could not be read stay empty rather than becoming zero.
std::optional<int64_t> largest(std::optional<int64_t> current, std::optional<int64_t> value) {
    if (!value) {
        return current;
    }
    return current ? std::max(*current, *value) : *value;
}

std::optional<int64_t> differenceOrZero(std::optional<int64_t> a, std::optional<int64_t> b) {
    if (!a || !b) {
        return std::nullopt;
    }
    // Clamped because the two figures can disagree: 100 minus 120 gives 0, not a negative size. A
    // missing operand gives nothing, which is different from 0.
    return std::max<int64_t>(*a - *b, 0);
}

// A sysfs attribute without the line feed the kernel ends it with; nothing
// when the file is missing.
std::optional<std::string> attribute(const std::string& path) {
    std::optional<std::string> text = readPseudoFile(path);
    if (text && !text->empty() && text->back() == '\n') {
        text->pop_back();
    }
    return text;
}

StorageDeviceCharacteristics characteristics(const LinuxVolumeSource::Roots& roots,
                                             const std::string& disk) {
    const std::string folder = roots.sys + "/block/" + disk;
    StorageDeviceCharacteristics facts;
    facts.kernelName = disk;
    facts.productName = attribute(folder + "/device/model");
    // A disk that names no model (virtio, some paravirtual disks) is still a
    // drive of this computer: it goes by its kernel name.
    if (trimmedBlanks(facts.productName.value_or("")).empty()) {
        // This fallback also keeps the drive in the list, because StorageDeviceInfo::from rejects
        // an empty product name.
        facts.productName = disk;
    }
    facts.vendor = attribute(folder + "/device/vendor");
    facts.revision = attribute(folder + "/device/rev");
    // Tried only when the first attribute is missing, as NVMe drives publish their revision under
    // the second name.
    if (!facts.revision) {
        facts.revision = attribute(folder + "/device/firmware_rev");
    }
    // Any text other than "0" or "1" leaves the medium type unset, and so does a missing file.
    if (std::optional<std::string> rotational = attribute(folder + "/queue/rotational")) {
        if (*rotational == "0") {
            facts.mediumType = "Solid State";
        } else if (*rotational == "1") {
            facts.mediumType = "Rotational";
        }
    }
    // The subsystem entry is a symbolic link, so it must be resolved first; the last part of its
    // target names the bus or driver class.
    facts.smartCapable =
        paths::lastComponent(paths::resolvingSymlinks(folder + "/device/subsystem")) == "nvme";
    return facts;
}

}  // namespace

std::optional<int64_t> APFSContainerInfo::usedCapacity() const {
    return differenceOrZero(totalCapacity, freeCapacity);
}

std::optional<int64_t> APFSContainerInfo::purgeableCapacity() const {
    return differenceOrZero(importantFreeCapacity, freeCapacity);
}

std::optional<StorageDeviceInfo> StorageDeviceInfo::from(
    const StorageDeviceCharacteristics& facts) {
    StorageDeviceInfo info;
    info.productName = std::string(trimmedBlanks(facts.productName.value_or("")));
    // The product name is the one required fact. The other texts fall back to empty strings.
    if (info.productName.empty()) {
        return std::nullopt;
    }
    info.vendor = std::string(trimmedBlanks(facts.vendor.value_or("")));
    info.revision = facts.revision.value_or("");
    info.mediumType = std::string(trimmedBlanks(facts.mediumType.value_or("")));
    std::string lower = info.mediumType;
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char can hold. Lowering the text makes the comparison below ignore case.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    info.isSolidState = lower == "solid state";
    info.isDiskImage = info.productName == "Disk Image";
    info.smartCapable = facts.smartCapable;
    info.kernelName = facts.kernelName;
    return info;
}

// Returns a copy with its container list rebuilt from the volumes, so calling it again does not
// add containers twice. Volumes without a container are skipped.
SystemStorageReport SystemStorageReport::withContainers() const {
    std::map<std::string, APFSContainerInfo> groups;  // byte order: scalar order
    for (const MountedVolumeInfo& volume : volumes) {
        if (!volume.apfsContainer) {
            continue;
        }
        APFSContainerInfo& container = groups[*volume.apfsContainer];
        container.name = *volume.apfsContainer;
        // Volumes in one APFS container share its space, so the largest figure is kept instead of
        // a sum: two volumes that both report 500 give 500, not 1000.
        container.totalCapacity = largest(container.totalCapacity, volume.totalCapacity);
        container.freeCapacity = largest(container.freeCapacity, volume.availableCapacity);
        container.importantFreeCapacity =
            largest(container.importantFreeCapacity, volume.importantAvailableCapacity);
        container.volumeNames.push_back(volume.name);
    }
    std::vector<std::pair<std::string, APFSContainerInfo>> sorted(groups.begin(), groups.end());
    // The map delivers the names in byte order, and the stable sort keeps that order between names
    // the comparison treats as equal.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return nameorder::less(a.first, b.first);
    });
    SystemStorageReport report = *this;
    report.containers.clear();
    for (auto& [name, container] : sorted) {
        // Names were added in volume order, so they are sorted here before the container is moved
        // into the report.
        nameorder::sortTexts(container.volumeNames);
        report.containers.push_back(std::move(container));
    }
    return report;
}

SystemStorageReport SystemInventory::collect() {
    return collect(LinuxVolumeSource::shared(), LinuxVolumeSource::Roots{});
}

SystemStorageReport SystemInventory::collect(const VolumeSource& volumes,
                                             const LinuxVolumeSource::Roots& roots) {
    SystemStorageReport report;
    report.volumes = mountedVolumes(volumes);
    report.collectedAt = Date::now();
    report.devices = storageDevices(roots);
    report.pressure = PressureProbe::collect(roots);
    // Without a startup data volume the accounting keeps its default value. The search runs on the
    // report's own volumes, so it has to follow their assignment.
    auto startup = std::find_if(report.volumes.begin(), report.volumes.end(),
                                [](const MountedVolumeInfo& v) { return v.isStartupData; });
    if (startup != report.volumes.end()) {
        report.startupAccounting = StartupAPFSAccounting::collect(*startup);
    }
    return report.withContainers();
}

std::vector<StorageDeviceInfo> SystemInventory::storageDevices() {
    return storageDevices(LinuxVolumeSource::Roots{});
}

std::vector<StorageDeviceInfo> SystemInventory::storageDevices(
    const LinuxVolumeSource::Roots& roots) {
    std::vector<StorageDeviceInfo> devices;
    // Uses the disk names the pressure probe works with, so the device list and the pressure data
    // start from the same source for the given roots.
    for (const std::string& disk : PressureProbe::driverNames(roots)) {
        if (std::optional<StorageDeviceInfo> device =
                StorageDeviceInfo::from(characteristics(roots, disk))) {
            devices.push_back(std::move(*device));
        }
    }
    return devices;
}

}  // namespace diskcore
