// SPDX-License-Identifier: MIT
// The fixed parts of a conversation export: the packer's command line and the
// cutoff's forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore::ConversationExport {

// The 14 arguments of larkspool, in order: --no-history,
// --include-subagents, --source SOURCE, --claude-dir HOME/.claude,
// --codex-dir HOME/.codex, --modified-before CUTOFF, --receipt RECEIPT,
// --output ARCHIVE.
std::vector<std::string> packerArguments(std::string_view source, const std::string& home,
                                         Date cutoff, const std::string& receipt,
                                         const std::string& archive);

// How many regular files lie below HOME/.claude and HOME/.codex, the
// folders packerArguments() gives larkspool (links not followed, unreadable
// folders left out): as many as its receipt can list at most. Any thread.
size_t packerInputFiles(const std::string& home);

// Whether the packer's output ends with its report that the archive or the
// receipt could not be written for want of space: the last line
// "larkspool: Could not write …" or "larkspool: could not <step> receipt: …"
// ending in "(os error 28)" (ENOSPC) or "(os error 122)" (EDQUOT).
bool reportsNoSpace(std::string_view output);

// Unix seconds in the shortest text that reads back as the same double; a
// whole number keeps ".0" ("1709251200.0").
std::string cutoffText(Date cutoff);

// Local midnight starting the day that holds `date` (localtime_r, mktime).
Date startOfLocalDay(Date date);

// The same local time of day `days` calendar days earlier (the day of the
// month lowered, normalised by mktime).
Date localDaysBefore(Date date, int days);

// "yyyy-MM-dd" of the local day holding `date`.
std::string localDayText(Date date);

}  // namespace diskcore::ConversationExport
