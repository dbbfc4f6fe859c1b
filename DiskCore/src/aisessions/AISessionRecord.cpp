// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/AISessionRecord.h"

#include "aisessions/TextUnits.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore {

namespace {

// Derives a session's identifier and tests a record against search text. historyIdentifier()
// prefers the trimmed session ID and falls back to the file name without its last extension;
// shortening and matching both build on it. To test many records, trim the text once with
// trimmedSearch() and pass it to matchesTrimmed().
std::string stem(std::string_view path) {
    std::string_view name = paths::lastComponent(path);
    auto dot = name.rfind('.');
    // A leading dot does not start an extension: ".jsonl" stays whole, while "a.b.jsonl" gives
    // "a.b".
    if (dot == std::string_view::npos || dot == 0) {
        return std::string(name);
    }
    return std::string(name.substr(0, dot));
}

}  // namespace

std::string AISessionRecord::historyIdentifier() const {
    if (sessionID) {
        std::string trimmedID = aitext::trimmed(*sessionID);
        if (!trimmedID.empty()) {
            return trimmedID;
        }
    }
    return stem(path);
}

std::string AISessionRecord::shortHistoryIdentifier() const {
    std::string identifier = historyIdentifier();
    // The short form has 12 + 1 + 6 = 19 characters; identifiers of up to 22 are returned whole.
    if (aitext::characterCount(identifier) < 23) {
        return identifier;
    }
    return aitext::characters(identifier, 12, false) + "\u2026" +
           aitext::characters(identifier, 6, true);
}

bool AISessionRecord::matches(std::string_view search) const {
    std::string needle = aitext::trimmed(search);
    // Blank search text matches every record.
    return needle.empty() || matchesTrimmed(needle);
}

std::string AISessionRecord::trimmedSearch(std::string_view search) {
    return aitext::trimmed(search);
}

bool AISessionRecord::matchesTrimmed(std::string_view needle) const {
    return aitext::containsIgnoringCase(rawValue(provider), needle) ||
           aitext::containsIgnoringCase(project ? *project : "Unknown project", needle) ||
           aitext::containsIgnoringCase(historyIdentifier(), needle) ||
           aitext::containsIgnoringCase(paths::lastComponent(path), needle);
}

}  // namespace diskcore
