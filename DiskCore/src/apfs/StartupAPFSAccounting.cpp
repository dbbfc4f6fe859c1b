// SPDX-License-Identifier: MIT
#include "diskcore/apfs/StartupAPFSAccounting.h"

#include <algorithm>
#include <limits>
#include <set>

#include "diskcore/plist/PropertyList.h"

namespace diskcore {

namespace {

// ^disk[0-9]+$: only a plain container identifier reaches the command line.
bool isContainerIdentifier(std::string_view text) {
    // The length test rejects a bare "disk": all_of over no characters is true, so the digit check
    // alone would let it pass. "disk3" passes, while "disk3s1" fails at the "s".
    if (text.size() <= 4 || text.substr(0, 4) != "disk") {
        return false;
    }
    return std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every element a dictionary, and at least one.
const PlistValue::Array* dictionaries(const PlistValue* value) {
    // The result borrows from the caller's value and must not outlive it.
    const PlistValue::Array* items = value ? value->array() : nullptr;
    // An empty array counts as a failure, because all_of below would accept it and the callers
    // need at least one entry.
    if (!items || items->empty()) {
        return nullptr;
    }
    bool allDictionaries = std::all_of(items->begin(), items->end(),
                                       [](const PlistValue& item) { return item.dictionary(); });
    return allDictionaries ? items : nullptr;
}

// A missing key gives nullopt, which callers must keep apart from a stored zero.
std::optional<int64_t> integerAt(const PlistValue& dictionary, std::string_view key) {
    const PlistValue* value = dictionary.find(key);
    return value ? value->integer() : std::nullopt;
}

// The pointer is borrowed, so callers copy the text before the parsed tree goes away.
const std::string* stringAt(const PlistValue& dictionary, std::string_view key) {
    const PlistValue* value = dictionary.find(key);
    return value ? value->string() : nullptr;
}

// All or nothing: one element that is not a string discards the list. An empty array still gives
// an empty vector, so a volume without roles is accepted, while a missing key gives nullopt.
std::optional<std::vector<std::string>> stringsAt(const PlistValue& dictionary,
                                                  std::string_view key) {
    const PlistValue* value = dictionary.find(key);
    const PlistValue::Array* items = value ? value->array() : nullptr;
    if (!items) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    for (const PlistValue& item : *items) {
        if (!item.string()) {
            return std::nullopt;
        }
        strings.push_back(*item.string());
    }
    return strings;
}

std::optional<std::vector<StartupAPFSAccounting::Volume>> volumesOf(const PlistValue& container) {
    const PlistValue::Array* items = dictionaries(container.find("Volumes"));
    if (!items) {
        return std::nullopt;
    }
    std::vector<StartupAPFSAccounting::Volume> volumes;
    // Holds the identifiers seen so far. A repeated device would be counted twice in the sum, and
    // dataBytes would find just the first of the pair.
    std::set<std::string> devices;
    int64_t sum = 0;
    for (const PlistValue& item : *items) {
        const std::string* device = stringAt(item, "DeviceIdentifier");
        const std::string* name = stringAt(item, "Name");
        std::optional<int64_t> bytes = integerAt(item, "CapacityInUse");
        std::optional<std::vector<std::string>> roles = stringsAt(item, "Roles");
        // The order matters: the null test comes before the device is dereferenced, and the
        // negative test before the addition, so the sum can only overflow upwards. The overflow
        // check guarantees that the volume sizes of a parsed result add up within int64_t.
        if (!device || !devices.insert(*device).second || !name || !bytes || *bytes < 0 || !roles ||
            __builtin_add_overflow(sum, *bytes, &sum)) {
            return std::nullopt;  // one bad volume spoils the whole list
        }
        volumes.push_back({*name, std::move(*roles), *bytes, *device});
    }
    return volumes;
}

// Wide arithmetic for values built by hand, which need not keep the
// parser's limits.
int64_t clamped(__int128 value) {
    // The clamp runs in 128 bits before the cast. A total of INT64_MAX with -1 available gives
    // 2^63, which becomes INT64_MAX instead of wrapping to a negative number.
    return static_cast<int64_t>(std::clamp<__int128>(value, std::numeric_limits<int64_t>::min(),
                                                     std::numeric_limits<int64_t>::max()));
}

}  // namespace

// For a parsed value this lies between 0 and total, since parse insists on 0 <= available <=
// total. Widening one operand makes the whole subtraction 128 bits wide.
int64_t StartupAPFSAccounting::used() const {
    return clamped(static_cast<__int128>(total) - available);
}

// Returns 0 when no volume matches. That cannot happen after parse, which requires the data volume
// to be present, but it can for a value built by hand.
int64_t StartupAPFSAccounting::dataBytes() const {
    for (const Volume& volume : volumes) {
        if (volume.device == dataDevice) {
            return volume.bytes;
        }
    }
    return 0;
}

std::vector<StartupAPFSAccounting::Volume> StartupAPFSAccounting::otherVolumes() const {
    std::vector<Volume> others;
    std::copy_if(volumes.begin(), volumes.end(), std::back_inserter(others),
                 [&](const Volume& volume) { return volume.device != dataDevice; });
    return others;
}

// The part of the used space that no volume accounts for. With 1000 total, 400 available and
// volumes of 350 and 200, used is 600 and the result is 600 - 550 = 50. It turns negative when the
// volumes add up to more than the used space.
int64_t StartupAPFSAccounting::poolAdjustments() const {
    __int128 sum = 0;
    for (const Volume& volume : volumes) {
        sum += volume.bytes;
    }
    return clamped(static_cast<__int128>(used()) - sum);
}

std::optional<StartupAPFSAccounting> StartupAPFSAccounting::parse(std::string_view bytes,
                                                                  std::string_view container,
                                                                  std::string_view dataDevice) {
    std::optional<PlistValue> root = PropertyList::parse(bytes);
    if (!root || !root->dictionary()) {
        return std::nullopt;
    }
    // This array and the match found in it point into root, so root has to stay alive until the
    // volumes have been copied out.
    const PlistValue::Array* containers = dictionaries(root->find("Containers"));
    if (!containers) {
        return std::nullopt;
    }
    // A container without a reference is passed over and does not fail the parse. The first one
    // whose reference equals the requested name is taken.
    auto match = std::find_if(containers->begin(), containers->end(), [&](const PlistValue& c) {
        const std::string* reference = stringAt(c, "ContainerReference");
        return reference && *reference == container;
    });
    if (match == containers->end()) {
        return std::nullopt;
    }
    std::optional<int64_t> ceiling = integerAt(*match, "CapacityCeiling");
    std::optional<int64_t> free = integerAt(*match, "CapacityFree");
    // These bounds are what keep used() within 0 and the ceiling for parsed values.
    if (!ceiling || *ceiling <= 0 || !free || *free < 0 || *free > *ceiling) {
        return std::nullopt;
    }
    std::optional<std::vector<Volume>> volumes = volumesOf(*match);
    if (!volumes) {
        return std::nullopt;
    }
    // The device must be listed and also carry the "Data" role. A matching identifier with other
    // roles is refused, so dataBytes cannot report some other volume.
    bool hasData = std::any_of(volumes->begin(), volumes->end(), [&](const Volume& volume) {
        return volume.device == dataDevice &&
               std::find(volume.roles.begin(), volume.roles.end(), "Data") != volume.roles.end();
    });
    if (!hasData) {
        return std::nullopt;
    }
    return StartupAPFSAccounting{Date::now(), *ceiling, *free, std::move(*volumes),
                                 std::string(dataDevice)};
}

std::optional<StartupAPFSAccounting> StartupAPFSAccounting::collect(const MountedVolumeInfo&) {
    // No APFS start-up container exists on Linux, and there is no disk
    // utility to ask: the accounting is simply absent.
    return std::nullopt;
}

std::optional<StartupAPFSAccounting> StartupAPFSAccounting::collect(
    const MountedVolumeInfo& startup, const DiskUtility& utility) {
    // The container is tested for presence before it is dereferenced, and its form is checked
    // before it becomes a command argument below.
    if (!startup.isStartupData || startup.fsType != "apfs" || !startup.apfsContainer ||
        !isContainerIdentifier(*startup.apfsContainer)) {
        return std::nullopt;
    }
    ProcessRequest request;
    request.executable = utility.executable;
    request.arguments = {"apfs", "list", "-plist", *startup.apfsContainer};
    request.timeLimit = utility.timeLimit;
    request.killGrace = 1.0;
    // One byte over the cap marks the output truncated: larger than 1 MiB.
    request.maximumOutputBytes = kMaximumOutputBytes;
    try {
        // The token is created here and shared with nobody, so a caller has no handle to cancel
        // this run; the request's time limit is what bounds it.
        ProcessResult result = utility.runner->run(request, CancellationToken());
        // Output counts only after a normal exit with status 0 and in full, since a list that was
        // cut short could lack containers or volumes.
        if (result.timedOut || result.exitedBySignal || result.status != 0 ||
            result.outputTruncated) {
            return std::nullopt;
        }
        return parse(result.output, *startup.apfsContainer, startup.bsdName);
    } catch (const std::exception&) {
        return std::nullopt;  // launch failure (or memory): nothing to report
    }
}

}  // namespace diskcore
