// SPDX-License-Identifier: MIT
// The journal file of one move: one compact JSON object, the record.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "diskcore/easymove/EasyMoveRecord.h"

namespace diskcore::EasyMoveJournal {

// Writes `record` as JSON through `sink` in chunks of about 64 KiB, so a
// manifest of half a million entries never sits in memory as text. Paths
// are written as file URLs, digests in Base64. Pure; any thread.
void encode(const EasyMoveRecord& record, const std::function<void(std::string_view)>& sink);
// The whole text at once (tests, small records).
std::string encoded(const EasyMoveRecord& record);

// Reads one record. Throws EngineError: JSON syntax, a missing required key
// or a wrong type as the JSON reader reports it (domain "JSONDecoder");
// a phase outside the list, an integer out of range or with a fraction, or a
// UUID, URL or Base64 text that does not parse with domain "EasyMoveRecord",
// code 1. Missing or null optionals are absent; unknown keys are ignored.
// With `withManifest` false the plan's manifest is checked and dropped as it
// is read (the history list keeps no manifests). Pure; any thread.
EasyMoveRecord decode(std::string_view text, bool withManifest = true);

// "file://" + the percent-encoded absolute path, and back (nothing for a
// text that is not such a URL).
std::string fileURL(std::string_view path);
std::optional<std::string> pathOfFileURL(std::string_view url);

}  // namespace diskcore::EasyMoveJournal
