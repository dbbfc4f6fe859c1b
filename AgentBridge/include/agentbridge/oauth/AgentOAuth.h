// SPDX-License-Identifier: MIT
// The OAuth 2 authorization server in front of the loopback MCP endpoint:
// discovery, dynamic registration of public clients, authorization with
// PKCE (S256) decided by the owner, token exchange and the bearer check of
// "/mcp".
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/http/AgentHTTPRequest.h"
#include "agentbridge/http/AgentHTTPResponse.h"
#include "agentbridge/http/Parameters.h"
#include "agentbridge/json/AgentJSON.h"
#include "agentbridge/oauth/AgentOAuthRegistration.h"
#include "diskcore/foundation/Date.h"

namespace agentbridge {

// Confined to one thread that its owner chooses (the GUI thread in the
// application, one executor thread in the host and in tests): construction,
// `handle`, `forgetRegistrations` and `resetPending` run there, every
// callback is called there, and `rpc` must call its completion there too.
// It never decides who may connect: the owner's decisions arrive through the
// callbacks. Everything it holds lives in memory; registrations reach the
// policy file only through `saveRegistration`.
class AgentOAuth {
public:
    using Registration = AgentOAuthRegistration;
    using Reply = std::function<void(AgentHTTPResponse)>;

    struct Callbacks {
        // An accepted authorization request: client name, token digest,
        // requested permissions, redirect URI, client ID.
        std::function<void(const std::string&, const std::string&, const PermissionSet&,
                           const std::string&, const std::string&)>
            onPair;
        // The owner's decision for a token digest: "approved", "denied",
        // "revoked", or any other text for "still waiting".
        std::function<std::string(const std::string&)> status;
        // The permissions the owner granted to a token digest's session.
        std::function<PermissionSet(const std::string&)> permissions;
        // A registration seen approved for the first time.
        std::function<void(const Registration&)> saveRegistration;
        // One JSON-RPC message with the bearer token (not its digest); the
        // completion gets the reply: null for none (a notification), or an
        // object with "state": "unauthorized" when the token's session is
        // gone. It may complete later, on the owner's thread.
        std::function<void(const std::string&, const AgentJSON&, std::function<void(AgentJSON)>)>
            rpc;
    };

    // Time and randomness, replaceable in tests.
    struct Environment {
        // Ages of authorizations (600 s) and codes (120 s).
        std::function<std::chrono::steady_clock::time_point()> monotonicNow = [] {
            return std::chrono::steady_clock::now();
        };
        // registeredAt and client_id_issued_at.
        std::function<diskcore::Date()> wallNow = [] { return diskcore::Date::now(); };
        // 43-character tokens; a throw is the generator's failure.
        std::function<std::string()> randomToken;
    };

    static constexpr size_t kMaxRegistrations = 100;
    static constexpr size_t kMaxAuthorizations = 20;
    static constexpr std::chrono::seconds kAuthorizationLifetime{600};
    static constexpr std::chrono::seconds kCodeLifetime{120};

    // Takes the first 100 of `registrations` (for a repeated client ID the
    // earlier one wins).
    AgentOAuth(uint16_t port, const std::vector<Registration>& registrations, Callbacks callbacks);
    AgentOAuth(uint16_t port, const std::vector<Registration>& registrations, Callbacks callbacks,
               Environment environment);

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string issuer() const;
    // issuer() + "/mcp"
    std::string resource() const;

    // Answers one request through `reply`, exactly once: at once for every
    // route but "/mcp", whose answer waits for `rpc`. Never fails: every
    // outcome is a response.
    void handle(const AgentHTTPRequest& request, Reply reply);

    // Removes those registrations and every authorization of those clients.
    // Issued tokens stay known; `status` decides whether they still work.
    void forgetRegistrations(const std::set<std::string>& clientIDs);
    // Forgets every authorization and every issued token.
    void resetPending();

    size_t registrationCount() const { return m_registrations.size(); }
    size_t authorizationCount() const { return m_authorizations.size(); }

    // True when `uri` is a loopback redirect URI this server accepts: at most
    // 4,096 characters, nothing below U+0021 nor U+007F, a valid URL with the
    // scheme "http", no user, password or fragment, host 127.0.0.1,
    // localhost, [::1] or ::1, and an explicit port from 1 to 65535.
    static bool validRedirect(std::string_view uri);
    // The S256 code challenge of `verifier`: base64url(SHA-256), unpadded.
    static std::string challenge(std::string_view verifier);

private:
    struct Authorization {
        std::string id;
        Registration registration;
        std::string redirect;
        std::optional<std::string> state;
        std::string challenge;
        PermissionSet permissions;
        std::string token;
        std::chrono::steady_clock::time_point createdAt;
        std::optional<std::string> code;
        std::optional<std::chrono::steady_clock::time_point> codeIssuedAt;
    };

    AgentHTTPResponse authorizationServerMetadata() const;
    AgentHTTPResponse protectedResourceMetadata() const;
    AgentHTTPResponse registerClient(const AgentHTTPRequest& request);
    AgentHTTPResponse authorize(const Url& url);
    AgentHTTPResponse authorizationResult(const Url& url);
    AgentHTTPResponse token(const AgentHTTPRequest& request);
    void mcp(const AgentHTTPRequest& request, Reply reply);
    std::optional<std::string> redirect(const Authorization& authorization,
                                        const ParameterMap& result) const;
    AgentHTTPResponse unauthorized() const;
    std::string waitingPage(const std::string& id, const std::string& nonce) const;

    const uint16_t m_port;
    std::map<std::string, Registration> m_registrations;
    std::map<std::string, Authorization> m_authorizations;
    std::set<std::string> m_activeTokenHashes;
    Callbacks m_callbacks;
    Environment m_environment;
};

}  // namespace agentbridge
