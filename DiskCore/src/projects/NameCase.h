// SPDX-License-Identifier: MIT
// Lower-casing of scanned names for the project rules.
#pragma once

#include <string>
#include <string_view>

namespace diskcore {

// The Unicode default lower-case form of a UTF-8 name; names that are not
// valid UTF-8 get their ASCII letters lowered only.
std::string lowerName(std::string_view name);

}  // namespace diskcore

