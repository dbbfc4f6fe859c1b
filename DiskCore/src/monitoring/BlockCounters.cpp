// SPDX-License-Identifier: MIT
#include "monitoring/BlockCounters.h"

#include <algorithm>

#include "monitoring/PseudoFiles.h"
#include "support/PseudoFile.h"

namespace diskcore::blockcounters {

namespace {

// Lists hardware-backed block devices under a sysfs root and reads their transferred bytes. Linux
// counts sectors in these statistics in units of 512 bytes, whatever the device's own block size.
constexpr uint64_t kSectorBytes = 512;

}  // namespace

std::vector<std::string> physicalDiskNames(const std::string& sys) {
    const std::string folder = sys + "/block/";
    std::vector<std::string> names;
    for (std::string& name : listNames(folder)) {
        // Virtual devices such as loop devices have no `device` entry and are skipped.
        if (pathExists(folder + name + "/device")) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::pair<std::optional<uint64_t>, std::optional<uint64_t>> statBytes(const std::string& path) {
    const auto text = pseudo::read(path);
    if (!text) {
        return {};
    }
    const auto fields = pseudo::words(*text);
    auto bytes = [&](std::size_t index) -> std::optional<uint64_t> {
        if (index >= fields.size()) {
            return std::nullopt;
        }
        const auto sectors = pseudo::parseUnsigned(fields[index]);
        // A count too large to convert is reported as missing, not wrapped.
        if (!sectors || *sectors > UINT64_MAX / kSectorBytes) {
            return std::nullopt;
        }
        return *sectors * kSectorBytes;
    };
    // Counting from zero, field 2 is sectors read and field 6 sectors written; either may be
    // missing alone.
    return {bytes(2), bytes(6)};
}

}  // namespace diskcore::blockcounters
