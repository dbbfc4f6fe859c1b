// SPDX-License-Identifier: MIT
#include "model/findFiles/FilenameSearchReply.h"

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"

namespace zizarer {

namespace {

using diskcore::json::Json;

// Turns one line of JSON into a typed reply, or throws. decode() parses the text, requires an
// object with a Boolean "ok", then reads the optional keys, for which null counts the same as a
// missing key. Ids and scores go through integer(), and every refusal is built by decodingError(),
// so callers meet one kind of error.
diskcore::EngineError decodingError(const std::string& detail) {
    return diskcore::EngineError("JSONDecoder", 1,
                                 "The filename search reply could not be read: " + detail + ".");
}

int64_t integer(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        throw decodingError(std::string("\"") + key + "\" is missing or not an integer");
    }
    // A value such as 9223372036854775808 is held as unsigned and would turn negative in int64_t,
    // so it is refused before the conversion. A number written 3.0 is a float and already failed
    // above.
    if (found->is_number_unsigned() && found->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        throw decodingError(std::string("\"") + key + "\" is out of range");
    }
    return found->get<int64_t>();
}

}  // namespace

FilenameSearchReply FilenameSearchReply::decode(std::string_view line) {
    Json value;
    try {
        value = Json::parse(line.begin(), line.end());
    } catch (const std::exception& error) {
        throw decodingError(error.what());
    }
    if (!value.is_object()) {
        throw decodingError("not an object");
    }
    FilenameSearchReply reply;
    auto ok = value.find("ok");
    if (ok == value.end() || !ok->is_boolean()) {
        throw decodingError("\"ok\" is missing or not a Boolean");
    }
    reply.ok = ok->get<bool>();
    if (auto error = value.find("error"); error != value.end() && !error->is_null()) {
        if (!error->is_string()) {
            throw decodingError("\"error\" is not a string");
        }
        reply.error = error->get<std::string>();
    }
    if (auto hits = value.find("hits"); hits != value.end() && !hits->is_null()) {
        if (!hits->is_array()) {
            throw decodingError("\"hits\" is not an array");
        }
        // One bad hit throws away the whole reply rather than shortening the list. An empty array
        // still sets `hits`, unlike a missing key.
        std::vector<FilenameSearchHit> list;
        list.reserve(hits->size());
        for (const auto& hit : *hits) {
            if (!hit.is_object()) {
                throw decodingError("a hit is not an object");
            }
            list.push_back({integer(hit, "id"), integer(hit, "score")});
        }
        reply.hits = std::move(list);
    }
    if (auto took = value.find("took_us"); took != value.end() && !took->is_null()) {
        // Accepts a non-negative integer whether it is stored as signed or unsigned: 0 passes, -1
        // and 1.5 do not.
        if (!took->is_number_unsigned() && !(took->is_number_integer() && took->get<int64_t>() >= 0)) {
            throw decodingError("\"took_us\" is not an unsigned integer");
        }
        reply.tookMicroseconds = took->get<uint64_t>();
    }
    return reply;
}

}  // namespace zizarer
