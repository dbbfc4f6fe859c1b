// SPDX-License-Identifier: MIT
// The text steps every reader applies before it stores a message: masking
// (unless redaction is off), then clipping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspool/records/Session.h"

namespace larkspool {

// `text` trimmed of White_Space at both ends; when `maxChars` is set and the
// trimmed text holds more scalar values, its first `maxChars` followed by
// "… [truncated]" (the kept prefix is not trimmed again). Pure.
std::string clipText(std::string_view text, std::optional<uint64_t> maxChars);

// Masks `text` when options.redact is set, then clips it; nothing when the
// result is empty. Pure.
std::optional<std::string> prepareText(std::string_view text, const ReadOptions& options);

// A session title as stored: masked when options.redact is set, otherwise
// unchanged (never clipped). Pure.
std::string prepareTitle(std::string_view title, const ReadOptions& options);

}  // namespace larkspool
