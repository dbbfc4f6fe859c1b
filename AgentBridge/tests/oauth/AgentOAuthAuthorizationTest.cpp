// SPDX-License-Identifier: MIT
// Authorization requests, the waiting page's poll, the token exchange and
// the bearer check of "/mcp", on a fake clock.
#include "OAuthFixture.h"

using namespace agentbridge;
using namespace std::chrono_literals;
using agentbridge::testing::OAuthFixture;

using AgentOAuthAuthorize = OAuthFixture;
using AgentOAuthToken = OAuthFixture;
using AgentOAuthMCP = OAuthFixture;

// Follows one authorization from the client's request to its two effects: the page shown in the
// browser and the pairing put before the owner. The fixture collects pairings in a list, and later
// tests answer one by writing a decision under its digest, which the next poll picks up.
TEST_F(AgentOAuthAuthorize, WaitingPageAndPairing) {
    std::string client = registerClient("Codex");
    auto page = send("GET", authorizeTarget(client, "&scope=read%20request_trash&state=xyz"));
    ASSERT_EQ(page.status, 200);
    EXPECT_EQ(page.headers.at("Content-Type"), "text/html; charset=utf-8");
    const std::string& csp = page.headers.at("Content-Security-Policy");
    ASSERT_TRUE(csp.starts_with("default-src 'none'; script-src 'nonce-"));
    // The asserted prefix is 38 characters long, 20 for the default-src part and 18 up to the end
    // of 'nonce-, so the nonce starts at index 38. Its 43 characters are cut out because it cannot
    // be known beforehand.
    std::string nonce = csp.substr(38, 43);
    EXPECT_EQ(csp, "default-src 'none'; script-src 'nonce-" + nonce +
                       "'; style-src 'unsafe-inline'; connect-src 'self'; base-uri 'none'; "
                       "frame-ancestors 'none'; form-action 'none'");
    EXPECT_TRUE(page.body.starts_with(
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width\"><title>Continue in Zizarer</title></head>\n<body "
        "style=\""));
    // The script tag must carry the same nonce as the header. With a different one the browser
    // would refuse to run the script, and the page would never poll.
    EXPECT_NE(page.body.find(
                  "<p id=\"status\">Waiting for your decision\xE2\x80\xA6</p>\n<script nonce=\"" +
                  nonce + "\">async function poll(){"),
              std::string::npos);
    EXPECT_TRUE(page.body.ends_with("setTimeout(poll,1000);}poll();</script></body></html>"));

    // Asserted and not merely expected, because the lines below index into the list.
    ASSERT_EQ(pairings.size(), 1u);
    EXPECT_EQ(pairings[0].clientName, "Codex");
    EXPECT_EQ(pairings[0].clientID, client);
    EXPECT_EQ(pairings[0].redirect, kRedirect);
    // The scope text has been decoded and split at the space into a set, so the order in the
    // request no longer matters.
    EXPECT_EQ(pairings[0].permissions, (PermissionSet{"read", "request_trash"}));
    EXPECT_TRUE(AgentSecurity::validHash(pairings[0].digest));
    EXPECT_EQ(oauth->authorizationCount(), 1u);
}

TEST_F(AgentOAuthAuthorize, ScopeAndQueryRules) {
    std::string client = registerClient();
    // Each euro sign is three bytes in UTF-8 and nine characters when percent-encoded. The state
    // limit is thereby shown to count decoded bytes: 682 signs take 6,138 characters in the URL
    // and still pass.
    auto euros = [](int n) {
        std::string e;
        for (int i = 0; i < n; ++i) {
            e += "%E2%82%AC";
        }
        return e;
    };
    struct Case {
        std::string extra;
        std::string answer;  // "" when accepted
        PermissionSet permissions;
    };
    // A missing scope gets the default three permissions, but one that is present and empty is
    // refused. "%2B" decodes to a real plus sign, which makes "read+scan" a single unknown name.
    // Extra spaces and repeated names collapse. A repeated parameter, one without "=", a broken
    // percent escape and a resource that differs by a trailing slash are refused too.
    const Case cases[] = {
        {"", "", {"read", "scan", "navigate"}},
        {"&scope=read%20scan", "", {"read", "scan"}},
        {"&scope=read+scan", "", {"read", "scan"}},  // "+" is a space
        {"&scope=read%2Bscan", "400 invalid_scope", {}},
        {"&scope=%20read%20%20read%20", "", {"read"}},
        {"&scope=", "400 invalid_scope", {}},
        {"&scope=%20", "400 invalid_scope", {}},
        {"&scope=read%20admin", "400 invalid_scope", {}},
        {"&scope=READ", "400 invalid_scope", {}},
        {"&scope=request_permanent", "", {"request_permanent"}},
        {"&client_id=again", "400 invalid_request", {}},
        {"&bare", "400 invalid_request", {}},
        {"&state=%zz", "400 invalid_request", {}},
        {"&resource=" + encode(oauth->resource()), "", {"read", "scan", "navigate"}},
        {"&resource=" + encode("http://127.0.0.1:51736/mcp/"), "400 invalid_request", {}},
        {"&state=" + std::string(2048, 's'), "", {"read", "scan", "navigate"}},
        {"&state=" + std::string(2049, 's'), "400 invalid_request", {}},
        {"&state=" + std::string(1024, '\xC3'), "400 invalid_request", {}},  // raw bytes: no URL
        // 682 euro signs are 2,046 bytes; 683 are 2,049.
        {"&state=" + euros(682), "", {"read", "scan", "navigate"}},
        {"&state=" + euros(683), "400 invalid_request", {}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the checks below see only the pairing this request made, or
        // none at all if it was refused.
        pairings.clear();
        auto response = send("GET", authorizeTarget(client, c.extra));
        if (c.answer.empty()) {
            EXPECT_EQ(response.status, 200) << c.extra.substr(0, 60) << response.body;
            ASSERT_EQ(pairings.size(), 1u);
            EXPECT_EQ(pairings[0].permissions, c.permissions) << c.extra;
        } else {
            EXPECT_EQ(errorOf(response), c.answer) << c.extra.substr(0, 60);
            EXPECT_TRUE(pairings.empty());
        }
        oauth->resetPending();
    }
}

TEST_F(AgentOAuthAuthorize, RequiredParameters) {
    std::string client = registerClient();
    std::string challenge = AgentOAuth::challenge(kVerifier);
    std::string redirect = encode(kRedirect);
    // An empty argument leaves its parameter out entirely. The leading x=1 lets each one be added
    // with "&" whichever come before it, and shows that an unknown parameter does no harm.
    auto target = [&](const std::string& type, const std::string& method, const std::string& id,
                      const std::string& uri, const std::string& code) {
        std::string t = "/authorize?x=1";
        if (!type.empty())
            t += "&response_type=" + type;
        if (!method.empty())
            t += "&code_challenge_method=" + method;
        if (!id.empty())
            t += "&client_id=" + id;
        if (!uri.empty())
            t += "&redirect_uri=" + uri;
        if (!code.empty())
            t += "&code_challenge=" + code;
        return t;
    };
    // The complete request is accepted first, so each refusal below can be put down to the one
    // part that was changed.
    EXPECT_EQ(send("GET", target("code", "S256", client, redirect, challenge)).status, 200);
    // The redirect must match the registered one in full: adding "&x" is enough to refuse it. The
    // challenge must have exactly 43 characters of the base64url alphabet, so 42, 44, and 43
    // ending in "=" or "+" all fail.
    const std::string refused[] = {
        target("", "S256", client, redirect, challenge),
        target("token", "S256", client, redirect, challenge),
        target("code", "", client, redirect, challenge),
        target("code", "plain", client, redirect, challenge),
        target("code", "S256", "", redirect, challenge),
        target("code", "S256", "unknown", redirect, challenge),
        target("code", "S256", client, "", challenge),
        target("code", "S256", client, encode("http://127.0.0.1:3000/callback"), challenge),
        target("code", "S256", client, encode(std::string(kRedirect) + "&x"), challenge),
        target("code", "S256", client, redirect, ""),
        target("code", "S256", client, redirect, challenge.substr(0, 42)),
        target("code", "S256", client, redirect, challenge + "a"),
        target("code", "S256", client, redirect, challenge.substr(0, 42) + "%3D"),
        target("code", "S256", client, redirect, challenge.substr(0, 42) + "%2B"),
    };
    for (const std::string& t : refused) {
        EXPECT_EQ(errorOf(send("GET", t)), "400 invalid_request") << t;
    }
    randomFails = true;
    // The request that gave 200 above now ends in a server error, so a failure to make random
    // values is not blamed on the client.
    EXPECT_EQ(errorOf(send("GET", target("code", "S256", client, redirect, challenge))),
              "500 server_error");
}

TEST_F(AgentOAuthAuthorize, TwentyAuthorizationsAndTheirAges) {
    std::string client = registerClient();
    std::vector<std::string> ids;
    // One authorization per second, made at t0 to t0 + 19 s. Twenty is the most that may be open
    // at once, so the next request is refused while none has ended.
    for (int i = 0; i < 20; ++i) {
        ids.push_back(authorize(client));
        ASSERT_NE(ids.back(), "");
        advance(1s);
    }
    // ids[0] is 20 s old now.
    EXPECT_EQ(errorOf(send("GET", authorizeTarget(client))), "400 invalid_request");

    // Denied and polled: its place is free.
    decisions[pairings[1].digest] = "denied";
    // The poll that reports the denial ends the authorization. One new request then fits, and the
    // one after it is refused because the count is back at twenty.
    EXPECT_EQ(poll(ids[1]).status, 200);
    EXPECT_NE(authorize(client), "");
    EXPECT_EQ(errorOf(send("GET", authorizeTarget(client))), "400 invalid_request");

    // Exchanged: its place is free.
    decisions[pairings[2].digest] = "approved";
    std::string redirect = *bodyOf(poll(ids[2]))["redirect"].string();
    // The 5 skips "code=" itself, and a code is 43 characters long, so the cut stops before any
    // parameter after it.
    std::string code = redirect.substr(redirect.find("code=") + 5, 43);
    EXPECT_EQ(exchange(tokenForm(code, client)).status, 200);
    EXPECT_NE(authorize(client), "");

    // ids[0] was made at t0: at t0 + 599 s it is still there, at 600 s the
    // next request of any kind drops it.
    advance(599s - 20s);
    EXPECT_EQ(bodyOf(poll(ids[0]))["state"], AgentJSON("pending"));
    advance(1s);
    // The path is unknown on purpose: even a request answered with 404 clears out old
    // authorizations, so the count below drops without a poll.
    EXPECT_EQ(send("GET", "/nowhere").status, 404);
    // Only ids[0] has reached 600 s. The next one still open, ids[3], was made at t0 + 3 s and is
    // 597 s old.
    EXPECT_EQ(oauth->authorizationCount(), 19u);
    EXPECT_EQ(errorOf(poll(ids[0])), "400 expired_request");
    EXPECT_NE(authorize(client), "");
}

TEST_F(AgentOAuthAuthorize, PollRedirects) {
    std::string client = registerClient();
    std::string id = authorize(client, "&state=s%26t%20%2B");
    EXPECT_EQ(bodyOf(poll(id)), AgentJSON(AgentJSON::Object{{"state", "pending"}}));
    decisions[pairings.back().digest] = "thinking";
    // A decision the server does not know counts as pending, neither approved nor denied.
    EXPECT_EQ(bodyOf(poll(id))["state"], AgentJSON("pending"));

    decisions[pairings.back().digest] = "approved";
    std::string first = *bodyOf(poll(id))["redirect"].string();
    std::string code = first.substr(first.find("code=") + 5, 43);
    // The registered redirect already has a query, so the code is joined with "&". The state
    // decodes to "s&t +" and must be encoded again, or its "&" would split it into two parameters.
    EXPECT_EQ(first, std::string(kRedirect) + "&code=" + code + "&state=s%26t%20%2B");
    // Polling again after approval returns the same code, so a page that asks twice is not given a
    // second one. The session is saved just once, as the next check shows.
    EXPECT_EQ(*bodyOf(poll(id))["redirect"].string(), first);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].clientID, client);
    // The state reads back unchanged as a query item.
    auto items = Url::parse(first)->rawQueryItems();
    EXPECT_EQ(items.back().name, "state");
    EXPECT_EQ(url::percentDecoded(*items.back().value, true), "s&t +");

    // Denied: one redirect with the error, then the request is gone.
    std::string other = authorize(client, "&state=abc");
    decisions[pairings.back().digest] = "denied";
    EXPECT_EQ(*bodyOf(poll(other))["redirect"].string(),
              std::string(kRedirect) + "&error=access_denied&state=abc");
    EXPECT_EQ(errorOf(poll(other)), "400 expired_request");
    std::string revoked = authorize(client);
    decisions[pairings.back().digest] = "revoked";
    // A session revoked before the poll is reported to the client like a denial. No state was
    // sent, so none is added to the redirect.
    EXPECT_EQ(*bodyOf(poll(revoked))["redirect"].string(),
              std::string(kRedirect) + "&error=access_denied");

    // Malformed polls, unknown ids and a replaced instance.
    for (const char* target : {"/authorization-result", "/authorization-result?id=nope",
                               "/authorization-result?id=a&id=b", "/authorization-result?id"}) {
        // A missing, unknown, repeated or valueless id gets the same answer as one that has
        // expired.
        EXPECT_EQ(errorOf(send("GET", target)), "400 expired_request") << target;
    }
    std::string waiting = authorize(client);
    // Open authorizations belong to the instance that made them, so after a replacement the
    // waiting page is told that its request expired.
    recreate();
    EXPECT_EQ(errorOf(poll(waiting)), "400 expired_request");
}

TEST_F(AgentOAuthAuthorize, ForgettingAClientDropsItsAuthorizations) {
    std::string kept = registerClient("kept");
    std::string gone = registerClient("gone");
    std::string a = authorize(kept);
    std::string b = authorize(gone);
    // Only the named client's authorizations go; the other one can still be polled.
    oauth->forgetRegistrations({gone});
    EXPECT_EQ(oauth->authorizationCount(), 1u);
    EXPECT_EQ(errorOf(poll(b)), "400 expired_request");
    EXPECT_EQ(poll(a).status, 200);
}

TEST_F(AgentOAuthToken, CodeAges) {
    std::string client = registerClient();
    std::string code = approveAndPoll(authorize(client));
    // A code is good for less than 120 seconds: it works at 119 s here, and one left for the full
    // 120 s is refused below.
    advance(119s);
    auto response = exchange(tokenForm(code, client));
    ASSERT_EQ(response.status, 200);
    AgentJSON body = bodyOf(response);
    EXPECT_EQ(body["token_type"], AgentJSON("Bearer"));
    // The scope lists the permissions in alphabetical order, not in the order they were requested.
    EXPECT_EQ(body["scope"], AgentJSON("navigate read scan"));
    // The pairing carried only the hash of the token handed out here. The owner's decision is
    // stored under that hash, which is how it applies to this token.
    EXPECT_EQ(AgentSecurity::hash(*body["access_token"].string()), pairings.back().digest);
    EXPECT_EQ(errorOf(exchange(tokenForm(code, client))), "400 invalid_grant");  // used

    std::string late = approveAndPoll(authorize(client));
    advance(120s);
    EXPECT_EQ(errorOf(exchange(tokenForm(late, client))), "400 invalid_grant");
}

TEST_F(AgentOAuthToken, RefusalTable) {
    std::string client = registerClient();
    std::string code = approveAndPoll(authorize(client));
    std::string good = tokenForm(code, client);
    // Finds "name=" and erases up to and including the next "&". The "=" in the search keeps
    // "code" from matching "code_verifier". If the field came last, the rest of the form goes and
    // the "&" before it is removed too, since a trailing "&" is itself a reason for refusal.
    auto without = [&](const std::string& name) {
        std::string form = good;
        size_t at = form.find(name + "=");
        size_t end = form.find('&', at);
        form.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
        if (form.ends_with("&"))
            form.pop_back();
        return form;
    };
    // The new value goes to the end of the form, which is harmless because the order of fields
    // does not matter.
    auto replaced = [&](const std::string& name, const std::string& value) {
        return without(name) + "&" + name + "=" + value;
    };
    // Every form is tried against the same unused code. None of these refusals may use it up, or
    // the successful exchange at the end of the test would fail.
    const std::string refused[] = {
        without("resource"),
        without("client_id"),
        without("grant_type"),
        without("code"),
        without("redirect_uri"),
        without("code_verifier"),
        replaced("grant_type", "refresh_token"),
        replaced("resource", encode("http://127.0.0.1:51736/mcp/")),
        replaced("code", "x"),
        replaced("client_id", "other"),
        replaced("redirect_uri", encode("http://127.0.0.1:3000/callback")),
        replaced("code_verifier", std::string(43, 'a')),
        replaced("code_verifier", std::string(kVerifier).substr(0, 42)),
        good + "&code=again",
        good + "&",
        good + "&resource",
        "",
    };
    for (const std::string& form : refused) {
        EXPECT_EQ(errorOf(exchange(form)), "400 invalid_grant") << form;
    }
    for (const char* type :
         {"application/json", "text/plain", "application/x-www-form-urlencoded-x"}) {
        // The form is the good one each time, so the content type alone causes the refusal. A type
        // that merely begins with the right name is not enough.
        EXPECT_EQ(errorOf(send("POST", "/token", {{"content-type", type}}, good)),
                  "400 invalid_grant");
    }
    EXPECT_EQ(errorOf(send("POST", "/token", {}, good)), "400 invalid_grant");
    // "&pad=" takes 5 characters and the filler the rest, which makes the body exactly 16,384
    // bytes; that size is accepted. It also shows that an unknown field is ignored and that the
    // code outlived the refusals. "200 -" is a success without an error name.
    EXPECT_EQ(errorOf(exchange(good + "&pad=" + std::string(16384 - good.size() - 5, 'p'))),
              "200 -");
}

TEST_F(AgentOAuthToken, VerifierLengthsAndStatus) {
    std::string client = registerClient();
    // 43 and 128 are the shortest and longest verifiers allowed, with one length tried on the
    // outer side of each.
    for (size_t length : {42u, 43u, 128u, 129u}) {
        std::string verifier(length, 'v');
        pairings.clear();
        // The request is built by hand because the challenge has to come from this verifier. The
        // page opens for all four: a hash has the same length whatever went into it, so a bad
        // verifier length can only be noticed at the exchange.
        auto page = send(
            "GET", "/authorize?response_type=code&code_challenge_method=S256&client_id=" + client +
                       "&redirect_uri=" + encode(kRedirect) +
                       "&code_challenge=" + AgentOAuth::challenge(verifier));
        ASSERT_EQ(page.status, 200);
        // The 4 skips "?id=", leaving the 43 characters of the authorization's id as the page's
        // script would send it.
        size_t at = page.body.find("?id=") + 4;
        std::string code = approveAndPoll(page.body.substr(at, 43));
        bool accepted = length == 43 || length == 128;
        EXPECT_EQ(exchange(tokenForm(code, client, verifier)).status, accepted ? 200 : 400)
            << length;
    }

    // Approved at the poll, then revoked before the exchange.
    std::string code = approveAndPoll(authorize(client));
    decisions[pairings.back().digest] = "revoked";
    // The decision is read again at the exchange, so approval at the poll is not enough if the
    // session has been revoked since.
    EXPECT_EQ(errorOf(exchange(tokenForm(code, client))), "400 invalid_grant");
    decisions[pairings.back().digest] = "approved";
    EXPECT_EQ(exchange(tokenForm(code, client)).status, 200);  // a refusal changes nothing
}

TEST_F(AgentOAuthToken, ScopeIsTheIntersection) {
    std::string client = registerClient();
    std::string code =
        approveAndPoll(authorize(client, "&scope=scan%20request_trash%20read%20request_permanent"));
    // granted is what the session holds when the code is exchanged. Scan and request_permanent
    // were asked for but are not in it, and navigate is in it but was not asked for, so only read
    // and request_trash remain.
    granted = {"read", "navigate", "request_trash"};
    EXPECT_EQ(bodyOf(exchange(tokenForm(code, client)))["scope"], AgentJSON("read request_trash"));
    code = approveAndPoll(authorize(client, "&scope=scan"));
    // When nothing is left in common, the scope is an empty string and not an error.
    EXPECT_EQ(bodyOf(exchange(tokenForm(code, client)))["scope"], AgentJSON(""));
}

TEST_F(AgentOAuthToken, ChallengeOfTheRfcExample) {
    // The challenge is the SHA-256 of the verifier in base64url without padding. This known pair
    // fixes both the hash and the alphabet, which tests that only compare the server with itself
    // could not do.
    EXPECT_EQ(AgentOAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST_F(AgentOAuthMCP, BearerChecks) {
    std::string token = signIn();
    std::string digest = pairings.back().digest;
    const std::string ping = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

    auto ok = callMCP(token, ping);
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(bodyOf(ok), AgentJSON::decode(ping));  // the fake rpc echoes
    ASSERT_EQ(rpcCalls.size(), 1u);
    EXPECT_EQ(rpcCalls[0].first, token);

    // Content type comes first, even without a token.
    EXPECT_EQ(errorOf(send("POST", "/mcp", {{"content-type", "text/plain"}}, ping)),
              "415 unsupported_media_type");
    EXPECT_EQ(errorOf(send("POST", "/mcp", {}, ping)), "415 unsupported_media_type");

    // Taken after the accepted call, so the comparison below counts only what the refused requests
    // cause.
    int before = statusCalls;
    // The scheme is matched with its capital letter and exactly one space before the token. An
    // overlong value is turned away like the others, before any status lookup.
    const std::map<std::string, std::string> refused[] = {
        {},
        {{"authorization", "bearer " + token}},
        {{"authorization", "Bearer  " + token}},
        {{"authorization", "Bearer " + token + std::string(57, 'x')}},  // 108 characters
        {{"authorization", "Basic " + token}},
    };
    for (auto headers : refused) {
        // Without the right content type these requests would end in 415 and never reach the
        // bearer check.
        headers["content-type"] = "application/json";
        auto response = send("POST", "/mcp", headers, ping);
        EXPECT_EQ(errorOf(response), "401 unauthorized");
        // A 401 tells the client where to find the resource's metadata, from which it can start
        // signing in.
        EXPECT_EQ(response.headers.at("WWW-Authenticate"),
                  "Bearer "
                  "resource_metadata=\"http://127.0.0.1:51736/.well-known/oauth-protected-resource/"
                  "mcp\"");
    }
    EXPECT_EQ(statusCalls, before);  // none of them reached the owner
    EXPECT_EQ(rpcCalls.size(), 1u);

    // Batches and non-JSON bodies.
    for (const char* body : {"[]", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", "nope", "5"}) {
        auto response = callMCP(token, body);
        // The token is good, so only the body is at fault. "5" is valid JSON but not an object and
        // gets the same answer as text that does not parse. The reply is a JSON-RPC error, unlike
        // the short error names used for the other refusals.
        EXPECT_EQ(response.status, 400);
        EXPECT_EQ(
            bodyOf(response),
            AgentJSON::decode(
                R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Invalid JSON-RPC request."}})"));
    }

    // Revoked: 401 at once.
    decisions[digest] = "revoked";
    // The decision is looked up for each call, so a revocation takes effect with the next one, and
    // restoring the approval makes the same token work again.
    EXPECT_EQ(errorOf(callMCP(token, ping)), "401 unauthorized");
    decisions[digest] = "approved";
    EXPECT_EQ(callMCP(token, ping).status, 200);

    // An unknown token and a replaced instance.
    EXPECT_EQ(errorOf(callMCP(AgentSecurity::randomToken(), ping)), "401 unauthorized");
    oauth->resetPending();
    // The token is still marked approved, but after the reset that alone no longer lets it in.
    EXPECT_EQ(errorOf(callMCP(token, ping)), "401 unauthorized");
}

TEST_F(AgentOAuthMCP, ReplyMapping) {
    std::string token = signIn();
    // A null answer means there is nothing to reply to, as with a notification. It becomes a 202
    // with neither body nor headers, not the text "null".
    rpcAnswer = AgentJSON();
    auto notification = callMCP(token, R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    EXPECT_EQ(notification.status, 202);
    EXPECT_EQ(notification.body, "");
    EXPECT_TRUE(notification.headers.empty());

    rpcAnswer = AgentJSON(AgentJSON::Object{{"state", "unauthorized"}});
    // The bearer check has passed, yet the answer behind it can still say unauthorized, and the
    // client then sees the same 401. Any other state, as in the next case, is passed on as an
    // ordinary reply.
    EXPECT_EQ(errorOf(callMCP(token, "{}")), "401 unauthorized");
    rpcAnswer = AgentJSON(AgentJSON::Object{{"state", "other"}});
    EXPECT_EQ(callMCP(token, "{}").status, 200);
}

TEST_F(AgentOAuthMCP, AnswerArrivesLaterWhileOtherRequestsRun) {
    std::string token = signIn();
    // The fixture now keeps the reply callback instead of answering at once, so the test decides
    // when the answer comes.
    deferRpc = true;
    std::optional<AgentHTTPResponse> answer;
    auto headers = baseHeaders();
    headers["content-type"] = "application/json";
    headers["authorization"] = "Bearer " + token;
    // Calls the handler directly because no response exists yet when it returns. The callback
    // writes to answer by reference, so that variable has to stay alive until the deferred call
    // has run.
    oauth->handle({"POST", "/mcp", headers, R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})"},
                  [&](AgentHTTPResponse r) { answer = std::move(r); });
    EXPECT_FALSE(answer);
    // Meanwhile the session is revoked and the instance replaced.
    decisions[pairings.back().digest] = "revoked";
    EXPECT_EQ(errorOf(callMCP(token, "{}")), "401 unauthorized");
    recreate();
    // The revoked call above was refused before it got to the rpc, so only the first request is
    // waiting.
    ASSERT_EQ(deferred.size(), 1u);
    // The instance that took the request has been replaced by now, so the stored callback must be
    // able to finish without it.
    deferred[0](AgentJSON(AgentJSON::Object{{"id", 9}}));
    ASSERT_TRUE(answer);
    // The token was checked when the request arrived. The revocation since then stops new calls
    // but does not take back the answer to this one.
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"id":9})");
}
