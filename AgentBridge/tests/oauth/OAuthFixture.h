// SPDX-License-Identifier: MIT
// An AgentOAuth on a fake clock with a scripted owner, driven synchronously.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agentbridge/oauth/AgentOAuth.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/text/AgentText.h"

namespace agentbridge::testing {

// Runs an AgentOAuth in memory, with its callbacks and environment wired to the fixture's own
// members. A test steers the server by changing members such as the clock, the decisions and the
// failure flags, then reads what the callbacks recorded. The helpers form the sign-in path:
// registering yields a client ID, authorizing an authorization ID, approving a code, and
// exchanging an access token for MCP calls. Each step needs the result of the one before it, and
// approval acts on the newest pairing.
struct Pairing {
    // The digest identifies the request: decisions are stored under it and the status callback
    // looks them up by it.
    std::string clientName, digest;
    PermissionSet permissions;
    std::string redirect, clientID;
};

class OAuthFixture : public ::testing::Test {
protected:
    // The registration tests spell this port out in their expected URLs, so both must change
    // together.
    static constexpr uint16_t kPort = 51736;
    // Has a query of its own, so it must be percent-encoded when placed inside another query or
    // form.
    static constexpr const char* kRedirect = "http://127.0.0.1:3000/callback?from=client";
    static constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";

    void SetUp() override { recreate(); }

    // Replaces the server but clears none of the recorded data. Passing registrations imitates a
    // start with stored clients, while pairings, decisions and clocks carry over.
    void recreate(const std::vector<AgentOAuth::Registration>& registrations = {}) {
        // The callbacks capture the fixture and read its members when called, so a test can change
        // them at any time after set-up.
        AgentOAuth::Callbacks callbacks;
        callbacks.onPair = [this](const std::string& name, const std::string& digest,
                                  const PermissionSet& permissions, const std::string& redirect,
                                  const std::string& clientID) {
            pairings.push_back({name, digest, permissions, redirect, clientID});
        };
        callbacks.status = [this](const std::string& digest) {
            ++statusCalls;
            auto it = decisions.find(digest);
            // A digest without a decision counts as pending, so an authorization waits until a
            // test decides it.
            return it == decisions.end() ? std::string("pending") : it->second;
        };
        callbacks.permissions = [this](const std::string&) { return granted; };
        callbacks.saveRegistration = [this](const AgentOAuth::Registration& r) {
            saved.push_back(r);
        };
        callbacks.rpc = [this](const std::string& token, const AgentJSON& message,
                               std::function<void(AgentJSON)> done) {
            rpcCalls.push_back({token, message});
            // When deferred, the completion function is kept for the test to call later. Otherwise
            // it is called at once, with rpcAnswer if set or else with the request message itself.
            if (deferRpc) {
                deferred.push_back(std::move(done));
            } else {
                done(rpcAnswer ? *rpcAnswer : message);
            }
        };
        AgentOAuth::Environment environment;
        // Both clocks stand still between calls. advance moves only the monotonic one, so elapsed
        // time can pass while the wall time stays fixed.
        environment.monotonicNow = [this] { return now; };
        environment.wallNow = [this] { return wall; };
        environment.randomToken = [this] {
            if (randomFails) {
                throw std::runtime_error("no randomness");
            }
            return AgentSecurity::randomToken();
        };
        oauth = std::make_unique<AgentOAuth>(kPort, registrations, callbacks, environment);
    }

    void advance(std::chrono::seconds seconds) { now += seconds; }

    std::map<std::string, std::string> baseHeaders() const {
        return {{"host", "127.0.0.1:" + std::to_string(kPort)}};
    }

    AgentHTTPResponse send(const std::string& method, const std::string& target,
                           std::map<std::string, std::string> extra = {}, std::string body = "") {
        auto headers = baseHeaders();
        // Extra headers overwrite base ones with the same key. Keys must be lower case, since
        // "Host" would be added beside "host" instead of replacing it.
        for (auto& [k, v] : extra) {
            headers[k] = v;
        }
        std::optional<AgentHTTPResponse> answer;
        int replies = 0;
        // The reply handler refers to local variables, so send suits only requests that are
        // answered before it returns.
        oauth->handle({method, target, headers, std::move(body)}, [&](AgentHTTPResponse r) {
            ++replies;
            answer = std::move(r);
        });
        EXPECT_LE(replies, 1);
        // A request without a reply gets status -1, which matches no HTTP status and so fails the
        // caller's check.
        return answer.value_or(AgentHTTPResponse{-1, {}, "no reply"});
    }

    static AgentJSON bodyOf(const AgentHTTPResponse& response) {
        return AgentJSON::decode(response.body);
    }
    // Gives strings such as "404 not_found", with "-" in place of the code when the body has no
    // error string.
    static std::string errorOf(const AgentHTTPResponse& response) {
        auto body = bodyOf(response);
        const std::string* e = body["error"].string();
        return std::to_string(response.status) + " " + (e ? *e : "-");
    }

    AgentHTTPResponse registerJSON(const std::string& json) {
        return send("POST", "/register", {{"content-type", "application/json"}}, json);
    }

    // The name is pasted into the JSON unescaped, so it must hold no quotes or backslashes. The
    // URIs are given as the text of a JSON array.
    std::string registerClient(const std::string& name = "Test client",
                               const std::string& uris = std::string("[\"") + kRedirect + "\"]") {
        auto response =
            registerJSON("{\"client_name\":\"" + name + "\",\"redirect_uris\":" + uris + "}");
        // Not a fatal check, because GoogleTest allows those only in functions that return void.
        EXPECT_EQ(response.status, 201) << response.body;
        return *bodyOf(response)["client_id"].string();
    }

    static std::string encode(const std::string& text) { return url::percentEncoded(text); }

    // The extra text is appended as it stands, so it must begin with "&" and already be encoded.
    // The challenge is computed from kVerifier, which tokenForm later sends by default.
    std::string authorizeTarget(const std::string& clientID, const std::string& extra = "") {
        return "/authorize?response_type=code&code_challenge_method=S256&client_id=" + clientID +
               "&redirect_uri=" + encode(kRedirect) +
               "&code_challenge=" + AgentOAuth::challenge(kVerifier) + extra;
    }

    // The authorization ID the waiting page polls with, or "" when refused.
    std::string authorize(const std::string& clientID, const std::string& extra = "") {
        auto response = send("GET", authorizeTarget(clientID, extra));
        if (response.status != 200) {
            return "";
        }
        const std::string marker = "/authorization-result?id=";
        size_t at = response.body.find(marker);
        // The ID is taken as the 43 characters after the marker in the page.
        return response.body.substr(at + marker.size(), 43);
    }

    AgentHTTPResponse poll(const std::string& id) {
        return send("GET", "/authorization-result?id=" + id);
    }

    // The code of an approved authorization's redirect.
    std::string approveAndPoll(const std::string& id) {
        // Approves the newest pairing, whatever ID is passed, so call this before authorizing
        // anything else.
        decisions[pairings.back().digest] = "approved";
        auto redirect = *bodyOf(poll(id))["redirect"].string();
        size_t at = redirect.find("code=");
        // Skips the five characters of "code=" and takes the 43 that follow.
        return redirect.substr(at + 5, 43);
    }

    std::string tokenForm(const std::string& code, const std::string& clientID,
                          const std::string& verifier = kVerifier) {
        // The redirect URI is the one authorizeTarget sent, and the resource is asked of the
        // server, so the form agrees with the authorization request by default.
        return "grant_type=authorization_code&code=" + code + "&client_id=" + clientID +
               "&redirect_uri=" + encode(kRedirect) + "&code_verifier=" + verifier +
               "&resource=" + encode(oauth->resource());
    }

    AgentHTTPResponse exchange(const std::string& form) {
        return send("POST", "/token", {{"content-type", "application/x-www-form-urlencoded"}},
                    form);
    }

    // Registers, authorizes, approves and exchanges: the access token.
    std::string signIn() {
        std::string client = registerClient();
        std::string id = authorize(client);
        std::string code = approveAndPoll(id);
        auto response = exchange(tokenForm(code, client));
        EXPECT_EQ(response.status, 200) << response.body;
        return *bodyOf(response)["access_token"].string();
    }

    AgentHTTPResponse callMCP(const std::string& token, const std::string& body,
                              const std::string& type = "application/json") {
        return send("POST", "/mcp", {{"content-type", type}, {"authorization", "Bearer " + token}},
                    body);
    }

    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    // The fraction of .75 makes it visible whether issue times are cut to whole seconds or
    // rounded.
    diskcore::Date wall = diskcore::Date::fromUnix(1765000000.75);
    bool randomFails = false;
    std::unique_ptr<AgentOAuth> oauth;
    std::vector<Pairing> pairings;
    std::map<std::string, std::string> decisions;
    // Leaves out request_trash and request_permanent, which the server also offers, so the granted
    // set is smaller than the supported one.
    PermissionSet granted = {"read", "scan", "navigate"};
    std::vector<AgentOAuth::Registration> saved;
    int statusCalls = 0;
    std::vector<std::pair<std::string, AgentJSON>> rpcCalls;
    std::optional<AgentJSON> rpcAnswer;
    bool deferRpc = false;
    // Completion functions in the order the calls arrived; a test may finish them in any order.
    std::vector<std::function<void(AgentJSON)>> deferred;
};

}  // namespace agentbridge::testing
