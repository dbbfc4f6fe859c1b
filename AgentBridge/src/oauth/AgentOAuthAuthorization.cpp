// SPDX-License-Identifier: MIT
// The second half of AgentOAuth: the authorization request, the waiting
// page's poll, the token exchange and the bearer-checked MCP endpoint.
#include <algorithm>

#include "OAuthSupport.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/oauth/AgentOAuth.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"
#include "diskcore/foundation/Utf8.h"

namespace agentbridge {
namespace {

// Carries one pairing from the browser request to a working bearer token. authorize() creates the
// token at once but keeps it here, passing only its hash to the app through onPair. The page then
// polls authorizationResult(), which asks the status callback about that hash and, once approved,
// issues a short-lived code. token() checks the code against everything authorize() recorded,
// releases the token and marks its hash active. mcp() accepts a bearer only when its hash is
// active and its status is still "approved".
const std::string* find(const ParameterMap& map, const char* name) {
    auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Refusals are answered directly and never sent to the redirect URI, even after that URI has been
// matched to the client.
AgentHTTPResponse AgentOAuth::authorize(const Url& url) {
    const auto invalid = AgentHTTPResponse::failure("invalid_request", 400);
    auto query = parameters::query(url);
    if (!query) {
        return invalid;
    }
    const std::string* responseType = find(*query, "response_type");
    const std::string* method = find(*query, "code_challenge_method");
    const std::string* resourceParameter = find(*query, "resource");
    const std::string* clientID = find(*query, "client_id");
    const std::string* redirectURI = find(*query, "redirect_uri");
    const std::string* challengeParameter = find(*query, "code_challenge");
    const std::string* state = find(*query, "state");
    const std::string* scope = find(*query, "scope");

    // The resource may be left out here but must match if present; token() is stricter and
    // requires it.
    if (!responseType || *responseType != "code" || !method || *method != "S256" ||
        (resourceParameter && *resourceParameter != resource()) || !clientID) {
        return invalid;
    }
    auto registration = m_registrations.find(*clientID);
    if (registration == m_registrations.end() || !redirectURI) {
        return invalid;
    }
    const auto& uris = registration->second.redirectURIs;
    // The redirect must equal a registered URI character for character, so a different port or
    // path needs its own registration.
    if (std::find(uris.begin(), uris.end(), *redirectURI) == uris.end()) {
        return invalid;
    }
    // Mirrors what challenge() produces: 43 characters, all of them unreserved. Anything else
    // could never match a verifier at the exchange.
    if (!challengeParameter || AgentText::characterCount(*challengeParameter) != 43 ||
        !oauth::isUnreservedText(*challengeParameter)) {
        return invalid;
    }
    if ((state && state->size() > 2048) || m_authorizations.size() >= kMaxAuthorizations) {
        return invalid;
    }

    PermissionSet requested;
    // The default applies only when the parameter is absent.
    std::string_view names = scope ? std::string_view(*scope) : "read scan navigate";
    size_t start = 0;
    // Splits on single spaces and skips empty pieces, so "read  scan" with two spaces gives read
    // and scan. After a trailing space, start equals the length, which still makes a valid, empty
    // substr.
    while (start <= names.size()) {
        size_t space = names.find(' ', start);
        std::string_view name =
            names.substr(start, space == std::string_view::npos ? space : space - start);
        if (!name.empty()) {
            // One unknown name refuses the whole request, so a client is never quietly given less
            // than it asked for.
            if (!oauth::isPermissionName(name)) {
                return AgentHTTPResponse::failure("invalid_scope", 400);
            }
            requested.emplace(name);
        }
        if (space == std::string_view::npos) {
            break;
        }
        start = space + 1;
    }
    if (requested.empty()) {
        return AgentHTTPResponse::failure("invalid_scope", 400);
    }

    Authorization authorization;
    std::string nonce;
    // All three random values are drawn before anything is stored, so a failing source leaves no
    // half-made authorization behind.
    try {
        authorization.id = m_environment.randomToken();
        authorization.token = m_environment.randomToken();
        nonce = m_environment.randomToken();
    } catch (const std::exception&) {
        return AgentHTTPResponse::failure("server_error", 500);
    }
    // A copy, so the pairing keeps the client's details as they were when it began.
    authorization.registration = registration->second;
    authorization.redirect = *redirectURI;
    if (state) {
        authorization.state = *state;
    }
    authorization.challenge = *challengeParameter;
    authorization.permissions = requested;
    authorization.createdAt = m_environment.monotonicNow();
    std::string id = authorization.id;
    std::string digest = AgentSecurity::hash(authorization.token);
    // Stored before onPair runs, so the authorization is already in place if the callback leads
    // back to this object.
    m_authorizations[id] = authorization;

    if (m_callbacks.onPair) {
        m_callbacks.onPair(authorization.registration.clientName, digest, requested,
                           authorization.redirect, authorization.registration.clientID);
    }
    AgentHTTPResponse page;
    page.status = 200;
    page.headers["Content-Type"] = "text/html; charset=utf-8";
    // Everything is blocked by default, then only what the page uses is opened: the script with
    // this nonce, the inline styles and same-origin requests. Without connect-src 'self' the
    // browser would block the poll.
    page.headers["Content-Security-Policy"] =
        "default-src 'none'; script-src 'nonce-" + nonce +
        "'; style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
        "frame-ancestors 'none'; form-action 'none'";
    page.body = waitingPage(id, nonce);
    return page;
}

// Both arguments are inserted unescaped, so they must not contain quotes or markup. The nonce has
// to be the one named in the policy header, or the browser will not run the script.
std::string AgentOAuth::waitingPage(const std::string& id, const std::string& nonce) const {
    // The script polls again a second after each attempt, including one that failed on the network
    // or in parsing. It stops when an answer carries a redirect or an error.
    return "<!doctype html><html><head>"
           "<meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>Continue in Zizarer</title></head>\n"
           "<body style=\"background:#090d0b;color:#e3f8ec;font:17px system-ui;max-width:38rem;"
           "margin:15vh auto;padding:24px\">"
           "<h1>Continue in Zizarer</h1><p>Open AI Agents in Zizarer and review the waiting "
           "request. Only the app can approve access.</p>"
           "<p id=\"status\">Waiting for your decision\u2026</p>\n"
           "<script nonce=\"" +
           nonce +
           "\">async function poll(){try{const r=await fetch('/authorization-result?id=" + id +
           "',{cache:'no-store'});const v=await r.json();if(v.redirect){location.replace(v."
           "redirect);return;}if(v.error){document.getElementById('status').textContent='This "
           "request expired. Reconnect your client to try again.';return;}}catch{}setTimeout("
           "poll,1000);}poll();</script></body></html>";
}

AgentHTTPResponse AgentOAuth::authorizationResult(const Url& url) {
    const auto expired = AgentHTTPResponse::failure("expired_request", 400);
    auto query = parameters::query(url);
    const std::string* id = query ? find(*query, "id") : nullptr;
    // A missing id, an unknown one and one already swept all look the same to the page: expired.
    auto it = id ? m_authorizations.find(*id) : m_authorizations.end();
    if (it == m_authorizations.end()) {
        return expired;
    }
    Authorization& authorization = it->second;
    std::string state =
        m_callbacks.status ? m_callbacks.status(AgentSecurity::hash(authorization.token)) : "";
    if (state == "denied" || state == "revoked") {
        // The target is built before the erase, since it reads from the entry being removed. Later
        // polls for this id are told it expired.
        auto target = redirect(authorization, {{"error", "access_denied"}});
        m_authorizations.erase(it);
        if (!target) {
            return expired;
        }
        return AgentHTTPResponse::json(AgentJSON::Object{{"redirect", AgentJSON(*target)}}, 200);
    }
    if (state == "approved") {
        // The code is made once. Repeated polls get the same code and do not renew codeIssuedAt,
        // so polling cannot stretch its lifetime.
        if (!authorization.code) {
            try {
                authorization.code = m_environment.randomToken();
            } catch (const std::exception&) {
                return AgentHTTPResponse::failure("server_error", 500);
            }
            authorization.codeIssuedAt = m_environment.monotonicNow();
            // The client is passed on for saving here, at its first approved poll, so clients that
            // were never approved are not saved.
            if (m_callbacks.saveRegistration) {
                m_callbacks.saveRegistration(authorization.registration);
            }
        }
        // The entry stays in the map after the redirect is handed out, because token() still has
        // to find it by its code.
        auto target = redirect(authorization, {{"code", *authorization.code}});
        if (!target) {
            // Only a damaged stored URI can fail to parse: the client can
            // never be sent back, so the request ends here.
            m_authorizations.erase(it);
            return expired;
        }
        return AgentHTTPResponse::json(AgentJSON::Object{{"redirect", AgentJSON(*target)}}, 200);
    }
    // Any other status counts as undecided, as does having no status callback; the page goes on
    // polling until the sweep in handle() removes the entry.
    return AgentHTTPResponse::json(AgentJSON::Object{{"state", AgentJSON("pending")}}, 200);
}

std::optional<std::string> AgentOAuth::redirect(const Authorization& authorization,
                                                const ParameterMap& result) const {
    auto url = Url::parse(authorization.redirect);
    if (!url || url->fragment()) {
        return std::nullopt;
    }
    // The client's state goes last and only if it sent one, so an approval adds code and then
    // state to whatever query the URI already had.
    for (const auto& [name, value] : result) {  // a map: ascending names
        url->appendQueryItem(name, value);
    }
    if (authorization.state) {
        url->appendQueryItem("state", *authorization.state);
    }
    return url->text();
}

// Nothing is removed until every check has passed, so a refused exchange leaves the code usable
// for the rest of its lifetime. Each refusal gives the same invalid_grant answer.
AgentHTTPResponse AgentOAuth::token(const AgentHTTPRequest& request) {
    const auto refused = AgentHTTPResponse::failure("invalid_grant", 400);
    if (!oauth::hasContentType(request.header("content-type"),
                               "application/x-www-form-urlencoded") ||
        request.body.size() > 16384 || !diskcore::utf8::isValid(request.body)) {
        return refused;
    }
    auto form = parameters::form(request.body);
    if (!form) {
        return refused;
    }
    const std::string* grantType = find(*form, "grant_type");
    const std::string* resourceParameter = find(*form, "resource");
    const std::string* code = find(*form, "code");
    if (!grantType || *grantType != "authorization_code" || !resourceParameter ||
        *resourceParameter != resource() || !code) {
        return refused;
    }
    // An authorization without a code holds an empty optional, which never equals a string, so
    // pairings not yet approved cannot match.
    auto it = std::find_if(m_authorizations.begin(), m_authorizations.end(),
                           [&](const auto& entry) { return entry.second.code == *code; });
    if (it == m_authorizations.end()) {
        return refused;
    }
    const Authorization& authorization = it->second;
    // Measured from the moment the code was issued, not from the start of the pairing. The
    // handle() sweep applies its own limit, so whichever ends first decides.
    if (!authorization.codeIssuedAt ||
        m_environment.monotonicNow() - *authorization.codeIssuedAt >= kCodeLifetime) {
        return refused;
    }
    const std::string* clientID = find(*form, "client_id");
    const std::string* redirectURI = find(*form, "redirect_uri");
    const std::string* verifier = find(*form, "code_verifier");
    if (!clientID || *clientID != authorization.registration.clientID || !redirectURI ||
        *redirectURI != authorization.redirect || !verifier) {
        return refused;
    }
    // Hashing the verifier must give the challenge stored by authorize(), which shows that the
    // same client began the flow.
    size_t length = AgentText::characterCount(*verifier);
    if (length < 43 || length > 128 || !oauth::isUnreservedText(*verifier) ||
        challenge(*verifier) != authorization.challenge) {
        return refused;
    }
    std::string digest = AgentSecurity::hash(authorization.token);
    // Asked again because the user may have revoked access between the redirect and this exchange.
    if (!m_callbacks.status || m_callbacks.status(digest) != "approved") {
        return refused;
    }
    // Copied first: `authorization` refers into the map entry, and the erase below would leave it
    // dangling. That erase is also what makes a code work only once.
    std::string accessToken = authorization.token;
    PermissionSet requested = authorization.permissions;
    m_authorizations.erase(it);
    m_activeTokenHashes.insert(digest);
    PermissionSet granted =
        m_callbacks.permissions ? m_callbacks.permissions(digest) : PermissionSet{};

    // The scope reported is what was both requested and granted. With navigate, read and scan
    // requested but only read and scan granted, it is "read scan".
    std::string scope;
    for (const std::string& name : requested) {  // ascending
        if (granted.count(name)) {
            scope += scope.empty() ? "" : " ";
            scope += name;
        }
    }
    return AgentHTTPResponse::json(AgentJSON::Object{{"access_token", AgentJSON(accessToken)},
                                                     {"token_type", AgentJSON("Bearer")},
                                                     {"scope", AgentJSON(scope)}},
                                   200);
}

// The challenge header points at the metadata route that handle() serves, from which a client can
// discover where to register and authorize.
AgentHTTPResponse AgentOAuth::unauthorized() const {
    return AgentHTTPResponse::json(
        AgentJSON::Object{{"error", AgentJSON("unauthorized")}}, 401,
        {{"WWW-Authenticate", "Bearer resource_metadata=\"" + issuer() +
                                  "/.well-known/oauth-protected-resource/mcp\""}});
}

// Checks run from media type to token to body, so the body is not decoded until the bearer has
// been accepted.
void AgentOAuth::mcp(const AgentHTTPRequest& request, Reply reply) {
    if (!oauth::hasContentType(request.header("content-type"), "application/json")) {
        reply(AgentHTTPResponse::failure("unsupported_media_type", 415));
        return;
    }
    const std::string* authorization = request.header("authorization");
    // The prefix "Bearer " takes 7 characters, so a limit of 107 leaves at most 100 for the token.
    // It is matched exactly, including case.
    if (!authorization || !authorization->starts_with("Bearer ") || authorization->size() > 107) {
        reply(unauthorized());
        return;
    }
    std::string bearer = authorization->substr(7);
    std::string digest = AgentSecurity::hash(bearer);
    // Both conditions are needed. An approved token that was never redeemed, or was dropped by
    // resetPending(), is not active, and an active one stops working once its status changes.
    if (!m_activeTokenHashes.count(digest) || !m_callbacks.status ||
        m_callbacks.status(digest) != "approved") {
        reply(unauthorized());
        return;
    }
    AgentJSON message;
    try {
        message = AgentJSON::decode(request.body);
    } catch (const diskcore::EngineError&) {
    }
    if (!message.object()) {
        reply(AgentHTTPResponse::json(
            AgentMCP::error(AgentJSON(), -32700, "Invalid JSON-RPC request."), 400));
        return;
    }
    if (!m_callbacks.rpc) {
        reply(unauthorized());
        return;
    }
    // The completion may run after this object is gone: it keeps what it needs.
    AgentHTTPResponse refusal = unauthorized();
    m_callbacks.rpc(bearer, message,
                    [reply = std::move(reply), refusal = std::move(refusal)](AgentJSON answer) {
                        // A null answer, as given to notifications, becomes 202 with no body. An
                        // object whose top-level state is "unauthorized" becomes the 401 prepared
                        // above, so access can still be refused after the call was passed on.
                        if (answer.isNull()) {
                            reply(AgentHTTPResponse{202, {}, ""});
                        } else if (const std::string* state = answer["state"].string();
                                   answer.object() && state && *state == "unauthorized") {
                            reply(refusal);
                        } else {
                            reply(AgentHTTPResponse::json(answer, 200));
                        }
                    });
}

}  // namespace agentbridge
