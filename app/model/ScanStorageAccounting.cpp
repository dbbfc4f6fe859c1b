// SPDX-License-Identifier: MIT
#include "model/ScanStorageAccounting.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

#include "diskcore/foundation/Saturating.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"

namespace zizarer {
namespace {

// Sets the space a startup disk reports as used beside what a scan found in files, and turns the
// gap into text. make decides whether the comparison is possible and which capacity figures apply;
// the member functions then only format what it stored and measure nothing themselves.
// coverageExplanation works from the scan alone and needs no accounting. The wording about shared
// storage depends on the file system's name, which make leaves for its caller to set.
constexpr std::string_view kDataRoot = "/System/Volumes/Data";
constexpr std::string_view kSensitiveReason = "excluded by sensitive path policy";

std::string bytes(int64_t value) { return diskcore::DiskFormat::bytes(value); }

// Code-point order of the NFC forms.
std::string nfc(const std::string& text) {
    // The length is passed so that an embedded zero byte does not end the text. The result serves
    // only as a key for grouping and sorting, and the texts shown keep their recorded spelling.
    // Comparing UTF-8 byte by byte gives code-point order.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

// Counts the non-empty components of a path, so repeated and trailing slashes add nothing:
// "/Users//me/" gives 2 and "/" gives 0.
size_t depth(std::string_view path) {
    size_t count = 0;
    size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && path[i] == '/') {
            ++i;
        }
        if (i < path.size()) {
            ++count;
        }
        while (i < path.size() && path[i] != '/') {
            ++i;
        }
    }
    return count;
}

// Raises only the first byte, which is enough for the ASCII phrases that start a sentence here.
// The cast to unsigned char is needed because toupper is undefined for other negative values than
// EOF.
std::string capitalised(std::string text) {
    if (!text.empty()) {
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    }
    return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

}  // namespace

std::optional<ScanStorageAccounting> ScanStorageAccounting::make(
    const diskcore::ScanResult& scan, std::optional<StartupCapacity> capacity,
    std::optional<diskcore::StartupAPFSAccounting> apfs) {
    // A scan of any other folder has no meaningful gap to the whole disk's usage. The empty check
    // also guards the read of node 0 below.
    if ((scan.rootPath != "/" && scan.rootPath != kDataRoot) || scan.nodes.empty()) {
        return std::nullopt;
    }
    int64_t scanned = scan.nodes[0].allocatedBytes;
    if (scanned < 0) {
        return std::nullopt;
    }
    // Dropped before the capacity is chosen, so a scan of "/" depends on the capacity argument
    // alone, even when APFS figures were passed.
    if (scan.rootPath != kDataRoot) {
        apfs.reset();
    }
    // fileSystem stays empty here; until the caller sets it, the texts say "shared blocks".
    ScanStorageAccounting out;
    out.scanned = scanned;
    // Consistent APFS figures win over the argument, so the summary and the measured breakdown
    // quote the same total and available space. A total of 1000 with 250 available passes; 1200
    // available fails and falls back to the argument.
    if (apfs && apfs->total >= 1 && apfs->available >= 0 && apfs->available <= apfs->total) {
        out.capacity = StartupCapacity{apfs->total, apfs->available};
    } else if (capacity) {
        out.capacity = *capacity;
    } else {
        return std::nullopt;
    }
    out.apfs = std::move(apfs);
    return out;
}

std::string ScanStorageAccounting::summary() const {
    return bytes(capacity.used()) + " used of " + bytes(capacity.total) + " startup storage · " +
           bytes(capacity.available) + " available";
}

std::optional<std::string> ScanStorageAccounting::measuredBreakdown() const {
    if (!apfs) {
        return std::nullopt;
    }
    const auto& a = *apfs;
    std::vector<std::string> lines;
    lines.push_back("Measured startup storage allocation (" + LocaleFormat::abbreviatedDateTime(a.measuredAt) + "):");
    int64_t data = a.dataBytes();
    lines.push_back("Data volume: " + bytes(data) + " occupied; " + bytes(scanned) + " in scanned file allocations.");
    // With 500 GB occupied and 460 GB scanned, the other branch reports 40 GB as not yet
    // attributed. When the scanned sum is larger, that subtraction would print a negative size, so
    // a sentence takes its place.
    if (data < scanned) {
        lines.push_back(
            "Scanned file allocations exceed the Data volume's physical allocation. Shared blocks or changing "
            "measurements prevent an additive file breakdown.");
    } else {
        lines.push_back("Data not yet attributed to files: " + bytes(data - scanned) +
                        ". Protected/excluded locations and Data filesystem accounting need further inspection; this "
                        "is not a measured category of junk or free space.");
    }
    for (const auto& volume : a.otherVolumes()) {
        std::string roles = volume.roles.empty() ? std::string("other volume") : join(volume.roles, ", ");
        lines.push_back(volume.name + " (" + roles + "): " + bytes(volume.bytes) + ".");
    }
    int64_t adjustment = a.poolAdjustments();
    std::string sign = adjustment < 0 ? "\u2212" : "+";
    // The sign is written apart from the size, so an adjustment of -3 GB prints as a minus sign
    // and 3 GB. INT64_MIN has no positive counterpart and negating it would overflow, so it
    // becomes the largest int64 instead.
    int64_t magnitude = adjustment < 0 ? (adjustment == INT64_MIN ? diskcore::kInt64Max : -adjustment) : adjustment;
    lines.push_back("APFS pool accounting adjustment: " + sign + bytes(magnitude) +
                    ". This is the difference between pool usage and summed volume allocations, not a measured "
                    "folder or proven snapshot size.");
    lines.push_back("Total used: " + bytes(a.total - a.available) + ". Available: " + bytes(a.available) +
                    ". Pool capacity: " + bytes(a.total) + ".");
    return join(lines, "\n");
}

std::string ScanStorageAccounting::explanation() const {
    int64_t used = capacity.used();
    std::string out;
    // With 400 GB used and 450 GB scanned there is no sensible remainder, so this text quotes no
    // figures. Equal figures take the other branch.
    if (used < scanned) {
        out = "File allocations exceed the startup storage estimate. " + capitalised(sharedStorage(fileSystem)) +
              " count for every file that uses them, and storage can change between measurements; these figures "
              "cannot be reconciled as separate physical allocations.";
    } else {
        out = "Linux reports " + bytes(used) + " used across " + bytes(capacity.total) +
              " of startup storage. This scan attributes " + bytes(scanned) +
              " in file allocations. Subtracting file allocations from disk usage does not measure a missing folder: "
              "shared blocks, snapshots and incomplete coverage prevent an exact physical breakdown.";
    }
    out += "\n\nThe file scan cannot enumerate everything counted by Linux: unreadable folders, exclusions, and "
           "other mounted volumes are outside its coverage. Snapshots and filesystem metadata can also occupy space "
           "without appearing as ordinary files. The difference is an estimate, not a measured size for any one of "
           "these causes. " +
           capitalised(sharedStorage(fileSystem)) + " and changes since the scan also affect the comparison.";
    out += "\n\nOnly " + bytes(capacity.available) +
           " is reported as available. Use Scan Folder to include a specific omitted folder. Snapshot blocks and "
           "filesystem metadata have no ordinary folder tree to expand here.";
    return out;
}

bool canShareExtents(const std::string& fileSystem) {
    static constexpr std::string_view kSharing[] = {"btrfs", "xfs", "bcachefs", "zfs", "ocfs2"};
    // Lowered in a copy because display names vary in case. The whole name must match: "XFS" does,
    // a longer name containing it does not, and an empty name gives false.
    std::string lower = fileSystem;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::find(std::begin(kSharing), std::end(kSharing), lower) != std::end(kSharing);
}

std::string sharedStorage(const std::string& fileSystem) {
    // Keeps the spelling passed in, so "XFS" gives "shared XFS extents" although the match ignored
    // case.
    return canShareExtents(fileSystem) ? "shared " + fileSystem + " extents" : std::string("shared blocks");
}

std::string coverageExplanation(const diskcore::ScanResult& scan) {
    std::vector<std::string> paragraphs;
    paragraphs.push_back(LocaleFormat::grouped(scan.skipped) +
                         " entries were skipped. A skipped directory can contain many files, so this count is not a "
                         "file count or a measurement of missing bytes. Totals include only scanned file allocations.");
    const auto& evidence = scan.evidence();
    if (!evidence.empty()) {
        std::map<std::string, std::pair<std::string, int64_t>> reasons;  // NFC key → (reason, count)
        for (const auto& entry : evidence) {
            // Reasons that differ only in Unicode composition share one slot and one count, and
            // the last spelling recorded is the one shown. A new slot starts at 0.
            auto& slot = reasons[nfc(entry.reason)];
            slot.first = entry.reason;
            slot.second += 1;
        }
        std::vector<std::string> lines;
        for (const auto& [key, value] : reasons) {
            lines.push_back(value.first + ": " + LocaleFormat::grouped(value.second) + " entries");
        }
        paragraphs.push_back("Recorded reasons (bounded sample):\n" + join(lines, "\n"));
    }
    struct Example {
        size_t depth;
        std::string key;
        // Points into the scan's evidence, so an Example must not outlive it.
        const diskcore::ScanIncompleteEvidence* entry;
    };
    std::vector<Example> examples;
    for (const auto& entry : evidence) {
        // Entries omitted by this policy are counted among the reasons above, but their paths are
        // not listed as examples.
        if (entry.reason != kSensitiveReason) {
            examples.push_back({depth(entry.path), nfc(entry.path), &entry});
        }
    }
    if (!examples.empty()) {
        // Sorting comes before the cut to 16, so the places nearest the root are the ones kept.
        // Equal depths go by the NFC key, which makes the choice independent of the order
        // recorded.
        std::stable_sort(examples.begin(), examples.end(), [](const Example& a, const Example& b) {
            return a.depth != b.depth ? a.depth < b.depth : a.key < b.key;
        });
        std::vector<std::string> lines;
        for (size_t i = 0; i < examples.size() && i < 16; ++i) {
            lines.push_back(StorageLabels::location(examples[i].entry->path) + ": " + examples[i].entry->reason);
        }
        paragraphs.push_back("Omitted location examples (sizes unmeasured):\n" + join(lines, "\n"));
    }
    // Either sign is enough: the scan says its evidence was cut, or fewer entries were kept than
    // skipped, such as 100 of 120.
    if (scan.evidenceTruncated() || static_cast<int64_t>(evidence.size()) < scan.skipped) {
        paragraphs.push_back(
            "The retained evidence does not list every skipped entry; the counts above are only recorded examples.");
    }
    paragraphs.push_back(
        "Sensitive paths and excluded folders are omitted; scans stop at mount boundaries and never follow symlink "
        "targets. Use Scan Folder to include a specific folder that was skipped; a scan never includes separate "
        "volumes or overrides exclusions.");
    return join(paragraphs, "\n\n");
}

}  // namespace zizarer
