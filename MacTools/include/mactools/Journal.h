// SPDX-License-Identifier: MIT
// The undo journal: what each setting was before Mac Controls first changed
// it, and its exact file form (docs/formats/mactools-journal.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mactools/PlistValue.h"

namespace mactools {

// A Dock tile removed by a tweak: its position at removal and the whole tile
// dictionary as a binary property list.
struct DockTile {
    int64_t index = 0;
    std::string plist;
    friend bool operator==(const DockTile&, const DockTile&) = default;
};

// The state before the first change.
struct Previous {
    enum class Kind { pref, service, dock, hidden, background };
    Kind kind = Kind::pref;
    std::optional<PlistValue> value;  // pref: nothing when the key was not set
    bool flag = false;                // service/background: disabled; hidden: hidden
    std::vector<DockTile> tiles;      // dock
    // background: the target text of the symbolic link that switching off
    // replaced by a file of its own, so undo can put the link back.
    std::optional<std::string> link;
    // background: the exact text of the entry that switching a system-wide
    // autostart entry off wrote in the user's folder, so undo removes that
    // entry only while it is still what was written.
    std::optional<std::string> hidingEntry;
    // background: the exact text of the file that switching off wrote in
    // place of that link, so the link comes back only over that file while
    // it is still what was written.
    std::optional<std::string> replacement;

    static Previous pref(std::optional<PlistValue> value);
    static Previous service(bool disabled);
    static Previous dock(std::vector<DockTile> tiles);
    static Previous hidden(bool hidden);
    static Previous background(bool disabled, std::optional<std::string> link = std::nullopt,
                               std::optional<std::string> hidingEntry = std::nullopt,
                               std::optional<std::string> replacement = std::nullopt);

    friend bool operator==(const Previous&, const Previous&) = default;
};

struct JournalEntry {
    std::string tweak;
    int64_t date = 0;  // whole seconds since 1970, UTC
    Previous previous;
    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

struct Journal {
    std::map<std::string, JournalEntry> entries;

    // The file's bytes: pretty-printed, keys sorted, "/" written "\/".
    std::string encoded() const;
    // Throws EngineError of the JSON decoder's domain on any fault of the
    // whole file (see the format).
    static Journal decoded(std::string_view bytes);

    friend bool operator==(const Journal&, const Journal&) = default;
};

// "2025-03-01T09:30:00Z"; and its strict reading (nothing on any other
// form, fractional seconds included).
std::string isoDate(int64_t unixSeconds);
std::optional<int64_t> parseIsoDate(std::string_view text);

// Journal keys.
std::string prefKey(std::string_view domain, std::string_view key, bool currentHost);
std::string serviceKey(std::string_view label);
std::string dockKey(const std::vector<std::string>& ids);
inline constexpr std::string_view kLibraryKey = "library";

}  // namespace mactools
