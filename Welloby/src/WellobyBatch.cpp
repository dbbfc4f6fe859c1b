// SPDX-License-Identifier: MIT
#include "welloby/WellobyBatch.h"

#include <openssl/rand.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"

namespace welloby {
namespace {

using OrderedJson = nlohmann::ordered_json;
namespace dj = diskcore::json;

// Turns batches, events and logs into JSON and back, and makes the request body and the
// identifiers. Writing goes from the batch down to its events, logs and property values through
// the toJson overloads; reading takes the same path through the FromJson functions and stops at
// the first field that does not fit. encodeBatch is the writer's outer step, adding a check and
// the text settings that toJson alone does not have. Nothing here keeps state between calls.
void putOptional(OrderedJson& object, const char* key, const std::optional<std::string>& value) {
    if (value) {
        object[key] = *value;
    }
}

std::optional<std::string> readOptionalString(const nlohmann::json& object, const char* key) {
    // find returns end() for a missing key and also when the value searched is not an object, so
    // both read as absent here.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        dj::fail(key, "is not a string");
    }
    return it->get<std::string>();
}

std::string requireString(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = dj::require(object, key);
    if (!value.is_string()) {
        dj::fail(key, "is not a string");
    }
    return value.get<std::string>();
}

const nlohmann::json& requireArray(const nlohmann::json& object, const char* key) {
    const nlohmann::json& value = dj::require(object, key);
    if (!value.is_array()) {
        dj::fail(key, "is not an array");
    }
    return value;
}

}  // namespace

OrderedJson toJson(const WellobyEvent& event) {
    // ordered_json keeps keys in the order they are inserted, so the order of these lines is the
    // order in the body.
    OrderedJson object = OrderedJson::object();
    object["event_id"] = event.event_id;
    object["timestamp"] = event.timestamp;
    object["name"] = event.name;
    putOptional(object, "screen", event.screen);
    return object;
}

OrderedJson toJson(const WellobyLog& log) {
    OrderedJson object = OrderedJson::object();
    object["log_id"] = log.log_id;
    object["timestamp"] = log.timestamp;
    object["event"] = log.event;
    object["level"] = std::string(rawValue(log.level));
    // Starts as an empty object, not as the default null, so a log without properties is written
    // as {} and passes the is_object test in logFromJson.
    OrderedJson props = OrderedJson::object();
    for (const auto& [key, value] : log.props) {
        props[key] = value.toJson();
    }
    object["props"] = std::move(props);
    putOptional(object, "title", log.title);
    putOptional(object, "description", log.description);
    putOptional(object, "icon", log.icon);
    return object;
}

OrderedJson toJson(const WellobyBatch& batch) {
    OrderedJson object = OrderedJson::object();
    object["schema_version"] = batch.schema_version;
    object["public_key"] = batch.public_key;
    object["batch_id"] = batch.batch_id;
    object["session_id"] = batch.session_id;
    object["active"] = batch.active;
    // array() makes an empty list come out as []; a default value would be null, which
    // requireArray refuses.
    OrderedJson events = OrderedJson::array();
    for (const WellobyEvent& event : batch.events) {
        events.push_back(toJson(event));
    }
    object["events"] = std::move(events);
    OrderedJson logs = OrderedJson::array();
    for (const WellobyLog& log : batch.logs) {
        logs.push_back(toJson(log));
    }
    object["logs"] = std::move(logs);
    return object;
}

WellobyEvent eventFromJson(const nlohmann::json& object) {
    WellobyEvent event;
    event.event_id = requireString(object, "event_id");
    event.timestamp = dj::requireInt64(object, "timestamp");
    event.name = requireString(object, "name");
    event.screen = readOptionalString(object, "screen");
    return event;
}

WellobyLog logFromJson(const nlohmann::json& object) {
    WellobyLog log;
    log.log_id = requireString(object, "log_id");
    log.timestamp = dj::requireInt64(object, "timestamp");
    log.event = requireString(object, "event");
    // The match is exact: "info" gives a level, "INFO" gives none and is refused here.
    const auto level = logLevelFromRawValue(requireString(object, "level"));
    if (!level) {
        dj::fail("level", "is not a log level");
    }
    log.level = *level;
    const nlohmann::json& props = dj::require(object, "props");
    if (!props.is_object()) {
        dj::fail("props", "is not an object");
    }
    for (const auto& [key, value] : props.items()) {
        log.props[key] = WellobyScalar::fromJson(value);
    }
    log.title = readOptionalString(object, "title");
    log.description = readOptionalString(object, "description");
    log.icon = readOptionalString(object, "icon");
    return log;
}

WellobyBatch batchFromJson(const nlohmann::json& object) {
    WellobyBatch batch;
    batch.schema_version = dj::requireInt64(object, "schema_version");
    batch.public_key = requireString(object, "public_key");
    batch.batch_id = requireString(object, "batch_id");
    batch.session_id = requireString(object, "session_id");
    const nlohmann::json& active = dj::require(object, "active");
    if (!active.is_boolean()) {
        dj::fail("active", "is not a Boolean");
    }
    batch.active = active.get<bool>();
    for (const nlohmann::json& event : requireArray(object, "events")) {
        batch.events.push_back(eventFromJson(event));
    }
    for (const nlohmann::json& log : requireArray(object, "logs")) {
        batch.logs.push_back(logFromJson(log));
    }
    return batch;
}

std::string encodeBatch(const WellobyBatch& batch) {
    // Checked before dump, which writes an infinite or NaN number as null without an error and
    // would so turn a number property into a null one.
    for (const WellobyLog& log : batch.logs) {
        for (const auto& [key, value] : log.props) {
            if (const double* number = value.numberValue(); number && !std::isfinite(*number)) {
                throw diskcore::EngineError(
                    "WellobyBatch", 1, "The log property \"" + key + "\" is not a finite number.");
            }
        }
    }
    // Indent -1 puts everything on one line, and false leaves non-ASCII text as UTF-8 rather than
    // as escapes. The replace handler matters because the default one throws on invalid UTF-8.
    return toJson(batch).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string randomUuidText() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The generator is unavailable: fall back to the standard library's
        // random device rather than send a fixed identifier.
        std::random_device device;
        for (unsigned char& byte : bytes) {
            byte = static_cast<unsigned char>(device());
        }
    }
    // Sets the high half of byte 6 to 4, the version digit: 0xAB becomes 0x0B and then 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to binary 10, the variant, so the digit there is 8, 9, a or
    // b: 0xFF becomes 0xBF.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    // Room for 32 hexadecimal digits, 4 hyphens and the terminating zero, which the returned
    // string leaves out.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text, 36);
}

}  // namespace welloby
