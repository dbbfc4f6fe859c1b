// SPDX-License-Identifier: MIT
#include "mactools/Journal.h"

#include <ctime>

#include "diskcore/foundation/Base64.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Utf8.h"

namespace mactools {

namespace {

using nlohmann::json;
namespace dj = diskcore::json;

// Turns the undo journal into JSON text and back. Journal::encoded builds a tree, with
// encodePrevious giving each recorded value, and pretty writes it; decoded parses the text, checks
// every entry and throws at the first bad one, so no half-read journal is returned. The key
// builders at the end must give the same key when a change is recorded and when it is undone.
// These names are indexed by the value of Previous::Kind, in both directions, so their order must
// match the enum.
constexpr const char* kPreviousNames[] = {"pref", "service", "dock", "hidden", "background"};

// Throws in the decoder's error domain. Being noreturn, it lets callers use a value right after
// the check that guards it.
[[noreturn]] void invalid(std::string message) {
    throw diskcore::EngineError(std::string(dj::kDecoderDomain), 1, std::move(message));
}

// Pretty form: two-space indentation, " : " between key and value, keys in
// byte order (nlohmann's objects are sorted), "/" escaped.
void pretty(std::string& out, const json& value, int indent) {
    switch (value.type()) {
        case json::value_t::object: {
            if (value.empty()) {
                // Without this case an empty object would be spread over two lines by the code
                // below.
                out += "{}";
                return;
            }
            out += "{\n";
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                // The comma goes before each member but the first, so none trails the last one.
                if (!first) out += ",\n";
                first = false;
                out.append(indent + 2, ' ');
                diskcore::JsonWriter::appendString(out, it.key(), true);
                out += " : ";
                pretty(out, it.value(), indent + 2);
            }
            // The closing brace returns to the caller's indent. At indent 0 the members start at
            // column 2, a nested object's members at 4, and its brace at 2 again.
            out += "\n";
            out.append(indent, ' ');
            out += "}";
            return;
        }
        case json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ",\n";
                first = false;
                out.append(indent + 2, ' ');
                pretty(out, element, indent + 2);
            }
            out += "\n";
            out.append(indent, ' ');
            out += "]";
            return;
        }
        case json::value_t::string:
            diskcore::JsonWriter::appendString(out, value.get_ref<const std::string&>(), true);
            return;
        case json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case json::value_t::number_integer:
            out += std::to_string(value.get<int64_t>());
            return;
        // Kept apart from the signed case, as a value above the signed 64-bit maximum would come
        // out negative through int64_t.
        case json::value_t::number_unsigned:
            out += std::to_string(value.get<uint64_t>());
            return;
        case json::value_t::number_float:
            diskcore::JsonWriter::appendDouble(out, value.get<double>());
            return;
        default:
            out += "null";
    }
}

// Gives an object with a single key naming the kind, such as {"service": {"disabled": true}}. That
// key is what decodePrevious uses to choose how to read the payload.
json encodePrevious(const Previous& previous) {
    json payload = json::object();
    switch (previous.kind) {
        case Previous::Kind::pref:
            // A preference that had no value gives an empty payload, which decodes back to no
            // value. That differs from having no journal entry at all.
            if (previous.value) payload["_0"] = previous.value->encoded();
            break;
        case Previous::Kind::service:
            payload["disabled"] = previous.flag;
            break;
        case Previous::Kind::background:
            payload["disabled"] = previous.flag;
            // A target that is not UTF-8 would not survive as JSON text.
            if (previous.link && diskcore::utf8::isValid(*previous.link)) {
                payload["link"] = *previous.link;
            } else if (previous.link) {
                payload["linkBytes"] = diskcore::base64::encode(*previous.link);
            }
            if (previous.hidingEntry) payload["hidingEntry"] = *previous.hidingEntry;
            // A desktop entry's text is UTF-8 (one that is not is never read).
            if (previous.replacement) payload["replacement"] = *previous.replacement;
            break;
        case Previous::Kind::hidden:
            payload["_0"] = previous.flag;
            break;
        case Previous::Kind::dock: {
            json tiles = json::array();
            for (const auto& tile : previous.tiles) {
                // The tile is binary data, which JSON text cannot hold as it is, so it is stored
                // as Base64.
                tiles.push_back(json{{"index", tile.index}, {"plist", diskcore::base64::encode(tile.plist)}});
            }
            payload["_0"] = std::move(tiles);
            break;
        }
    }
    json object = json::object();
    object[kPreviousNames[static_cast<int>(previous.kind)]] = std::move(payload);
    return object;
}

Previous decodePrevious(const json& object) {
    int found = -1;
    for (int index = 0; index < 5; ++index) {
        if (object.contains(kPreviousNames[index])) {
            // Exactly one known kind is required. Two would leave it open which value to restore,
            // and none leaves nothing to restore; both are errors, while unknown keys beside the
            // kind are ignored.
            if (found >= 0) invalid(std::string(kInvalidKeyCount));
            found = index;
        }
    }
    if (found < 0) invalid(std::string(kInvalidKeyCount));
    const auto& payload = object.at(kPreviousNames[found]);
    if (!payload.is_object()) dj::fail(kPreviousNames[found], "is not an object");
    // The cast is the reverse of the index used by encodePrevious. The loop's bound of 5 has to
    // grow with the names and the enum.
    switch (static_cast<Previous::Kind>(found)) {
        case Previous::Kind::pref: {
            const json* value = dj::optional(payload, "_0");
            return Previous::pref(value ? std::optional(PlistValue::decoded(*value)) : std::nullopt);
        }
        case Previous::Kind::service:
            return Previous::service(dj::requireBool(payload, "disabled"));
        case Previous::Kind::background: {
            // Journals written before links were recorded have neither key.
            std::optional<std::string> link = dj::optionalString(payload, "link");
            // The byte form is read only when there is no text form, matching the encoder, which
            // writes at most one of them.
            if (auto bytes = dj::optionalString(payload, "linkBytes"); bytes && !link) {
                link = diskcore::base64::decode(*bytes);
                if (!link)
                    invalid("The link's target is not valid Base64.");
            }
            return Previous::background(dj::requireBool(payload, "disabled"), std::move(link),
                                        dj::optionalString(payload, "hidingEntry"),
                                        dj::optionalString(payload, "replacement"));
        }
        case Previous::Kind::hidden:
            return Previous::hidden(dj::requireBool(payload, "_0"));
        case Previous::Kind::dock: {
            std::vector<DockTile> tiles;
            for (const auto& tile : dj::requireArray(payload, "_0")) {
                if (!tile.is_object()) dj::fail("_0", "holds a tile that is not an object");
                auto bytes = diskcore::base64::decode(dj::requireString(tile, "plist"));
                // One bad tile rejects the whole journal instead of silently losing a Dock item
                // from the undo record.
                if (!bytes) invalid("The tile's property list is not valid Base64.");
                tiles.push_back(DockTile{dj::requireInt64(tile, "index"), std::move(*bytes)});
            }
            return Previous::dock(std::move(tiles));
        }
    }
    // Each case above returns. This call covers a value outside the enum, and since it does not
    // return, the function needs no result here.
    invalid(std::string(kInvalidKeyCount));
}

// Reads exactly count digits, so signs, blanks and a text that ends early all fail. ok is only
// ever set to false, so several calls can share one flag that is checked once afterwards.
int64_t digits(std::string_view text, size_t at, size_t count, bool& ok) {
    int64_t n = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            ok = false;
            return 0;
        }
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

}  // namespace

Previous Previous::pref(std::optional<PlistValue> value) {
    Previous p;
    p.kind = Kind::pref;
    p.value = std::move(value);
    return p;
}
namespace {
// Shared by the kinds whose record is built around one flag; the fields not set here keep their
// defaults.
Previous flagged(Previous::Kind kind, bool flag) {
    Previous p;
    p.kind = kind;
    p.flag = flag;
    return p;
}
}  // namespace

Previous Previous::service(bool disabled) { return flagged(Kind::service, disabled); }
Previous Previous::hidden(bool hidden) { return flagged(Kind::hidden, hidden); }
Previous Previous::background(bool disabled, std::optional<std::string> link,
                              std::optional<std::string> hidingEntry, std::optional<std::string> replacement) {
    Previous p = flagged(Kind::background, disabled);
    p.link = std::move(link);
    p.hidingEntry = std::move(hidingEntry);
    p.replacement = std::move(replacement);
    return p;
}
Previous Previous::dock(std::vector<DockTile> tiles) {
    Previous p;
    p.kind = Kind::dock;
    p.tiles = std::move(tiles);
    return p;
}

// Writes UTC with a literal Z and whole seconds, the 20-character form that parseIsoDate accepts.
// 0 gives 1970-01-01T00:00:00Z.
std::string isoDate(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<int64_t> parseIsoDate(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM.
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    bool ok = true;
    int64_t year = digits(text, 0, 4, ok), month = digits(text, 5, 2, ok), day = digits(text, 8, 2, ok);
    int64_t hour = digits(text, 11, 2, ok), minute = digits(text, 14, 2, ok),
            second = digits(text, 17, 2, ok);
    // The flag covers all six numbers read above. The separators sit at fixed places, which the
    // length check has already shown to exist.
    if (!ok || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    // A second of 60 is allowed for leap seconds; timegm carries it over, so 23:59:60 becomes
    // midnight of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    int64_t offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z') return std::nullopt;
    } else {
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':') return std::nullopt;
        int64_t oh = digits(text, 20, 2, ok), om = digits(text, 23, 2, ok);
        // ok is checked again because the offset's digits were read after the first check.
        if (!ok || oh > 23 || om > 59) return std::nullopt;
        // 02:00:00+02:00 gives an offset of 7200 seconds, and taking it away below yields 00:00:00
        // UTC. A minus sign makes the offset negative, so the same step adds it.
        offset = (oh * 3600 + om * 60) * (text[19] == '+' ? 1 : -1);
    }
    struct tm parts{};
    // struct tm counts years from 1900 and months from 0, so 2024-03 is stored as 124 and 2.
    parts.tm_year = static_cast<int>(year - 1900);
    parts.tm_mon = static_cast<int>(month - 1);
    parts.tm_mday = static_cast<int>(day);
    parts.tm_hour = static_cast<int>(hour);
    parts.tm_min = static_cast<int>(minute);
    parts.tm_sec = static_cast<int>(second);
    // timegm reads the fields as UTC; mktime would apply the machine's time zone and shift each
    // date.
    return static_cast<int64_t>(timegm(&parts)) - offset;
}

std::string prefKey(std::string_view domain, std::string_view key, bool currentHost) {
    std::string out = "pref:" + std::string(domain) + ":" + std::string(key);
    // The suffix keeps the value for the current host apart from the one for any host, so a tweak
    // may change both and each gets its own record.
    if (currentHost) out += ":currentHost";
    return out;
}

// Engine cuts this prefix off by its length to get the label back, so a change here must be made
// there as well.
std::string serviceKey(std::string_view label) { return "service:" + std::string(label); }

// The ids are joined in the order given: a and b make "dock:a,b". The same ids in another order
// make another key, under which the earlier record is not found.
std::string dockKey(const std::vector<std::string>& ids) {
    std::string out = "dock:";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i) out += ",";
        out += ids[i];
    }
    return out;
}

std::string Journal::encoded() const {
    json entriesObject = json::object();
    for (const auto& [key, entry] : entries) {
        // The date is stored as text with whole seconds, which is the precision of JournalEntry's
        // number, so a round trip keeps it.
        entriesObject[key] = json{{"tweak", entry.tweak},
                                  {"date", isoDate(entry.date)},
                                  {"previous", encodePrevious(entry.previous)}};
    }
    json top = json::object();
    top["entries"] = std::move(entriesObject);
    std::string out;
    pretty(out, top, 0);
    return out;
}

// Strict on purpose of undoing: a wrong type, date or kind throws instead of skipping the entry,
// so a caller does not go on with a journal that lacks some of its records.
Journal Journal::decoded(std::string_view bytes) {
    json top = dj::parse(bytes);
    if (!top.is_object()) invalid("The journal is not an object.");
    Journal journal;
    for (const auto& [key, entry] : dj::requireObject(top, "entries").items()) {
        if (!entry.is_object()) dj::fail(key, "is not an object");
        auto dateText = dj::requireString(entry, "date");
        auto date = parseIsoDate(dateText);
        if (!date) invalid("Expected date string to be ISO8601-formatted.");
        JournalEntry decoded{dj::requireString(entry, "tweak"), *date,
                             decodePrevious(dj::requireObject(entry, "previous"))};
        journal.entries.emplace(key, std::move(decoded));
    }
    return journal;
}

}  // namespace mactools
