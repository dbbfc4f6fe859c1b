// SPDX-License-Identifier: MIT
// End to end: agent_host with its own HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR, a client on the real unix socket, the owner's commands on
// the host's standard input. A removal request moves nothing until the owner
// reviews it and runs the cleanup, which re-validates it first.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/oauth/AgentOAuth.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "http/RawHttpClient.h"
#include "support/Process.h"

namespace {

namespace fs = std::filesystem;
using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using Object = AgentJSON::Object;
namespace AgentSecurity = agentbridge::AgentSecurity;

// The client's secret. Only its hash travels in the pair request; later socket requests carry the
// token itself, so both must come from this one constant.
const char* const kToken = "end-to-end-client-token";

// Each test gets its own host process and folder tree, so pairing and request numbers start at 1
// and the owner's commands can name them as fixed text.
class AgentHost : public ::testing::Test {
protected:
    // Builds the folders, starts the host on them and returns only after the host has reported its
    // socket and port, so a test body can connect at once. The two files must exist before the
    // start, because the host is told to scan the disk folder.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zzagenthost-XXXXXX").string();
        // mkdtemp writes the final name into the string's own buffer, hence the mutable data().
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        // Symbolic links in the temporary path are resolved here, since the socket path and the
        // scan root are later compared with this string as text.
        base = fs::canonical(pattern).string();
        for (const char* folder : {"home", "data", "config", "run", "disk"}) {
            fs::create_directories(base + "/" + folder);
        }
        ::chmod((base + "/run").c_str(), 0700);
        std::ofstream(base + "/disk/old.log") << "old log\n";
        std::ofstream(base + "/disk/notes.txt") << "notes\n";
        host = std::make_unique<zizarermcp::testing::Process>(
            std::vector<std::string>{AGENT_HOST_PROGRAM, "--scan", base + "/disk", "--http-port", "0"},
            std::vector<std::string>{"HOME=" + base + "/home", "XDG_DATA_HOME=" + base + "/data",
                                     "XDG_CONFIG_HOME=" + base + "/config", "XDG_RUNTIME_DIR=" + base + "/run",
                                     "QT_QPA_PLATFORM=offscreen"});
        // The first line on the host's output is its ready message. It has to be read here, or the
        // first owner command would take it for its answer.
        auto first = host->readLine(std::chrono::seconds(60));
        ASSERT_TRUE(first) << host->errorText();
        AgentJSON ready = AgentJSON::decode(*first);
        ASSERT_TRUE(ready["socket"].string()) << *first;
        socket = *ready["socket"].string();
        // A missing port becomes 0; only the HTTP test needs a port and asserts that it is not 0.
        port = static_cast<uint16_t>(ready["port"].int64().value_or(0));
        EXPECT_EQ(socket.rfind(base + "/run/", 0), 0u) << "the socket lies in the test's runtime folder";
    }

    void TearDown() override {
        // TearDown also runs when SetUp stopped early, in which case there may be no process. The
        // host is waited for before its folders are deleted, so it does not lose them while
        // running.
        if (host) {
            host->closeInput();
            host->wait();
        }
        fs::remove_all(base);
    }

    // Sends one command line and reads one line back. Commands and answers are matched by order
    // alone, so each answer must be read before the next command. With no answer in 60 seconds the
    // test is marked failed and an empty value comes back.
    AgentJSON owner(const std::string& line) {
        host->write(line + "\n");
        auto answer = host->readLine(std::chrono::seconds(60));
        EXPECT_TRUE(answer) << line;
        return answer ? AgentJSON::decode(*answer) : AgentJSON();
    }

    // Pairing goes without the token, as the host cannot know it yet; other calls send it by
    // default.
    AgentJSON socketRequest(const std::string& operation, AgentJSON payload, bool withToken = true) {
        return agentbridge::AgentSocketClient::request(
            AgentBridgeRequest(operation, withToken ? std::optional<std::string>(kToken) : std::nullopt, payload),
            socket);
    }

    // One tools/call over the socket; the tool's own result, or its error text.
    AgentJSON tool(const std::string& name, AgentJSON arguments) {
        AgentJSON reply = socketRequest("rpc", Object{{"jsonrpc", "2.0"},
                                                      {"id", 1},
                                                      {"method", "tools/call"},
                                                      {"params", Object{{"name", name}, {"arguments", arguments}}}});
        // The tool's result is JSON held as text inside the JSON reply, so it is decoded a second
        // time. A reply without content, such as a refusal, fails the test and shows the whole
        // reply.
        const AgentJSON& content = reply["result"]["content"];
        if (!content.array() || content.array()->empty()) {
            ADD_FAILURE() << reply.encoded();
            return AgentJSON();
        }
        return AgentJSON::decode(*(*content.array())[0]["text"].string());
    }

    // Pairs, is refused, is approved as operator, files a trash request for
    // old.log and has the owner review it.
    void pairRequestAndReview() {
        AgentJSON pair = socketRequest(
            "pair", Object{{"client", "End to end"},
                           {"tokenHash", AgentSecurity::hash(kToken)},
                           {"permissions", AgentJSON::Array{"read", "request_trash"}}},
            false);
        ASSERT_EQ(pair["state"], AgentJSON("pending")) << pair.encoded();
        // The same token is tried before and after the approval, which shows that the owner's
        // approval, not the pairing request, opens the session.
        EXPECT_EQ(socketRequest("session", nullptr)["state"], AgentJSON("unauthorized"));
        EXPECT_EQ(socketRequest("rpc", Object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}})["state"],
                  AgentJSON("unauthorized"))
            << "refused until approved";
        ASSERT_EQ(owner("approve 1 operator")["ok"], AgentJSON(true));
        EXPECT_EQ(socketRequest("session", nullptr)["permissions"], (AgentJSON::Array{"read", "request_trash"}));

        AgentJSON found = tool("zizarer_search_files", Object{{"query", "old.log"}});
        ASSERT_EQ(found["total"].int64(), 1) << found.encoded();
        // The node ID is taken from the search and passed back unchanged, as a client would do it.
        AgentJSON node = (*found["items"].array())[0]["nodeID"];
        AgentJSON filed = tool("zizarer_move_to_trash", Object{{"nodeIDs", AgentJSON::Array{node}}, {"reason", "stale log"}});
        ASSERT_TRUE(filed["requestIDs"].array()) << filed.encoded();
        EXPECT_TRUE(fs::exists(base + "/disk/old.log"));
        // This command answers with the list of staged items, while review and cleanup answer with
        // a number under the same key.
        EXPECT_EQ(owner("staged")["staged"], AgentJSON(AgentJSON::Array{})) << "nothing is staged by the agent";

        AgentJSON reviewed = owner("review 1");
        EXPECT_EQ(reviewed["outcome"],
                  AgentJSON("Sent to native Cleanup preflight. Nothing removed; verify staging and choose the cleanup "
                            "action there."));
        ASSERT_EQ(reviewed["staged"].int64(), 1) << reviewed.encoded();
        EXPECT_TRUE(fs::exists(base + "/disk/old.log")) << "staged, still in place";
    }

    // Looks for the record the Trash keeps beside a trashed file. The host's data folder is new
    // for each test, so no earlier item of the same name can have changed the record's name.
    bool trashed(const std::string& name) const {
        return fs::exists(base + "/data/Trash/info/" + name + ".trashinfo");
    }

    std::string base;
    std::string socket;
    uint16_t port = 0;
    std::unique_ptr<zizarermcp::testing::Process> host;
};

TEST_F(AgentHost, AReviewedRequestIsTrashedByTheOwnersCleanup) {
    pairRequestAndReview();
    AgentJSON cleanup = owner("cleanup");
    EXPECT_EQ(cleanup["staged"].int64(), 0) << cleanup.encoded();
    EXPECT_FALSE(fs::exists(base + "/disk/old.log"));
    EXPECT_TRUE(trashed("old.log"));
    EXPECT_TRUE(fs::exists(base + "/disk/notes.txt"));
    struct stat info {};
    ASSERT_EQ(::stat((base + "/data/Zizarer/Agent Bridge/agent-policy.json").c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's 0100600 becomes 0600, readable and
    // writable by the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Staging alone is not enough: with the client revoked, the cleanup answers with an error and the
// staged file stays.
TEST_F(AgentHost, RevokedBetweenReviewAndCleanupNothingMoves) {
    pairRequestAndReview();
    ASSERT_EQ(owner("revoke 1")["ok"], AgentJSON(true));
    AgentJSON cleanup = owner("cleanup");
    EXPECT_TRUE(cleanup["error"].string()) << cleanup.encoded();
    EXPECT_TRUE(fs::exists(base + "/disk/old.log"));
    EXPECT_FALSE(trashed("old.log"));
}

TEST_F(AgentHost, AFileReplacedAfterStagingIsRefusedByTheRecheck) {
    pairRequestAndReview();
    // Removing the file first puts a new one at the same path instead of rewriting the staged one.
    // The content differs in length too, 17 bytes against 8.
    fs::remove(base + "/disk/old.log");
    std::ofstream(base + "/disk/old.log") << "a different file\n";
    // The answer is read only to wait for the cleanup to finish; the disk decides the outcome.
    owner("cleanup");
    EXPECT_TRUE(fs::exists(base + "/disk/old.log"));
    EXPECT_FALSE(trashed("old.log"));
}

// Returns what follows the first blank line, skipping its four bytes: a response ending in
// "\r\n\r\n{}" gives "{}". Without a blank line the result is empty.
std::string body(const std::string& response) {
    auto at = response.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : response.substr(at + 4);
}

std::string percent(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Walks the steps in the order they depend on each other: register, authorize, owner's approval,
// fetch the code, trade it for a token, call a tool with it.
TEST_F(AgentHost, OneOAuthRoundReachesTheSameExecutor) {
    ASSERT_NE(port, 0);
    const std::string hostHeader = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    auto get = [&](const std::string& target) {
        return agentbridge::testing::RawHttpClient::exchange(
            port, "GET " + target + " HTTP/1.1\r\n" + hostHeader + "Connection: close\r\n\r\n");
    };
    // The extra text is placed among the headers as it is, so it must end with its own line break.
    auto post = [&](const std::string& target, const std::string& type, const std::string& content,
                    const std::string& extra = "") {
        return agentbridge::testing::RawHttpClient::exchange(
            port, "POST " + target + " HTTP/1.1\r\n" + hostHeader + "Content-Type: " + type +
                      "\r\nContent-Length: " + std::to_string(content.size()) + "\r\n" + extra +
                      "Connection: close\r\n\r\n" + content);
    };
    // The test does not follow this address; it reads the code out of the redirect text. The same
    // string goes into registration, authorization and token request.
    const std::string redirect = "http://127.0.0.1:40000/cb";
    AgentJSON registration = AgentJSON::decode(body(post(
        "/register", "application/json",
        AgentJSON(Object{{"client_name", "OAuth client"}, {"redirect_uris", AgentJSON::Array{redirect}}}).encoded())));
    ASSERT_TRUE(registration["client_id"].string()) << registration.encoded();
    const std::string client = *registration["client_id"].string();
    // The authorization request carries only the challenge derived from this value; the value
    // itself is first sent with the token request, tying the two together.
    const std::string verifier(64, 'v');
    const std::string page = body(get("/authorize?response_type=code&code_challenge_method=S256&client_id=" + client +
                                      "&redirect_uri=" + percent(redirect) +
                                      "&code_challenge=" + agentbridge::AgentOAuth::challenge(verifier) +
                                      "&scope=read+navigate&state=s1"));
    const auto marker = page.find("authorization-result?id=");
    ASSERT_NE(marker, std::string::npos) << page;
    // Skips the marker's 24 characters and takes the 43 characters of the id after it.
    std::string waiting = page.substr(marker + 24, 43);

    AgentJSON listed = owner("list");
    ASSERT_EQ(listed["pairings"].array()->size(), 1u) << listed.encoded();
    EXPECT_EQ((*listed["pairings"].array())[0]["connection"], AgentJSON("HTTP OAuth · Redirect: " + redirect));
    // Must come before the result is fetched, because that is asked for once, without retry, and
    // is expected to hold the redirect already.
    ASSERT_EQ(owner("approve 1 explorer")["ok"], AgentJSON(true));

    AgentJSON result = AgentJSON::decode(body(get("/authorization-result?id=" + waiting)));
    ASSERT_TRUE(result["redirect"].string()) << result.encoded();
    const std::string location = *result["redirect"].string();
    const auto codeAt = location.find("code=");
    ASSERT_NE(codeAt, std::string::npos);
    const std::string code = location.substr(codeAt + 5, location.find('&', codeAt) - codeAt - 5);
    AgentJSON token = AgentJSON::decode(body(post(
        "/token", "application/x-www-form-urlencoded",
        "grant_type=authorization_code&code=" + code + "&client_id=" + client + "&redirect_uri=" + percent(redirect) +
            "&code_verifier=" + verifier + "&resource=" + percent("http://127.0.0.1:" + std::to_string(port) + "/mcp"))));
    ASSERT_TRUE(token["access_token"].string()) << token.encoded();
    const std::string call =
        AgentJSON(Object{{"jsonrpc", "2.0"},
                         {"id", 7},
                         {"method", "tools/call"},
                         {"params", Object{{"name", "zizarer_status"}, {"arguments", Object{}}}}})
            .encoded();
    AgentJSON reply = AgentJSON::decode(
        body(post("/mcp", "application/json", call, "Authorization: Bearer " + *token["access_token"].string() + "\r\n")));
    const AgentJSON& content = reply["result"]["content"];
    ASSERT_TRUE(content.array()) << reply.encoded();
    AgentJSON status = AgentJSON::decode(*(*content.array())[0]["text"].string());
    // The name comes from the registration, the role from the owner's approval as explorer, and
    // the root from the host's own scan argument.
    EXPECT_EQ(status["agent"], AgentJSON("OAuth client"));
    EXPECT_EQ(status["role"], AgentJSON("Disk Explorer"));
    EXPECT_EQ(status["scanRoot"], AgentJSON(base + "/disk"));
}

}  // namespace
