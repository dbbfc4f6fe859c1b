// SPDX-License-Identifier: MIT
#include "agentbridge/oauth/AgentOAuthRegistration.h"

#include "diskcore/foundation/Error.h"

namespace agentbridge {

// Converts a client registration to a JSON object and back under the same keys, so that what
// json() writes fromJSON() can read.
AgentJSON AgentOAuthRegistration::json() const {
    AgentJSON::Array uris(redirectURIs.begin(), redirectURIs.end());
    return AgentJSON::Object{{"clientID", AgentJSON(clientID)},
                             {"clientName", AgentJSON(clientName)},
                             {"redirectURIs", AgentJSON(std::move(uris))},
                             {"registeredAt", AgentJSON(registeredAt.secondsSinceReferenceDate)}};
}

// Throws an EngineError naming the first key that is missing or of the wrong type, in the order
// tested below; no partly filled registration is returned.
AgentOAuthRegistration AgentOAuthRegistration::fromJSON(const AgentJSON& value) {
    auto fail = [](const char* key) {
        return diskcore::EngineError(
            "JSONDecoder", 1,
            std::string("The registration's \"") + key + "\" is missing or has the wrong type.");
    };
    const std::string* id = value["clientID"].string();
    const std::string* name = value["clientName"].string();
    const AgentJSON::Array* uris = value["redirectURIs"].array();
    std::optional<double> at = value["registeredAt"].number();
    if (!id)
        throw fail("clientID");
    if (!name)
        throw fail("clientName");
    if (!uris)
        throw fail("redirectURIs");
    if (!at)
        throw fail("registeredAt");
    // The number is taken as seconds since the reference date, the unit json() writes. Changing it
    // on one side only would shift every stored date.
    AgentOAuthRegistration registration{*id, *name, {}, diskcore::Date{*at}};
    for (const AgentJSON& uri : *uris) {
        // A single entry that is not a string rejects the whole registration; an empty list is
        // accepted.
        if (!uri.string()) {
            throw fail("redirectURIs");
        }
        registration.redirectURIs.push_back(*uri.string());
    }
    return registration;
}

}  // namespace agentbridge
