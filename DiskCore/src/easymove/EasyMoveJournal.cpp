// SPDX-License-Identifier: MIT
#include "diskcore/easymove/EasyMoveJournal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "diskcore/foundation/Base64.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore::EasyMoveJournal {
namespace {

using json::Json;

// Turns a move record into JSON text and back. encode writes the plan and the record's own fields
// through one JsonWriter into a sink, and decode parses the text and rebuilds the record with
// readPlan and the small typed readers. Both directions spell out the same keys by hand, so a key
// changed in a writer has to change in its reader too. Paths travel as file URLs and digests as
// Base64. Optional values are left out when unset, and a value of the wrong form ends decoding
// with an error instead of a default.
constexpr std::string_view kDomain = "EasyMoveRecord";

// Callers pass the middle of a sentence, without subject or full stop: "has an unknown phase"
// becomes "The move journal has an unknown phase."
[[noreturn]] void bad(const std::string& what) {
    throw EngineError(std::string(kDomain), 1, "The move journal " + what + ".");
}

std::string base64(const EasyMoveDigest& bytes) {
    return diskcore::base64::encode(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Standard Base64 with padding, exactly 32 bytes.
EasyMoveDigest digestOf(std::string_view text) {
    // 32 bytes are ten groups of three plus two bytes: 40 characters, then three characters and
    // one "=", 44 in all. A second "=" would mean 31 bytes. This check must stay ahead of the copy
    // below, which writes into an array of fixed size without a bound of its own.
    if (text.size() != 44 || text[43] != '=' || text[42] == '=') {
        bad("holds a digest that is not 32 bytes of Base64");
    }
    const std::optional<std::string> bytes = diskcore::base64::decode(text);
    if (!bytes) {
        bad("holds a digest that is not Base64");
    }
    EasyMoveDigest out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    // One digest, one spelling: the bits the padding leaves over are zero.
    if (base64(out) != text) {
        bad("holds a digest that is not canonical Base64");
    }
    return out;
}

void writeIdentity(JsonWriter& w, const EasyMoveIdentity& id) {
    w.beginObject()
        .field("device", id.device)
        .field("inode", id.inode)
        .field("mode", static_cast<int64_t>(id.mode))
        .field("size", id.size)
        .field("modifiedSeconds", id.modifiedSeconds)
        .field("modifiedNanoseconds", id.modifiedNanoseconds)
        .field("changedSeconds", id.changedSeconds)
        .field("changedNanoseconds", id.changedNanoseconds)
        .endObject();
}

// An unset identity writes no key at all, not a null; readOptionalIdentity turns the absent key
// back into an unset value.
void writeOptionalIdentity(JsonWriter& w, const char* key, const std::optional<EasyMoveIdentity>& id) {
    if (id) {
        w.key(key);
        writeIdentity(w, *id);
    }
}

void writePlan(JsonWriter& w, const EasyMovePlan& plan) {
    w.beginObject()
        .field("id", plan.id.text())
        .field("source", fileURL(plan.source))
        .field("destination", fileURL(plan.destination))
        .field("bytes", plan.bytes);
    // Three states are kept apart: true, false and not set. Writing false for an unset value would
    // lose the last one.
    if (plan.leavesSourceLink) {
        w.field("leavesSourceLink", *plan.leavesSourceLink);
    }
    w.field("copyRequired", plan.copyRequired);
    w.key("sourceParent");
    writeIdentity(w, plan.sourceParent);
    w.key("destinationParent");
    writeIdentity(w, plan.destinationParent);
    w.key("manifest").beginObject();
    for (const auto& [key, entry] : plan.manifest) {
        w.key(key).beginObject().key("identity");
        writeIdentity(w, entry.identity);
        // Entries without a digest get no "digest" key, and readPlan leaves their digest unset
        // again.
        if (entry.digest) {
            w.field("digest", base64(*entry.digest));
        }
        w.endObject();
    }
    w.endObject();
    w.key("exclusions").beginArray();
    for (const std::string& path : plan.exclusions) {
        w.value(path);
    }
    w.endArray().endObject();
}

// A JSON integer (no fraction, no float form) within [low, high].
int64_t signedInteger(const Json& object, const char* key) {
    const Json& v = json::require(object, key);
    // Large positive numbers are held as unsigned, so they are tested before the conversion:
    // 9223372036854775807 passes, while 9223372036854775808 would turn negative in an int64_t.
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
        bad(std::string("has \"") + key + "\" out of range");
    }
    // A number in float form is refused even when it is whole, such as 5.0, so no value is rounded
    // on the way in.
    if (!v.is_number_integer()) {
        bad(std::string("has \"") + key + "\" that is not an integer");
    }
    return v.get<int64_t>();
}

uint64_t unsignedInteger(const Json& object, const char* key, uint64_t high) {
    const Json& v = json::require(object, key);
    // The sign is tested before the conversion to uint64_t, where -1 would become
    // 18446744073709551615 and pass as a huge device or inode number. The bound `high` is
    // inclusive.
    if (!v.is_number_integer() || (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)) {
        bad(std::string("has \"") + key + "\" that is not an unsigned integer");
    }
    const uint64_t n = v.get<uint64_t>();
    if (n > high) {
        bad(std::string("has \"") + key + "\" out of range");
    }
    return n;
}

EasyMoveIdentity readIdentity(const Json& v) {
    if (!v.is_object()) {
        bad("has an identity that is not an object");
    }
    EasyMoveIdentity id;
    id.device = unsignedInteger(v, "device", std::numeric_limits<uint64_t>::max());
    id.inode = unsignedInteger(v, "inode", std::numeric_limits<uint64_t>::max());
    // The bound makes the narrowing lossless: 65535 is the largest uint16_t, and 65536 would be
    // cut to 0.
    id.mode = static_cast<uint16_t>(unsignedInteger(v, "mode", 65535));
    id.size = signedInteger(v, "size");
    id.modifiedSeconds = signedInteger(v, "modifiedSeconds");
    id.modifiedNanoseconds = signedInteger(v, "modifiedNanoseconds");
    id.changedSeconds = signedInteger(v, "changedSeconds");
    id.changedNanoseconds = signedInteger(v, "changedNanoseconds");
    return id;
}

// Only an absent value gives nullopt; one that is present but malformed throws from readIdentity,
// so damage isn't taken for "not recorded".
std::optional<EasyMoveIdentity> readOptionalIdentity(const Json& object, const char* key) {
    const Json* v = json::optional(object, key);
    return v ? std::optional(readIdentity(*v)) : std::nullopt;
}

std::string readPath(const Json& object, const char* key) {
    auto path = pathOfFileURL(json::requireString(object, key));
    if (!path) {
        bad(std::string("has \"") + key + "\" that is not a file URL");
    }
    return *path;
}

EasyMovePlan readPlan(const Json& v, bool withManifest) {
    EasyMovePlan plan;
    const std::string idText = json::requireString(v, "id");
    auto id = Uuid::parse(idText);
    if (!id) {
        bad("has an id that is not a UUID");
    }
    plan.id = *id;
    plan.source = readPath(v, "source");
    plan.destination = readPath(v, "destination");
    plan.bytes = signedInteger(v, "bytes");
    plan.leavesSourceLink = json::optionalBool(v, "leavesSourceLink");
    plan.copyRequired = json::requireBool(v, "copyRequired");
    plan.sourceParent = readIdentity(json::require(v, "sourceParent"));
    plan.destinationParent = readIdentity(json::require(v, "destinationParent"));
    for (const auto& [key, entryValue] : json::requireObject(v, "manifest").items()) {
        if (!entryValue.is_object()) {
            bad("has a manifest entry that is not an object");
        }
        EasyMoveEntry entry;
        entry.identity = readIdentity(json::require(entryValue, "identity"));
        if (auto digest = json::optionalString(entryValue, "digest")) {
            entry.digest = digestOf(*digest);
        }
        // Each entry is parsed and checked even when it isn't kept, so both ways of reading refuse
        // the same damaged manifest. Without it plan.manifest stays empty, which then says nothing
        // about the tree; such a plan must not be encoded again, or its entries are lost.
        if (withManifest) {
            plan.manifest.emplace(key, entry);
        }
    }
    for (const Json& path : json::requireArray(v, "exclusions")) {
        plan.exclusions.push_back(json::asString(path, "exclusions"));
    }
    return plan;
}

// Gives -1 for anything but a hex digit; pathOfFileURL tests for that before it combines two
// digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Expects an absolute path: pathOfFileURL refuses a URL without "/" right after the scheme, so a
// relative path could be written but not read back.
std::string fileURL(std::string_view path) { return "file://" + paths::percentEncoded(path); }

std::optional<std::string> pathOfFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme || url.size() == scheme.size() || url[scheme.size()] != '/') {
        return std::nullopt;
    }
    std::string out;
    for (size_t i = scheme.size(); i < url.size(); ++i) {
        if (url[i] != '%') {
            out += url[i];
            continue;
        }
        // Both digits must lie within the text, so a URL ending in "%4" is refused instead of read
        // past its end.
        if (i + 2 >= url.size() || hexValue(url[i + 1]) < 0 || hexValue(url[i + 2]) < 0) {
            return std::nullopt;
        }
        // "%20" gives 2 * 16 + 0 = 32, a space. The index then skips the two digits, and the loop
        // itself steps over the "%".
        out += static_cast<char>(hexValue(url[i + 1]) * 16 + hexValue(url[i + 2]));
        i += 2;
    }
    // A decoded "%00" would end the path early in system calls that take C strings, so they would
    // act on another path than the one recorded.
    if (out.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return out;
}

void encode(const EasyMoveRecord& record, const std::function<void(std::string_view)>& sink) {
    JsonWriter w(true, sink);
    w.beginObject().key("plan");
    writePlan(w, record.plan);
    w.key("created").value(record.created.secondsSinceReferenceDate);
    w.field("phase", EasyMoveRecord::phaseName(record.phase));
    if (record.message) {
        w.field("message", *record.message);
    }
    writeOptionalIdentity(w, "destinationIdentity", record.destinationIdentity);
    writeOptionalIdentity(w, "linkIdentity", record.linkIdentity);
    writeOptionalIdentity(w, "restoreIdentity", record.restoreIdentity);
    writeOptionalIdentity(w, "restoreStageIdentity", record.restoreStageIdentity);
    w.endObject();
    // Hands the sink whatever the writer still holds; the record is complete only after this call.
    w.flush();
}

std::string encoded(const EasyMoveRecord& record) {
    std::string text;
    encode(record, [&](std::string_view chunk) { text += chunk; });
    return text;
}

// Throws instead of returning a partial record. Pass withManifest as false only where the tree's
// entries aren't needed.
EasyMoveRecord decode(std::string_view text, bool withManifest) {
    if (text.find('\0') != std::string_view::npos) {
        bad("holds a zero byte");  // the JSON reader would take it for the end
    }
    const Json root = json::parse(text);
    if (!root.is_object()) {
        bad("is not a JSON object");
    }
    EasyMoveRecord record;
    record.plan = readPlan(json::requireObject(root, "plan"), withManifest);
    record.created = json::requireDate(root, "created");
    // An unknown phase name is an error, not a default, because the phase tells how far the move
    // got.
    auto phase = EasyMoveRecord::phaseNamed(json::requireString(root, "phase"));
    if (!phase) {
        bad("has an unknown phase");
    }
    record.phase = *phase;
    record.message = json::optionalString(root, "message");
    record.destinationIdentity = readOptionalIdentity(root, "destinationIdentity");
    record.linkIdentity = readOptionalIdentity(root, "linkIdentity");
    record.restoreIdentity = readOptionalIdentity(root, "restoreIdentity");
    record.restoreStageIdentity = readOptionalIdentity(root, "restoreStageIdentity");
    return record;
}

}  // namespace diskcore::EasyMoveJournal
