// SPDX-License-Identifier: MIT
#include "agentbridge/oauth/AgentOAuth.h"

#include <cmath>

#include "OAuthSupport.h"
#include "agentbridge/http/AgentHTTPServer.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"

namespace agentbridge {

namespace oauth {

// Runs the loopback OAuth flow by which an MCP client gets a bearer token. handle() validates the
// headers and target, drops authorizations that are too old, then routes by method and path. A
// client registers its redirect URIs, opens /authorize, waits on a page that polls
// /authorization-result, trades the code at /token and then calls /mcp. Clients live in
// m_registrations, pairings under way in m_authorizations and redeemed tokens, as hashes, in
// m_activeTokenHashes. No lock guards these in the methods here, so calls on one object must not
// overlap.
bool hasContentType(const std::string* value, std::string_view type) {
    if (!value) {
        return false;
    }
    std::string lower = *value;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            // Adding 32 maps an ASCII capital to its small letter ('A' is 65, 'a' is 97). Other
            // bytes stay as they are, whatever the locale.
            c = static_cast<char>(c + 32);
        }
    }
    size_t start = lower.find_first_not_of(';');
    if (start == std::string::npos) {
        return false;
    }
    // Parameters after the first semicolon are ignored: "application/json;charset=utf-8" compares
    // as "application/json".
    size_t end = lower.find(';', start);
    return std::string_view(lower).substr(start, end == std::string::npos ? end : end - start) ==
           type;
}

// The Admin role's set serves as the full list of permission names, here and in
// isPermissionName(), so a permission that Admin lacks would be neither advertised nor accepted as
// a scope.
AgentJSON sortedPermissionNames() {
    // Kept in a local so that begin() and end() belong to the same set.
    PermissionSet names = permissions(AgentRole::Admin);
    return AgentJSON::Array(names.begin(), names.end());
}

bool isPermissionName(std::string_view name) {
    return permissions(AgentRole::Admin).count(name) != 0;
}

// Accepts the characters a URI may carry without escaping. Empty text passes, so callers check the
// length themselves.
bool isUnreservedText(std::string_view text) {
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '.' || c == '_' || c == '~';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace oauth

AgentOAuth::AgentOAuth(uint16_t port, const std::vector<Registration>& registrations,
                       Callbacks callbacks)
    : AgentOAuth(port, registrations, std::move(callbacks), Environment()) {}

AgentOAuth::AgentOAuth(uint16_t port, const std::vector<Registration>& registrations,
                       Callbacks callbacks, Environment environment)
    : m_port(port), m_callbacks(std::move(callbacks)), m_environment(std::move(environment)) {
    // Only a missing token source is filled in, so a caller can supply a predictable one.
    if (!m_environment.randomToken) {
        m_environment.randomToken = [] { return AgentSecurity::randomToken(); };
    }
    for (size_t i = 0; i < registrations.size() && i < kMaxRegistrations; ++i) {
        // emplace keeps the first entry when a client id occurs twice. Duplicates still count
        // towards the limit, because the loop counts inputs rather than stored entries.
        m_registrations.emplace(registrations[i].clientID, registrations[i]);
    }
}

std::string AgentOAuth::issuer() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

// This exact text is the resource identifier: authorize() compares against it when the parameter
// is given, and token() requires it.
std::string AgentOAuth::resource() const {
    return issuer() + "/mcp";
}

// Each path replies once, either here or through mcp(), which takes over the reply because its
// answer may come later.
void AgentOAuth::handle(const AgentHTTPRequest& request, Reply reply) {
    try {
        AgentHTTPServer::validateHeaders(request.headers, m_port);
    } catch (const diskcore::EngineError&) {
        reply(AgentHTTPResponse::failure("invalid_request", 400));
        return;
    }
    // The target is only a path and query, so the issuer is put in front to make an absolute URL
    // that can be parsed.
    auto url = Url::parse(issuer() + request.target);
    if (!url) {
        reply(AgentHTTPResponse::failure("invalid_request", 400));
        return;
    }

    auto now = m_environment.monotonicNow();
    // Swept before routing, so the handlers below never see an authorization past its lifetime.
    // One whose age equals the lifetime exactly is already dropped.
    std::erase_if(m_authorizations, [&](const auto& entry) {
        return now - entry.second.createdAt >= kAuthorizationLifetime;
    });

    const std::string& method = request.method;
    // A path that cannot be decoded becomes empty, matches no route and ends as a 404.
    std::string path = url->decodedPath().value_or("");
    if (method == "GET" && path == "/.well-known/oauth-authorization-server") {
        reply(authorizationServerMetadata());
    } else if (method == "GET" && (path == "/.well-known/oauth-protected-resource/mcp" ||
                                   path == "/.well-known/oauth-protected-resource")) {
        reply(protectedResourceMetadata());
    } else if (method == "POST" && path == "/register") {
        reply(registerClient(request));
    } else if (method == "GET" && path == "/authorize") {
        reply(authorize(*url));
    } else if (method == "GET" && path == "/authorization-result") {
        reply(authorizationResult(*url));
    } else if (method == "POST" && path == "/token") {
        reply(token(request));
    } else if (method == "POST" && path == "/mcp") {
        mcp(request, std::move(reply));
    } else if (path == "/mcp") {
        reply(AgentHTTPResponse::failure("method_not_allowed", 405));
    } else {
        reply(AgentHTTPResponse::failure("not_found", 404));
    }
}

AgentHTTPResponse AgentOAuth::authorizationServerMetadata() const {
    std::string base = issuer();
    return AgentHTTPResponse::json(
        AgentJSON::Object{
            {"issuer", AgentJSON(base)},
            {"authorization_endpoint", AgentJSON(base + "/authorize")},
            {"token_endpoint", AgentJSON(base + "/token")},
            {"registration_endpoint", AgentJSON(base + "/register")},
            {"response_types_supported", AgentJSON::Array{"code"}},
            {"grant_types_supported", AgentJSON::Array{"authorization_code"}},
            {"token_endpoint_auth_methods_supported", AgentJSON::Array{"none"}},
            {"code_challenge_methods_supported", AgentJSON::Array{"S256"}},
            {"scopes_supported", oauth::sortedPermissionNames()},
        },
        200);
}

AgentHTTPResponse AgentOAuth::protectedResourceMetadata() const {
    return AgentHTTPResponse::json(
        AgentJSON::Object{
            {"resource", AgentJSON(resource())},
            {"authorization_servers", AgentJSON::Array{AgentJSON(issuer())}},
            {"scopes_supported", oauth::sortedPermissionNames()},
            {"bearer_methods_supported", AgentJSON::Array{"header"}},
        },
        200);
}

// Checks the whole request before changing anything, so a refused registration leaves no trace.
// The new client is held in memory only; saveRegistration is not called until
// authorizationResult() first issues a code for it.
AgentHTTPResponse AgentOAuth::registerClient(const AgentHTTPRequest& request) {
    const auto refused = AgentHTTPResponse::failure("invalid_client_metadata", 400);
    if (!oauth::hasContentType(request.header("content-type"), "application/json") ||
        request.body.size() > 16384) {
        return refused;
    }
    AgentJSON body;
    try {
        body = AgentJSON::decode(request.body);
    } catch (const diskcore::EngineError&) {
        return refused;
    }
    if (!body.object() || body.object()->empty()) {
        return refused;
    }
    const AgentJSON::Array* uris = body["redirect_uris"].array();
    if (!uris || uris->empty() || uris->size() > 8) {
        return refused;
    }
    std::vector<std::string> redirectURIs;
    // One unacceptable URI refuses the whole registration instead of being dropped from the list.
    for (const AgentJSON& uri : *uris) {
        if (!uri.string() || !validRedirect(*uri.string())) {
            return refused;
        }
        redirectURIs.push_back(*uri.string());
    }
    if (const std::string* method = body["token_endpoint_auth_method"].string();
        method && *method != "none") {
        return refused;
    }
    // When a grant list is given it must be exactly this one entry; a list that also names
    // refresh_token is refused.
    if (const AgentJSON::Array* grants = body["grant_types"].array();
        grants && *grants != AgentJSON::Array{"authorization_code"}) {
        return refused;
    }
    if (m_registrations.size() >= kMaxRegistrations) {
        return refused;
    }
    std::string clientID;
    try {
        clientID = m_environment.randomToken();
    } catch (const std::exception&) {
        return AgentHTTPResponse::failure("server_error", 500);
    }
    const std::string* name = body["client_name"].string();
    Registration registration{clientID,
                              AgentText::firstCharacters(name ? *name : "HTTP MCP client", 100),
                              redirectURIs, m_environment.wallNow()};
    m_registrations[clientID] = registration;

    // The reply states what was stored, not what was sent: the name may have been cut to 100
    // characters, and the issue time is rounded down to whole seconds, so 1700000000.9 becomes
    // 1700000000.
    return AgentHTTPResponse::json(
        AgentJSON::Object{
            {"client_id", AgentJSON(clientID)},
            {"client_id_issued_at", AgentJSON(std::floor(registration.registeredAt.unixSeconds()))},
            {"client_name", AgentJSON(registration.clientName)},
            {"redirect_uris", AgentJSON::Array(redirectURIs.begin(), redirectURIs.end())},
            {"grant_types", AgentJSON::Array{"authorization_code"}},
            {"response_types", AgentJSON::Array{"code"}},
            {"token_endpoint_auth_method", AgentJSON("none")},
        },
        201);
}

void AgentOAuth::forgetRegistrations(const std::set<std::string>& clientIDs) {
    std::erase_if(m_registrations,
                  [&](const auto& entry) { return clientIDs.count(entry.first) != 0; });
    // Authorizations carry their own copy of the registration, so they have to be removed
    // separately or a forgotten client could still finish pairing.
    std::erase_if(m_authorizations, [&](const auto& entry) {
        return clientIDs.count(entry.second.registration.clientID) != 0;
    });
}

// Clearing the hashes also ends access for tokens already handed out, since mcp() demands that a
// token's hash be present even when its status is "approved".
void AgentOAuth::resetPending() {
    m_authorizations.clear();
    m_activeTokenHashes.clear();
}

bool AgentOAuth::validRedirect(std::string_view uri) {
    if (AgentText::characterCount(uri) > 4096) {
        return false;
    }
    for (char c : uri) {
        auto byte = static_cast<unsigned char>(c);
        // Refuses control characters, space and DEL. The cast matters: where char is signed, bytes
        // from 0x80 up would be negative and fail the first comparison.
        if (byte < 0x21 || byte == 0x7F) {
            return false;
        }
    }
    auto url = Url::parse(uri);
    if (!url || url->scheme() != "http" || !url->hasAuthority() || url->user() || url->password() ||
        url->fragment()) {
        return false;
    }
    const std::string& host = url->host();
    // Only loopback hosts are accepted, with the IPv6 address allowed in bracketed or bare form.
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]" && host != "::1") {
        return false;
    }
    auto port = url->port();
    return port && *port >= 1 && *port <= 65535;
}

// Derives the PKCE challenge from a verifier: the hex digest is turned back into raw bytes, then
// written as base64url without padding. A 32-byte digest has 256 bits, giving 42 full groups of
// six and one partial, so 43 characters, the length authorize() insists on.
std::string AgentOAuth::challenge(std::string_view verifier) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string hex = AgentSecurity::hash(verifier);
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    // Bits collect at the low end of the buffer and leave six at a time from the top. A single
    // byte 0xFF emits index 63, '_', and leaves two bits.
    for (char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 63];
        }
    }
    // Left-over bits are padded with zeros on the right. The two set bits left from 0xFF become
    // 110000, index 48, which is 'w', so that byte encodes as "_w".
    if (bits > 0) {
        out += kAlphabet[(buffer << (6 - bits)) & 63];
    }
    return out;
}

}  // namespace agentbridge
