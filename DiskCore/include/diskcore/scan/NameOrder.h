// SPDX-License-Identifier: MIT
// The order of names in a directory: Unicode scalar values after NFC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diskcore/scan/EntryMetadata.h"

namespace diskcore::nameorder {

// The comparison key of `name`: the name itself when it is ASCII or already
// in NFC, else its NFC form (invalid UTF-8 read with U+FFFD). UTF-8 byte
// order of keys is scalar-value order.
std::string key(std::string_view name);

// True when `a` sorts before `b`.
bool less(std::string_view a, std::string_view b);

// Stable sort of entries by name in that order. Pure-ASCII directories are
// compared byte by byte without building keys.
void sortEntries(std::vector<EntryMetadata>& entries);

// Stable sort of texts in that order.
void sortTexts(std::vector<std::string>& texts);

}  // namespace diskcore::nameorder
