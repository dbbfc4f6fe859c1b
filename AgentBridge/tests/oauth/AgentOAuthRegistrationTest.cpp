// SPDX-License-Identifier: MIT
// Routing, discovery, client registration, the redirect-URI rule and the
// forgetting of registrations.
#include "OAuthFixture.h"

using namespace agentbridge;
using namespace std::chrono_literals;
using agentbridge::testing::OAuthFixture;

using AgentOAuthRoutes = OAuthFixture;
using AgentOAuthRegister = OAuthFixture;

// Sends hand-built requests through the fixture to an in-process AgentOAuth and compares status
// codes and JSON bodies with fixed expectations. The redirect rule and the saved form of a
// registration are checked by calling AgentOAuth directly, without a request. Both suite names are
// aliases of one fixture class, whose set-up builds a new server before each test, so registration
// counts start at zero. Tests that need stored clients or failing randomness change the fixture
// first and then send requests.
TEST_F(AgentOAuthRoutes, DiscoveryDocuments) {
    auto server = send("GET", "/.well-known/oauth-authorization-server");
    EXPECT_EQ(server.status, 200);
    EXPECT_EQ(server.headers.at("Content-Type"), "application/json");
    // Both discovery documents are checked against this one list, so a change to the offered
    // scopes is made here once.
    AgentJSON::Array scopes{"navigate", "read", "request_permanent", "request_trash", "scan"};
    // The whole parsed document is compared, so an added or missing member fails the test just as
    // a wrong value does.
    EXPECT_EQ(bodyOf(server),
              AgentJSON(AgentJSON::Object{
                  {"issuer", "http://127.0.0.1:51736"},
                  {"authorization_endpoint", "http://127.0.0.1:51736/authorize"},
                  {"token_endpoint", "http://127.0.0.1:51736/token"},
                  {"registration_endpoint", "http://127.0.0.1:51736/register"},
                  {"response_types_supported", AgentJSON::Array{"code"}},
                  {"grant_types_supported", AgentJSON::Array{"authorization_code"}},
                  {"token_endpoint_auth_methods_supported", AgentJSON::Array{"none"}},
                  {"code_challenge_methods_supported", AgentJSON::Array{"S256"}},
                  {"scopes_supported", scopes}}));

    auto resource = send("GET", "/.well-known/oauth-protected-resource");
    EXPECT_EQ(resource.status, 200);
    EXPECT_EQ(bodyOf(resource),
              AgentJSON(AgentJSON::Object{
                  {"resource", "http://127.0.0.1:51736/mcp"},
                  {"authorization_servers", AgentJSON::Array{"http://127.0.0.1:51736"}},
                  {"scopes_supported", scopes},
                  {"bearer_methods_supported", AgentJSON::Array{"header"}}}));
    // Raw bodies are compared here: the path with the resource's own suffix must give the same
    // bytes as the plain one.
    EXPECT_EQ(send("GET", "/.well-known/oauth-protected-resource/mcp").body, resource.body);
    // Percent-escapes in the path are decoded before routing.
    EXPECT_EQ(send("GET", "/.well-known/oauth-protected-resource/%6Dcp").body, resource.body);
}

// Each answer is the status and error code joined by errorOf. A wrong method on /mcp gives 405,
// while a wrong method on the other endpoints gives the same 404 as an unknown path.
TEST_F(AgentOAuthRoutes, RoutingTable) {
    struct Case {
        const char* method;
        const char* target;
        const char* answer;
    };
    // The query plays no part in matching, so "/mcp?x=1" still gets the 405 of /mcp. The path
    // itself must match exactly: a trailing slash or capital letters lead to 404. A target that is
    // no valid URL, such as one with the broken escape "%zz", is refused with 400 before any route
    // is looked up.
    const Case cases[] = {
        {"POST", "/.well-known/oauth-protected-resource", "404 not_found"},
        {"POST", "/.well-known/oauth-protected-resource/mcp", "404 not_found"},
        {"POST", "/.well-known/oauth-authorization-server", "404 not_found"},
        {"GET", "/mcp", "405 method_not_allowed"},
        {"DELETE", "/mcp", "405 method_not_allowed"},
        {"OPTIONS", "/mcp", "405 method_not_allowed"},
        {"GET", "/mcp?x=1", "405 method_not_allowed"},
        {"OPTIONS", "/register", "404 not_found"},
        {"GET", "/mcp/", "404 not_found"},
        {"GET", "/MCP", "404 not_found"},
        {"GET", "/register", "404 not_found"},
        {"POST", "/authorize", "404 not_found"},
        {"GET", "/token", "404 not_found"},
        {"GET", "/", "404 not_found"},
        {"GET", "/a b", "400 invalid_request"},  // no valid URL
        {"GET", "/%zz", "400 invalid_request"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(send(c.method, c.target)), c.answer) << c.method << " " << c.target;
    }
}

TEST_F(AgentOAuthRoutes, HeaderRulesComeBeforeRouting) {
    // Each map is laid over the fixture's base headers, so a "host" entry replaces the correct
    // one. The name localhost is refused in both Host and Origin, although the redirect rule
    // accepts it as a client's host.
    const std::map<std::string, std::string> cases[] = {
        {{"host", "127.0.0.1:51737"}},          {{"host", "localhost:51736"}},
        {{"origin", "http://localhost:51736"}}, {{"origin", "null"}},
        {{"transfer-encoding", "chunked"}},
    };
    for (const auto& headers : cases) {
        // This target answers 200 with good headers, so the 400 can only come from the header
        // check.
        EXPECT_EQ(errorOf(send("GET", "/.well-known/oauth-authorization-server", headers)),
                  "400 invalid_request");
    }
    // An Origin equal to the issuer passes. The other tests send no Origin at all, which is
    // accepted too.
    EXPECT_EQ(send("GET", "/.well-known/oauth-authorization-server",
                   {{"origin", "http://127.0.0.1:51736"}})
                  .status,
              200);
}

TEST_F(AgentOAuthRegister, AcceptedRegistration) {
    std::string longName;
    // The result is 150 characters, 300 code points and 450 bytes, so a limit that counted bytes
    // or code points would cut it at a different place than one that counts characters.
    for (int i = 0; i < 150; ++i) {
        longName += "e\xCC\x81";  // one character of two code points
    }
    // The redirect URI is given twice and "scope" is a member that registration does not use.
    // Neither makes the request fail.
    auto response = registerJSON(
        R"({"client_name":")" + longName +
        R"(","redirect_uris":["http://localhost:8080/cb?x=1","http://localhost:8080/cb?x=1"],)"
        R"("token_endpoint_auth_method":"none","grant_types":["authorization_code"],"scope":"x"})");
    // A fatal check, because the lines below dereference string() and object() results that a
    // refusal body would not supply.
    ASSERT_EQ(response.status, 201);
    AgentJSON body = bodyOf(response);
    EXPECT_EQ(body["client_id"].string()->size(), 43u);
    // The fixture's wall clock stands at 1765000000.75, so the fraction is dropped. Rounding to
    // the nearest second would give 1765000001.
    EXPECT_EQ(body["client_id_issued_at"], AgentJSON(1765000000));
    // The name is shortened rather than refused: 100 of the 150 characters remain, which is 300 of
    // the 450 bytes, and no accent is split from its letter.
    EXPECT_EQ(AgentText::characterCount(*body["client_name"].string()), 100u);
    EXPECT_EQ(*body["client_name"].string(), AgentText::firstCharacters(longName, 100));
    // Duplicates are returned as sent, not merged.
    EXPECT_EQ(body["redirect_uris"], AgentJSON(AgentJSON::Array{"http://localhost:8080/cb?x=1",
                                                                "http://localhost:8080/cb?x=1"}));
    EXPECT_EQ(body["grant_types"], AgentJSON(AgentJSON::Array{"authorization_code"}));
    EXPECT_EQ(body["response_types"], AgentJSON(AgentJSON::Array{"code"}));
    EXPECT_EQ(body["token_endpoint_auth_method"], AgentJSON("none"));
    // The seven members are the six checked by name above and below the client ID, plus the ID
    // itself; the "scope" from the request is not echoed.
    EXPECT_EQ(body.object()->size(), 7u);
    EXPECT_TRUE(saved.empty());  // persisted only once approved

    // A missing name and one that is not a string are treated alike: both get the default name
    // instead of a refusal.
    for (const char* other : {R"({"redirect_uris":["http://127.0.0.1:1/"]})",
                              R"({"client_name":7,"redirect_uris":["http://127.0.0.1:1/"]})"}) {
        EXPECT_EQ(bodyOf(registerJSON(other))["client_name"], AgentJSON("HTTP MCP client"));
    }
    // An empty string is still a string, so it is kept and the default does not replace it.
    EXPECT_EQ(bodyOf(registerJSON(
                  R"({"client_name":"","redirect_uris":["http://127.0.0.1:1/"]})"))["client_name"],
              AgentJSON(""));
}

TEST_F(AgentOAuthRegister, RefusalTable) {
    const std::string uri = R"("http://127.0.0.1:3000/cb")";
    // Builds a JSON array holding the same URI n times: uris(0) is "[]" and uris(2) has two equal
    // entries with one comma between them.
    auto uris = [&](int n) {
        std::string list = "[";
        for (int i = 0; i < n; ++i) {
            list += (i ? "," : "") + uri;
        }
        return list + "]";
    };
    struct Case {
        std::string body;
        int status;
    };
    // One to eight redirect URIs are accepted, and a single bad entry refuses the whole request.
    // The optional members are judged only when they have the expected type: an auth method of 1
    // or null, or grant types given as a plain string, count as absent and yield 201. With the
    // right type the value must fit, so "client_secret_basic", an extra "refresh_token" or an
    // empty grant list yields 400.
    const Case cases[] = {
        {"{\"redirect_uris\":" + uris(1) + "}", 201},
        {"{\"redirect_uris\":" + uris(8) + "}", 201},
        {"{\"redirect_uris\":" + uris(0) + "}", 400},
        {"{\"redirect_uris\":" + uris(9) + "}", 400},
        {"{\"redirect_uris\":" + uri + "}", 400},
        {R"({"redirect_uris":["http://127.0.0.1:3000/cb", 5]})", 400},
        {R"({"redirect_uris":["http://127.0.0.1:3000/cb","https://127.0.0.1:3000/cb"]})", 400},
        {"{}", 400},
        {"[]", 400},
        {"not json", 400},
        {R"({"client_name":"x"})", 400},
        {"{\"redirect_uris\":" + uris(1) + R"(,"token_endpoint_auth_method":1})", 201},
        {"{\"redirect_uris\":" + uris(1) + R"(,"token_endpoint_auth_method":null})", 201},
        {"{\"redirect_uris\":" + uris(1) +
             R"(,"token_endpoint_auth_method":"client_secret_basic"})",
         400},
        {"{\"redirect_uris\":" + uris(1) + R"(,"grant_types":"refresh_token"})", 201},
        {"{\"redirect_uris\":" + uris(1) +
             R"(,"grant_types":["authorization_code","refresh_token"]})",
         400},
        {"{\"redirect_uris\":" + uris(1) + R"(,"grant_types":[]})", 400},
    };
    for (const Case& c : cases) {
        auto response = registerJSON(c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        if (c.status == 400) {
            // The body is the same for every refusal and does not say which member was at fault.
            EXPECT_EQ(response.body, R"({"error":"invalid_client_metadata"})");
        }
    }
}

TEST_F(AgentOAuthRegister, ContentTypeAndSize) {
    const std::string body = R"({"redirect_uris":["http://127.0.0.1:3000/cb"]})";
    struct Case {
        std::optional<std::string> type;
        int status;
    };
    // The type is compared without regard to case, and parameters after a semicolon are ignored.
    // Spaces are not trimmed, so one before the semicolon or at the start makes the type differ.
    // An empty piece before a leading semicolon is passed over.
    const Case cases[] = {
        {"application/json", 201},
        {"Application/JSON", 201},
        {"application/json;charset=utf-8", 201},
        {";application/json", 201},
        {"application/json ;charset=utf-8", 400},
        {" application/json", 400},
        {"text/plain", 400},
        {std::nullopt, 400},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> headers;
        // With no type the header is left out altogether, which is not the same as sending it
        // empty.
        if (c.type) {
            headers["content-type"] = *c.type;
        }
        // Goes through send because registerJSON would supply its own content type.
        EXPECT_EQ(send("POST", "/register", headers, body).status, c.status)
            << c.type.value_or("none");
    }
    // White space pads the body to exactly 16,384 bytes, then one byte more.
    std::string padded = body + std::string(16384 - body.size(), ' ');
    // The limit is inclusive. Trailing spaces leave the JSON valid, so the refusal on the next
    // line is due to size alone.
    EXPECT_EQ(registerJSON(padded).status, 201);
    EXPECT_EQ(registerJSON(padded + " ").status, 400);
}

TEST_F(AgentOAuthRegister, RedirectUriRule) {
    // The three permitted hosts all appear here. A query is allowed, the path may be missing, and
    // 65535 is the highest port.
    const char* valid[] = {"http://127.0.0.1:3000/callback", "http://localhost:8080/cb?x=1",
                           "http://[::1]:9000/", "http://127.0.0.1:65535"};
    // Scheme and host are matched as written, not by meaning: "127.1" and "LOCALHOST" are refused
    // although they commonly reach the same machine. User information is refused even when it is
    // only an empty part before "@".
    const char* invalid[] = {
        "http://localhost/cb",    // no port
        "http://localhost:/cb",   // empty port
        "http://127.0.0.1:0/cb",  // port 0
        "http://127.0.0.1:65536/cb",
        "https://127.0.0.1:3000/cb",
        "HTTP://127.0.0.1:3000/cb",
        "http://user@127.0.0.1:3000/cb",
        "http://user:pw@127.0.0.1:3000/cb",
        "http://@127.0.0.1:3000/cb",
        "http://127.0.0.1:3000/cb#frag",
        "http://127.1:3000/cb",
        "http://127.0.0.2:3000/cb",
        "http://example.com:3000/cb",
        "http://LOCALHOST:3000/cb",
        "http://[::2]:3000/cb",
        "http://127.0.0.1:3000/c b",
        "http://127.0.0.1:3000/c\tb",
        "http://127.0.0.1:3000/c\x7F",
        "http://127.0.0.1:3000/%zz",
        "127.0.0.1:3000/cb",
        "",
    };
    for (const char* uri : valid) {
        EXPECT_TRUE(AgentOAuth::validRedirect(uri)) << uri;
    }
    EXPECT_FALSE(AgentOAuth::validRedirect("http://localhost:1/a?b#")) << "a fragment, even empty";
    for (const char* uri : invalid) {
        EXPECT_FALSE(AgentOAuth::validRedirect(uri)) << uri;
    }
    std::string base = "http://127.0.0.1:3000/";
    // The base is 22 characters long, so 4074 letters bring the URI to exactly 4096, the longest
    // accepted. One more letter makes 4097 and is refused.
    EXPECT_TRUE(AgentOAuth::validRedirect(base + std::string(4096 - base.size(), 'a')));
    EXPECT_FALSE(AgentOAuth::validRedirect(base + std::string(4097 - base.size(), 'a')));
}

TEST_F(AgentOAuthRegister, HundredRegistrationsAtMost) {
    std::vector<std::string> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(registerClient("c" + std::to_string(i)));
    }
    EXPECT_EQ(oauth->registrationCount(), 100u);
    // The 101st registration is refused with the same error as malformed metadata, although its
    // body is valid.
    EXPECT_EQ(registerJSON(R"({"redirect_uris":["http://127.0.0.1:1/"]})").body,
              R"({"error":"invalid_client_metadata"})");
    // Forgetting one client frees one place, so the next registration brings the count back to
    // 100.
    oauth->forgetRegistrations({clients[7]});
    EXPECT_EQ(registerJSON(R"({"redirect_uris":["http://127.0.0.1:1/"]})").status, 201);
    // A forgotten client can no longer authorize.
    EXPECT_EQ(errorOf(send("GET", authorizeTarget(clients[7]))), "400 invalid_request");
}

TEST_F(AgentOAuthRegister, PersistedRegistrationsLoadTheFirstHundred) {
    std::vector<AgentOAuth::Registration> persisted;
    // The dates rise with the index, so list position and age agree. Each entry uses kRedirect
    // because authorizeTarget sends that URI, and another one would be refused.
    for (int i = 0; i < 130; ++i) {
        persisted.push_back({AgentSecurity::randomToken(),
                             "p" + std::to_string(i),
                             {kRedirect},
                             diskcore::Date{100.0 * i}});
    }
    persisted[5].clientID = persisted[3].clientID;  // the earlier one wins
    recreate(persisted);
    // The cut to 100 entries comes before duplicates are dropped: entries 0 to 99 are considered,
    // entry 5 falls out, and entry 100 does not move up to fill the gap.
    EXPECT_EQ(oauth->registrationCount(), 99u);
    EXPECT_NE(authorize(persisted[99].clientID), "");
    // A successful authorize reports a pairing through the callback, so the last one shows which
    // stored record was used.
    EXPECT_EQ(pairings.back().clientName, "p99");
    EXPECT_EQ(authorize(persisted[100].clientID), "");
    EXPECT_NE(authorize(persisted[3].clientID), "");
    EXPECT_EQ(pairings.back().clientName, "p3");
}

TEST_F(AgentOAuthRegister, RegistrationRecordRoundTrip) {
    // The fraction .125 is exact in binary, so the equality check does not depend on rounding.
    AgentOAuth::Registration registration{"id",
                                          "name",
                                          {"http://127.0.0.1:1/", "http://localhost:2/"},
                                          diskcore::Date{787654321.125}};
    AgentJSON json = registration.json();
    // The record passes through encoded text, so the test covers number and string formatting as
    // well as the member names.
    EXPECT_EQ(AgentOAuth::Registration::fromJSON(AgentJSON::decode(json.encoded())), registration);
    for (const char* key : {"clientID", "clientName", "redirectURIs", "registeredAt"}) {
        // A new copy on each pass means exactly one member is missing at a time, which shows that
        // each of the four is required.
        AgentJSON::Object members = *json.object();
        members.erase(members.find(key));
        EXPECT_THROW(AgentOAuth::Registration::fromJSON(AgentJSON(members)), diskcore::EngineError)
            << key;
    }
    // Unknown members are ignored when reading, so a record with extra data still loads as the
    // same registration.
    AgentJSON::Object extra = *json.object();
    extra["other"] = AgentJSON(true);
    EXPECT_EQ(AgentOAuth::Registration::fromJSON(AgentJSON(extra)), registration);
}

TEST_F(AgentOAuthRegister, RandomFailureIsAServerError) {
    // The token source reads this flag at each call, so setting it after the server was built
    // still takes effect.
    randomFails = true;
    EXPECT_EQ(errorOf(registerJSON(R"({"redirect_uris":["http://127.0.0.1:1/"]})")),
              "500 server_error");
    // The failure must leave no half-made registration that would use up one of the hundred
    // places.
    EXPECT_EQ(oauth->registrationCount(), 0u);
}
