// SPDX-License-Identifier: MIT
// The level of a structured log.
#pragma once

#include <optional>
#include <string_view>

namespace welloby {

enum class WellobyLogLevel { debug, info, warn, error };

// "debug", "info", "warn" or "error": the level's JSON form.
std::string_view rawValue(WellobyLogLevel level);
// The level whose raw value is exactly `raw` (letter case counts); none for
// any other text.
std::optional<WellobyLogLevel> logLevelFromRawValue(std::string_view raw);

}  // namespace welloby
