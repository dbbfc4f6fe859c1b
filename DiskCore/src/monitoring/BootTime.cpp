// SPDX-License-Identifier: MIT
#include "monitoring/BootTime.h"

#include <time.h>

#include "monitoring/PseudoFiles.h"

namespace diskcore {

std::optional<Date> readBootTime(const std::string& procRoot) {
    const auto text = pseudo::read(procRoot + "/stat", 1u << 20);
    if (!text) {
        return std::nullopt;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.starts_with("btime ")) {
            const auto seconds = pseudo::parseUnsigned(line.substr(6));
            if (!seconds || *seconds == 0 || *seconds > (uint64_t{1} << 40)) {
                return std::nullopt;
            }
            return Date::fromUnix(static_cast<double>(*seconds));
        }
    }
    return std::nullopt;
}

double bootClockSeconds() {
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace diskcore
