// SPDX-License-Identifier: MIT
// libFuzzer target: any bytes that decode as a JSON value or a request
// envelope encode to one line that decodes to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/Error.h"

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        AgentJSON value = AgentJSON::decode(text);
        std::string encoded = value.encoded();  // decoded numbers are finite: never throws
        check(encoded.find('\n') == std::string::npos);
        check(encoded.find('\r') == std::string::npos);
        AgentJSON again = AgentJSON::decode(encoded);
        check(again == value);
        check(again.encoded() == encoded);
    } catch (const diskcore::EngineError&) {
    }
    try {
        AgentBridgeRequest request = AgentBridgeRequest::decode(text);
        std::string encoded = request.encoded();
        check(encoded.find('\n') == std::string::npos);
        check(AgentBridgeRequest::decode(encoded) == request);
    } catch (const diskcore::EngineError&) {
    }
    return 0;
}
