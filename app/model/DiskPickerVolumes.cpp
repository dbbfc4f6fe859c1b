// SPDX-License-Identifier: MIT
#include "model/DiskPickerVolumes.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <set>

#include "diskcore/scan/DiskFormat.h"

namespace zizarer {
namespace {

// Turns mounted volume records into the disk picker's rows and supplies the texts and symbol names
// shown for a row. pickerVolumes settles the start-up row first, passes the other eligible records
// through rowFor, then sorts everything after that first row. The list's sort and
// compareVolumeNames set up their collators alike, so both give the same order; a change to one
// has to be made in the other. Nothing is kept between calls.
constexpr const char* kStartupFallbackName = "File System";

// Trailing slashes go first, so "/media/disk/" gives "disk". The loop stops at one character, so
// "/" survives it and then gives an empty string, which rowFor has to handle.
std::string lastComponent(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

PickerVolume rowFor(const diskcore::MountedVolumeInfo& volume, bool isStartup) {
    PickerVolume row;
    row.path = volume.mountPoint;
    row.isStartup = isStartup;
    row.isRemovable = volume.isRemovable;
    row.totalCapacity = volume.totalCapacity;
    row.availableCapacity = volume.availableCapacity;
    if (!volume.name.empty()) {
        row.name = volume.name;
    } else if (isStartup) {
        row.name = kStartupFallbackName;
    } else {
        row.name = lastComponent(volume.mountPoint);
    }
    // Still empty only when the path has no last component: a "/" that is not the start-up row is
    // then named "/".
    if (row.name.empty()) {
        row.name = isStartup ? kStartupFallbackName : volume.mountPoint;
    }
    return row;
}

QLocale collationLocale() {
    // Qt compares plainly (no numbers by value) in the C locale; the root
    // collation of English stands in for it there.
    const QLocale system = QLocale::system();
    return system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                           : system;
}

}  // namespace

std::string PickerVolume::kindLine() const {
    if (isStartup) {
        return "Startup data volume · readable files";
    }
    return isRemovable ? "External volume · readable files" : "Local volume · readable files";
}

std::string PickerVolume::capacityDescription() const {
    // The tests ask whether a value is present, not whether it is above zero, so a full volume
    // still shows its free part.
    std::string text;
    if (totalCapacity) {
        text = diskcore::DiskFormat::bytes(*totalCapacity) + " total";
    }
    if (availableCapacity) {
        if (!text.empty()) {
            text += " · ";
        }
        text += diskcore::DiskFormat::bytes(*availableCapacity) + " free";
    }
    return text.empty() ? std::string("Capacity information unavailable") : text;
}

std::string PickerVolume::symbol() const {
    if (isStartup) {
        return "internaldrive.fill";
    }
    return isRemovable ? "externaldrive.fill" : "externaldrive";
}

int compareVolumeNames(const std::string& a, const std::string& b) {
    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b));
}

std::vector<PickerVolume> pickerVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes) {
    // Points into `volumes`, so the loop below can recognise the chosen record by its address. A
    // flagged record wins even when "/" is listed before it.
    const diskcore::MountedVolumeInfo* startup = nullptr;
    for (const auto& volume : volumes) {
        if (volume.isStartupData) {
            startup = &volume;
            break;
        }
    }
    if (!startup) {
        for (const auto& volume : volumes) {
            if (volume.mountPoint == "/") {
                startup = &volume;
                break;
            }
        }
    }

    std::vector<PickerVolume> rows;
    std::set<std::string> seen;
    if (startup) {
        rows.push_back(rowFor(*startup, true));
    } else {
        diskcore::MountedVolumeInfo root;
        root.mountPoint = "/";
        rows.push_back(rowFor(root, true));
    }
    // Entered before the loop, so a second record for the start-up mount point adds no row.
    seen.insert(rows.front().path);
    for (const auto& volume : volumes) {
        if (&volume == startup || volume.isSystem || volume.mountPoint.empty()) {
            continue;
        }
        if (volume.isNetwork && !volume.isRemovable) {
            continue;
        }
        // Comes after the filters, so a record left out above does not claim its mount point from
        // a later eligible one.
        if (!seen.insert(volume.mountPoint).second) {
            continue;
        }
        rows.push_back(rowFor(volume, false));
    }

    QCollator collator(collationLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // There is always a start-up row, so begin() + 1 is valid even when nothing else was listed.
    // Rows whose names compare equal, such as "Disk" and "disk", stay in the inventory's order.
    std::stable_sort(rows.begin() + 1, rows.end(),
                     [&](const PickerVolume& a, const PickerVolume& b) {
                         return collator.compare(QString::fromStdString(a.name),
                                                 QString::fromStdString(b.name)) < 0;
                     });
    return rows;
}

}  // namespace zizarer
