// SPDX-License-Identifier: MIT
// What one POST to the health service carries: a batch of events and logs.
// The JSON keys are the field names, written in declaration order; an absent
// optional is left out, never written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "welloby/WellobyLogLevel.h"
#include "welloby/WellobyScalar.h"

namespace welloby {

struct WellobyEvent {
    std::string event_id;   // lower-case UUID text
    int64_t timestamp = 0;  // milliseconds since 1970 (UTC)
    std::string name;
    std::optional<std::string> screen;
};

struct WellobyLog {
    std::string log_id;
    int64_t timestamp = 0;
    std::string event;
    WellobyLogLevel level = WellobyLogLevel::info;
    WellobyProps props;
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> icon;
};

struct WellobyBatch {
    int64_t schema_version = 1;
    std::string public_key;
    std::string batch_id;
    std::string session_id;
    bool active = false;
    std::vector<WellobyEvent> events;
    std::vector<WellobyLog> logs;
};

nlohmann::ordered_json toJson(const WellobyEvent& event);
nlohmann::ordered_json toJson(const WellobyLog& log);
nlohmann::ordered_json toJson(const WellobyBatch& batch);

// Read back from JSON; a missing required key or a wrong type throws
// EngineError("JSONDecoder", 1, …); a missing or null optional reads as
// absent; unknown keys are ignored.
WellobyEvent eventFromJson(const nlohmann::json& object);
WellobyLog logFromJson(const nlohmann::json& object);
WellobyBatch batchFromJson(const nlohmann::json& object);

// The request body: compact JSON, invalid UTF-8 replaced by U+FFFD. A number
// property that is infinite or NaN throws EngineError("WellobyBatch", 1, …).
std::string encodeBatch(const WellobyBatch& batch);

// A new random (version 4) UUID as 36 lower-case characters. Any thread.
std::string randomUuidText();

}  // namespace welloby
