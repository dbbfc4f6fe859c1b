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

namespace diskcore {

// The canonical composition (NFC) of a UTF-8 name, so composed and
// decomposed spellings compare equal; invalid UTF-8 is returned unchanged.
std::string canonicalName(std::string_view name);

}  // namespace diskcore
