// SPDX-License-Identifier: MIT
#include "welloby/WellobyLogLevel.h"

namespace welloby {

// Maps the four log levels to their lower-case names and back, with the reverse lookup comparing
// against rawValue so that the spellings stand in one place.
std::string_view rawValue(WellobyLogLevel level) {
    switch (level) {
        case WellobyLogLevel::debug:
            return "debug";
        case WellobyLogLevel::info:
            return "info";
        case WellobyLogLevel::warn:
            return "warn";
        case WellobyLogLevel::error:
            return "error";
    }
    return "info";
}

std::optional<WellobyLogLevel> logLevelFromRawValue(std::string_view raw) {
    // A new level must join this list too, or its name yields nullopt.
    for (WellobyLogLevel level : {WellobyLogLevel::debug, WellobyLogLevel::info,
                                  WellobyLogLevel::warn, WellobyLogLevel::error}) {
        if (rawValue(level) == raw) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace welloby
