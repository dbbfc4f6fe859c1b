// SPDX-License-Identifier: MIT
// Block-storage byte counters and the read and write rates made from two of
// their samples. Nothing here keeps state: each consumer keeps its previous
// sample and passes it back with the next one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore::StorageDashboardMetrics {

// One counted physical disk (a /sys/block disk with a `device` link).
struct DriverCounter {
    // diskseq << 16 (the disk's partition number is 0).
    uint64_t registryID = 0;
    std::optional<uint64_t> readBytes;     // sectors read × 512
    std::optional<uint64_t> writtenBytes;  // sectors written × 512
    friend bool operator==(const DriverCounter&, const DriverCounter&) = default;
};

// One block device of non-zero size (whole disks, partitions, dm, loop, zram).
struct VolumeCounter {
    std::string bsdName;  // the kernel name: "nvme0n1p2", "dm-0"
    // diskseq of the disk << 16 + partition number; never 0 in a sample.
    uint64_t registryID = 0;
    std::optional<uint64_t> readBytes;
    std::optional<uint64_t> writtenBytes;
    friend bool operator==(const VolumeCounter&, const VolumeCounter&) = default;
};

struct IOSample {
    double uptime = 0;             // seconds since boot, read after the counters
    std::optional<Date> bootTime;  // `btime`; absent when unreadable
    std::vector<DriverCounter> drivers;
    std::vector<VolumeCounter> volumes;
    friend bool operator==(const IOSample&, const IOSample&) = default;
};

// Why a rate is not shown; the raw value is also the owner's text.
enum class IOUnavailable { waitingForSample, invalidDuration, identityChanged, missingCounters, counterReset };

std::string_view rawValue(IOUnavailable reason);
// The case of a raw value; nothing for any other text.
std::optional<IOUnavailable> ioUnavailableFromRawValue(std::string_view text);

// Bytes per second, or why there is none.
struct Rate {
    std::variant<double, IOUnavailable> value;

    static Rate measured(double bytesPerSecond) { return Rate{bytesPerSecond}; }
    static Rate unavailable(IOUnavailable reason) { return Rate{reason}; }
    bool isMeasured() const { return std::holds_alternative<double>(value); }
    // The rate; nothing when unavailable.
    std::optional<double> bytesPerSecond() const;
    // The reason; nothing when measured.
    std::optional<IOUnavailable> reason() const;
    friend bool operator==(const Rate&, const Rate&) = default;
};

struct VolumeRates {
    std::string bsdName;
    Rate read = Rate::unavailable(IOUnavailable::waitingForSample);
    Rate write = Rate::unavailable(IOUnavailable::waitingForSample);
    std::optional<double> interval;  // present only when the identity checks passed
    friend bool operator==(const VolumeRates&, const VolumeRates&) = default;
};

inline constexpr std::string_view kAggregateAttribution = "Aggregate observed physical-driver I/O";

struct IORates {
    Rate read = Rate::unavailable(IOUnavailable::waitingForSample);
    Rate write = Rate::unavailable(IOUnavailable::waitingForSample);
    std::optional<double> interval;
    std::vector<VolumeRates> volumes;
    std::string attribution{kAggregateAttribution};

    // What consumers show before their first pair of samples.
    static IORates waiting() { return IORates{}; }
    static std::string_view perVolumeUnavailableReason() {
        return "APFS volume block I/O is measured separately when exact BSD identity is verified; "
               "physical-driver totals are not assigned to volumes.";
    }
    friend bool operator==(const IORates&, const IORates&) = default;
};

// Inode usage of one mounted volume.
struct Inodes {
    uint64_t total = 0;
    uint64_t free = 0;  // never above total
    uint64_t used() const { return total - free; }
    double usedRatio() const { return static_cast<double>(used()) / static_cast<double>(total); }
    friend bool operator==(const Inodes&, const Inodes&) = default;
};

// Where the counters are read: the roots can point at a fixture tree.
struct IORoots {
    std::string proc = "/proc";
    std::string sys = "/sys";
};

// A sample of this instant: boot time from <proc>/stat, drivers from
// <sys>/block, volumes from <sys>/class/block, uptime (CLOCK_BOOTTIME) last.
// Unreadable entries are skipped or their counters left absent; never
// throws. Blocks on sysfs reads; any thread.
IOSample collectIOSample(const IORoots& roots = {});

// The aggregate rates over all counted drivers and one entry per volume of
// `current`, in its order. Pure; any thread.
IORates ioRates(const std::optional<IOSample>& previous, const IOSample& current);
std::vector<VolumeRates> volumeRates(const std::optional<IOSample>& previous, const IOSample& current);

// Nothing unless both are present, 0 < total < 2^63 − 1 and free ≤ total.
std::optional<Inodes> inodes(std::optional<uint64_t> total, std::optional<uint64_t> free);

}  // namespace diskcore::StorageDashboardMetrics
