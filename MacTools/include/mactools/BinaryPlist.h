// SPDX-License-Identifier: MIT
// Binary property lists ("bplist00"), the form a Dock tile is kept in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mactools/PlistValue.h"

namespace mactools::BinaryPlist {

// The object as bplist00 bytes; nothing when it holds what the format cannot
// carry (an integer beyond 64 bits that is not an unsigned one, a date that
// is not ISO 8601). Pure; any thread.
std::optional<std::string> encode(const PlistObject& object);

// Reads bplist00 bytes. Truncated or inconsistent tables, references out of
// range, cycles, nesting deeper than 256 levels, non-string dictionary keys
// and unknown markers give nothing. Never throws but std::bad_alloc.
std::optional<PlistObject> decode(std::string_view bytes);

}  // namespace mactools::BinaryPlist
