// SPDX-License-Identifier: MIT
// The rate rules of two block-counter samples.
#include "diskcore/monitoring/StorageIOSampling.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace diskcore::StorageDashboardMetrics {

namespace {

// Compares two samples of block counters and yields read and write rates for the drivers together
// and for each volume, or a reason why there is none. The checks run in a fixed order: an earlier
// sample, a usable interval, the boot time, the identity of the devices, then the counters
// themselves. Only when the earlier checks pass are counters subtracted and divided by the
// interval, so later steps rely on them. A refusal before that point covers both directions, while
// a counter problem affects just its own direction.
constexpr std::string_view kRawValues[] = {
    "Waiting for two samples", "Sample interval unavailable", "Driver or boot identity changed",
    "Driver counters unavailable", "Driver counters reset"};

// The seconds between the samples, when they make a usable interval.
std::optional<double> validInterval(const IOSample& previous, const IOSample& current) {
    // The explicit finite checks matter because the uptimes are doubles; a zero or negative gap is
    // refused as well, so callers can divide by the result.
    const double d = current.uptime - previous.uptime;
    if (!std::isfinite(previous.uptime) || !std::isfinite(current.uptime) || !std::isfinite(d) ||
        !(d > 0)) {
        return std::nullopt;
    }
    return d;
}

// The same reason in both directions and no interval.
IORates refused(IOUnavailable reason) {
    IORates rates;
    rates.read = Rate::unavailable(reason);
    rates.write = Rate::unavailable(reason);
    return rates;
}

Rate perSecond(double bytes, double interval) {
    const double rate = bytes / interval;
    // A tiny interval can push the quotient to infinity, which is reported as a bad duration
    // rather than as a rate.
    return std::isfinite(rate) ? Rate::measured(rate) : Rate::unavailable(IOUnavailable::invalidDuration);
}

// Current minus previous of one counter, or why there is none.
std::variant<uint64_t, IOUnavailable> counterDelta(const std::optional<uint64_t>& before,
                                                   const std::optional<uint64_t>& after) {
    if (!before || !after) {
        return IOUnavailable::missingCounters;
    }
    // Counters are unsigned, so subtracting a larger earlier value would wrap to a huge number.
    // 500 then 800 gives 300, and equal values give a valid delta of 0.
    if (*after < *before) {
        return IOUnavailable::counterReset;
    }
    return *after - *before;
}

// Every driver appears once, none has id 0, and both samples hold the same ids.
bool sameDrivers(const std::vector<DriverCounter>& previous, const std::vector<DriverCounter>& current) {
    std::unordered_set<uint64_t> before, after;
    for (const auto& driver : previous) {
        before.insert(driver.registryID);
    }
    for (const auto& driver : current) {
        after.insert(driver.registryID);
    }
    // A set drops repeats, so ids 7 and 7 leave one entry against two drivers and the sizes
    // differ. Id 0 is looked for only in the earlier set, which is enough because the sets must
    // also be equal.
    return before.size() == previous.size() && after.size() == current.size() && !before.contains(0) &&
           before == after;
}

template <typename Field>
Rate aggregateRate(const IOSample& previous, const IOSample& current, double interval, Field field) {
    std::unordered_map<uint64_t, const DriverCounter*> byID;
    for (const auto& driver : previous.drivers) {
        byID.emplace(driver.registryID, &driver);
    }
    double sum = 0;
    for (const auto& driver : current.drivers) {
        // The lookup cannot throw, since driverRates has already established that both samples
        // hold the same ids. One missing or reset counter voids the whole sum, because a partial
        // total would look like a drop in traffic.
        const auto delta = counterDelta(byID.at(driver.registryID)->*field, driver.*field);
        if (const auto* reason = std::get_if<IOUnavailable>(&delta)) {
            return Rate::unavailable(*reason);
        }
        sum += static_cast<double>(std::get<uint64_t>(delta));
    }
    return perSecond(sum, interval);
}

IORates driverRates(const std::optional<IOSample>& previous, const IOSample& current) {
    if (!previous) {
        return refused(IOUnavailable::waitingForSample);
    }
    const auto interval = validInterval(*previous, current);
    if (!interval) {
        return refused(IOUnavailable::invalidDuration);
    }
    // An empty driver list is refused here; otherwise two empty lists would count as the same
    // drivers and report a measured rate of 0.
    if (!previous->bootTime || !current.bootTime || previous->drivers.empty() || current.drivers.empty()) {
        return refused(IOUnavailable::missingCounters);
    }
    if (*previous->bootTime != *current.bootTime || !sameDrivers(previous->drivers, current.drivers)) {
        return refused(IOUnavailable::identityChanged);
    }
    IORates rates;
    rates.interval = interval;
    // Read and write are summed separately, so a driver without a write counter still leaves the
    // read rate measured.
    rates.read = aggregateRate(*previous, current, *interval, &DriverCounter::readBytes);
    rates.write = aggregateRate(*previous, current, *interval, &DriverCounter::writtenBytes);
    return rates;
}

Rate volumeRate(const std::optional<uint64_t>& before, const std::optional<uint64_t>& after, double interval) {
    const auto delta = counterDelta(before, after);
    if (const auto* reason = std::get_if<IOUnavailable>(&delta)) {
        return Rate::unavailable(*reason);
    }
    return perSecond(static_cast<double>(std::get<uint64_t>(delta)), interval);
}

}  // namespace

std::string_view rawValue(IOUnavailable reason) {
    // The enum value is the index into the table, so the texts must stay in the order of the
    // enumerators.
    return kRawValues[static_cast<int>(reason)];
}

std::optional<IOUnavailable> ioUnavailableFromRawValue(std::string_view text) {
    // The bound repeats the size of the table and has to change with it. Text that matches no
    // entry exactly gives nothing.
    for (int i = 0; i < 5; ++i) {
        if (kRawValues[i] == text) {
            return static_cast<IOUnavailable>(i);
        }
    }
    return std::nullopt;
}

std::optional<double> Rate::bytesPerSecond() const {
    if (const auto* rate = std::get_if<double>(&value)) {
        return *rate;
    }
    return std::nullopt;
}

std::optional<IOUnavailable> Rate::reason() const {
    if (const auto* reason = std::get_if<IOUnavailable>(&value)) {
        return *reason;
    }
    return std::nullopt;
}

// Gives one result for each current volume, in the same order, even when its rates are refused.
// Volumes present only in the previous sample are left out.
std::vector<VolumeRates> volumeRates(const std::optional<IOSample>& previous, const IOSample& current) {
    std::vector<VolumeRates> result;
    result.reserve(current.volumes.size());
    const auto interval = previous ? validInterval(*previous, current) : std::nullopt;
    for (const auto& volume : current.volumes) {
        VolumeRates rates;
        rates.bsdName = volume.bsdName;
        // Stores the refusal as a finished result, so the caller of this helper must continue with
        // the next volume or it would be added twice.
        auto refuse = [&](IOUnavailable reason) {
            rates.read = Rate::unavailable(reason);
            rates.write = Rate::unavailable(reason);
            result.push_back(rates);
        };
        if (!previous) {
            refuse(IOUnavailable::waitingForSample);
            continue;
        }
        if (!interval) {
            refuse(IOUnavailable::invalidDuration);
            continue;
        }
        if (!previous->bootTime || !current.bootTime) {
            refuse(IOUnavailable::missingCounters);
            continue;
        }
        // A volume with id 0 or no name cannot be matched between samples, so it is treated like a
        // changed identity.
        if (*previous->bootTime != *current.bootTime || volume.registryID == 0 || volume.bsdName.empty()) {
            refuse(IOUnavailable::identityChanged);
            continue;
        }
        const VolumeCounter* before = nullptr;
        // Both the name and the id must occur exactly once in each sample. If a name appears
        // twice, there is no telling which earlier counters belong to this volume.
        int namesBefore = 0, namesNow = 0, idsBefore = 0, idsNow = 0;
        for (const auto& other : previous->volumes) {
            if (other.bsdName == volume.bsdName) {
                ++namesBefore;
                before = &other;
            }
            idsBefore += other.registryID == volume.registryID;
        }
        for (const auto& other : current.volumes) {
            namesNow += other.bsdName == volume.bsdName;
            idsNow += other.registryID == volume.registryID;
        }
        // The name count is tested first, so the pointer is known to be set when its id is read.
        // The last test catches a name that has moved to another id.
        if (namesBefore != 1 || namesNow != 1 || idsBefore != 1 || idsNow != 1 ||
            before->registryID != volume.registryID) {
            refuse(IOUnavailable::identityChanged);
            continue;
        }
        rates.interval = interval;
        rates.read = volumeRate(before->readBytes, volume.readBytes, *interval);
        rates.write = volumeRate(before->writtenBytes, volume.writtenBytes, *interval);
        result.push_back(rates);
    }
    return result;
}

IORates ioRates(const std::optional<IOSample>& previous, const IOSample& current) {
    IORates rates = driverRates(previous, current);
    rates.volumes = volumeRates(previous, current);
    return rates;
}

std::optional<Inodes> inodes(std::optional<uint64_t> total, std::optional<uint64_t> free) {
    // The largest signed 64-bit value, 2^63 - 1. A total at or above it is rejected, as are a zero
    // total and a free count above the total.
    constexpr uint64_t kLimit = (uint64_t{1} << 63) - 1;
    if (!total || !free || *total == 0 || *total >= kLimit || *free > *total) {
        return std::nullopt;
    }
    return Inodes{*total, *free};
}

}  // namespace diskcore::StorageDashboardMetrics
