// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentTool.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"

using namespace agentbridge;

namespace {

// Stands in for the tools behind the server. It counts the calls and keeps the name and arguments
// of the latest one, so a test can tell whether a request reached a tool and with what.
struct Recorder {
    int calls = 0;
    std::string name;
    AgentJSON arguments;
    // The closure holds a pointer to this Recorder, which must outlive every use of it. Its fixed
    // {"ok":true} answer is what the expected replies contain.
    AgentMCP::ToolCall call() {
        return [this](const std::string& n, const AgentJSON& a) {
            ++calls;
            name = n;
            arguments = a;
            return AgentJSON(AgentJSON::Object{{"ok", true}});
        };
    }
};

// Decodes the request and hands it to the server with a recording closure. Without a recorder from
// the caller a local one takes its place, which works because the reply is complete before this
// function returns. Malformed JSON throws here and never reaches the server.
AgentJSON respond(std::string_view text, const PermissionSet& permissions = {},
                  Recorder* recorder = nullptr) {
    Recorder local;
    Recorder& r = recorder ? *recorder : local;
    return AgentMCP::respond(AgentJSON::decode(text), permissions, r.call());
}

// Collects names in reply order, which the tests rely on. The reply must be a successful
// tools/list answer: the pointers are dereferenced unchecked, so an error reply would be undefined
// behaviour and not a failed expectation.
std::vector<std::string> toolNames(const AgentJSON& reply) {
    std::vector<std::string> names;
    for (const AgentJSON& tool : *reply["result"]["tools"].array()) {
        names.push_back(*tool["name"].string());
    }
    return names;
}

}  // namespace

TEST(AgentMCP, EnvelopeErrorsAndIds) {
    struct Case {
        const char* request;
        const char* reply;
    };
    // Replies are compared as whole texts, so the expected members stand in key order. A bad id is
    // answered with -32600 and a null id before the method is looked at, even for a notification.
    // A usable id is echoed even when the rest of the envelope is wrong. A ping without an id is
    // still answered, with null as its id, and method names are case-sensitive.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":"a","method":"ping"})",
         R"({"id":"a","jsonrpc":"2.0","result":{}})"},
        {R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})",
         R"({"id":1.5,"jsonrpc":"2.0","result":{}})"},
        // An id JSON-RPC does not allow makes the request invalid and is
        // never echoed.
        {R"({"jsonrpc":"2.0","id":{"x":[1]},"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":[1],"method":"tools/call","params":{"name":"zizarer_status"}})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":true,"method":"initialize"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":{},"method":"notifications/initialized"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":[],"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"("ping")",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"id":4,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":4,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":2.0,"id":5,"method":"ping"})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":6,"method":7})",
         R"({"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":6,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"notifications/progress"})",
         R"({"error":{"code":-32601,"message":"Method not found."},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"Ping"})",
         R"({"error":{"code":-32601,"message":"Method not found."},"id":1,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":1,"method":"notifications/initialized"})", "null"},
        {R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})", "null"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call"})",
         R"({"error":{"code":-32602,"message":"Tool name is required."},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":3}})",
         R"({"error":{"code":-32602,"message":"Tool name is required."},"id":2,"jsonrpc":"2.0"})"},
    };
    for (const Case& c : cases) {
        // The known notifications yield a null value instead of a reply object, which text()
        // prints as "null".
        EXPECT_EQ(respond(c.request).text(), c.reply) << c.request;
    }
}

TEST(AgentMCP, HandshakeAlwaysStatesItsOwnVersion) {
    // The client asks for 2024-11-05 and is told 2025-06-18: the requested version is neither
    // echoed nor refused.
    AgentJSON reply = respond(
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05"}})");
    const AgentJSON& result = reply["result"];
    // The size check catches an added member that the four comparisons below would miss.
    EXPECT_EQ(result.object()->size(), 4u);
    EXPECT_EQ(result["protocolVersion"], AgentJSON("2025-06-18"));
    EXPECT_EQ(result["capabilities"].text(),
              R"({"prompts":{},"resources":{},"tools":{"listChanged":true}})");
    EXPECT_EQ(result["serverInfo"].text(), R"({"name":"zizarer","version":"1.0.0"})");
    EXPECT_EQ(result["instructions"], AgentJSON(AgentMCP::instructions));
    EXPECT_EQ(AgentMCP::instructions.find("Mac"), std::string_view::npos);
    // The reply through respond() must equal what handshake() builds from the id alone, so nothing
    // else in the request may influence it.
    EXPECT_EQ(reply, AgentMCP::handshake(AgentJSON(1)));
}

TEST(AgentMCP, ToolListsFollowThePermissionSet) {
    const char* list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    // The status tool is listed even with no permission at all.
    EXPECT_EQ(toolNames(respond(list)), std::vector<std::string>{"zizarer_status"});
    EXPECT_EQ(toolNames(respond(list, {"read"})).size(), 11u);
    auto guide = toolNames(respond(list, {"read", "scan", "navigate"}));
    ASSERT_EQ(guide.size(), 16u);
    // First and last names pin the order of the list, which the size alone would not.
    EXPECT_EQ(guide.front(), "zizarer_status");
    EXPECT_EQ(guide.back(), "zizarer_reveal_path");
    // Without read, the status tool still comes first, then the granted ones.
    EXPECT_EQ(toolNames(respond(list, {"request_permanent"})),
              (std::vector<std::string>{"zizarer_status", "zizarer_delete_permanently"}));
    // The sizes are exact, so adding a tool to the catalogue or changing the permission of one
    // means updating the counts in this test.
    EXPECT_EQ(toolNames(respond(list, permissions(AgentRole::Admin))).size(), 18u);
}

// The listing is made once for each set of tools and answered since: every
// answer, whichever sets were asked before it and from however many threads,
// is the one its own permissions and id make from the catalogue.
TEST(AgentMCP, ToolListsAnsweredAgainFollowEachCallsPermissionsAndId) {
    // Each set but one appears twice with others in between, so a listing is asked for again after
    // different ones have been served. A listing stored under the wrong set would show up on the
    // second visit.
    const std::vector<PermissionSet> sets = {
        {}, {"read"}, {"read", "scan", "navigate"}, {"request_permanent"}, permissions(AgentRole::Admin),
        {"read"}, {}, permissions(AgentRole::Admin), {"read", "scan", "navigate"},
    };
    // Builds the expected text from the catalogue without going through respond(), so a stored
    // listing is compared with a fresh one. The members are written in key order: id, jsonrpc,
    // result.
    auto expected = [](const PermissionSet& granted, const std::string& id) {
        AgentJSON::Array tools;
        for (const AgentTool& tool : AgentTool::catalog()) {
            if (tool.name == "zizarer_status" || granted.count(tool.permission)) {
                tools.push_back(tool.json());
            }
        }
        return R"({"id":)" + id + R"(,"jsonrpc":"2.0","result":{"tools":)" + AgentJSON(tools).text() + "}}";
    };
    auto check = [&](int round) {
        for (size_t i = 0; i < sets.size(); ++i) {
            // The id alternates between string and number by the parity of i + round. In round 0,
            // set 0 sends "call-0" and set 1 sends 10; in round 1, set 0 sends 1 and set 1 sends
            // "call-1". An id stored along with a listing would therefore come back wrong.
            const std::string id = (i + round) % 2 ? std::to_string(i * 10 + round) : "\"call-" + std::to_string(i) + "\"";
            AgentJSON reply = respond(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/list"})", sets[i]);
            EXPECT_EQ(reply.encoded(), expected(sets[i], id)) << "set " << i << " round " << round;
            EXPECT_EQ(reply["id"].text(), id);
        }
    };
    // The first round runs alone. The next four run at the same time over the same sets in the
    // same order, so several threads are likely to ask for one listing together.
    check(0);
    std::vector<std::thread> threads;
    for (int round = 1; round <= 4; ++round) {
        threads.emplace_back(check, round);
    }
    for (auto& thread : threads) {
        // check refers to sets and expected by reference, so the threads must end before those
        // locals do. Destroying a thread that is still joinable would also end the whole program.
        thread.join();
    }
    EXPECT_EQ(toolNames(respond(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", {"read"})).size(), 11u);
}

TEST(AgentMCP, ToolCallsReachTheClosureWithAnObjectOfArguments) {
    struct Case {
        const char* params;
        const char* arguments;
    };
    // Arguments that are missing, null, an array or a string reach the tool as an empty object, so
    // a tool can count on receiving an object. An empty or unknown name is passed on as well: only
    // a name that is missing or not a string is stopped earlier, and judging the rest is up to the
    // closure.
    for (const Case& c :
         {Case{R"({"name":"zizarer_status","arguments":[1,2]})", "{}"},
          Case{R"({"name":"zizarer_status","arguments":null})", "{}"},
          Case{R"({"name":"zizarer_status"})", "{}"}, Case{R"({"name":"","arguments":"x"})", "{}"},
          Case{R"({"name":"no_such_tool","arguments":{"a":1}})", R"({"a":1})"}}) {
        // A new recorder for each case keeps the expected count at 1.
        Recorder recorder;
        std::string request =
            std::string(R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":)") + c.params +
            "}";
        AgentJSON reply = respond(request, {}, &recorder);
        EXPECT_EQ(recorder.calls, 1) << c.params;
        EXPECT_EQ(recorder.arguments.text(), c.arguments) << c.params;
        // The tool's result is encoded to JSON and then carried as a string in the content, hence
        // the escaped quotes.
        EXPECT_EQ(
            reply.text(),
            R"({"id":9,"jsonrpc":"2.0","result":{"content":[{"text":"{\"ok\":true}","type":"text"}],"isError":false}})");
    }
    // Neither listing tools nor a call without a usable name may run a tool. Read is granted here,
    // so a missing permission is not what stops them.
    Recorder none;
    respond(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", {"read"}, &none);
    respond(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":[]})", {"read"}, &none);
    EXPECT_EQ(none.calls, 0);
}

TEST(AgentMCP, AThrowingToolIsAResultNotAProtocolError) {
    // The exception's message becomes the tool's error text. The reply stays a JSON-RPC result
    // with isError set, which lets the client see the failure as the outcome of the call.
    auto engineFailure = [](const std::string&, const AgentJSON&) -> AgentJSON {
        throw AgentSecurity::failure("No scan is loaded.");
    };
    AgentJSON request = AgentJSON::decode(
        R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"x"}})");
    AgentJSON reply = AgentMCP::respond(request, {}, engineFailure);
    EXPECT_EQ(reply["result"]["isError"], AgentJSON(true));
    EXPECT_EQ(reply["result"]["content"].text(),
              R"([{"text":"{\"error\":\"No scan is loaded.\"}","type":"text"}])");
    // An ordinary standard exception must be turned into the same kind of result and not escape
    // from respond().
    auto plainFailure = [](const std::string&, const AgentJSON&) -> AgentJSON {
        throw std::runtime_error("boom");
    };
    // The content's text is itself JSON, so it is decoded a second time before comparing.
    EXPECT_EQ(AgentJSON::decode(*AgentMCP::respond(request, {}, plainFailure)["result"]["content"]
                                     .array()
                                     ->at(0)["text"]
                                     .string()),
              AgentJSON(AgentJSON::Object{{"error", "boom"}}));
}

// Bad arguments and unknown tools are the request's fault: a JSON-RPC
// -32602 error with the tool's sentence, not a tool result.
TEST(AgentMCP, InvalidParametersAreAProtocolError) {
    // InvalidParams is the one exception tried here that becomes a protocol error, so a tool
    // chooses between the two outcomes by the type it throws.
    auto refusing = [](const std::string& name, const AgentJSON&) -> AgentJSON {
        throw AgentMCP::InvalidParams("Unknown tool: " + name);
    };
    // The id is larger than a double can hold exactly, so this also shows that error replies carry
    // it digit for digit.
    AgentJSON reply = AgentMCP::respond(
        AgentJSON::decode(R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"tools/call","params":{"name":"x"}})"),
        {}, refusing);
    EXPECT_EQ(reply.encoded(),
              R"({"error":{"code":-32602,"message":"Unknown tool: x"},"id":12345678901234567890,"jsonrpc":"2.0"})");
}

TEST(AgentMCP, ResourcesAndPromptsNeedRead) {
    // The uri is pasted into the request as raw JSON. Callers therefore pass the quotes
    // themselves, and can also send something that is not a string, such as the bare 5 below.
    auto read = [](const char* uri, const PermissionSet& permissions) {
        return respond(
            std::string(R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":)") +
                uri + "}}",
            permissions);
    };
    AgentJSON bare = read(R"("free-up-space")", {"read"});
    EXPECT_EQ(bare["result"]["contents"].text(),
              AgentJSON(AgentJSON::Array{AgentJSON::Object{{"uri", "free-up-space"},
                                                           {"mimeType", "text/plain"},
                                                           {"text", AgentProcedures::cleanup}}})
                  .text());
    EXPECT_EQ(*read(R"("skill://zizarer/investigate-growth")", {"read"})["result"]["contents"]
                   .array()
                   ->at(0)["text"]
                   .string(),
              AgentProcedures::growth);
    // A wrong name, a missing permission and a uri of the wrong type all give this same error, so
    // the answer does not tell a client without read that the resource exists.
    const std::string resourceError =
        R"({"error":{"code":-32602,"message":"Unknown or unavailable resource."},"id":1,"jsonrpc":"2.0"})";
    EXPECT_EQ(read(R"("skill://zizarer/Free-up-space")", {"read"}).text(), resourceError);
    EXPECT_EQ(read(R"("free-up-space")", {"scan"}).text(), resourceError);
    EXPECT_EQ(read("5", {"read"}).text(), resourceError);

    // Listing without read succeeds with an empty list, unlike reading, which is an error.
    EXPECT_EQ(
        respond(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", {"scan"})["result"].text(),
        R"({"resources":[]})");
    EXPECT_EQ(
        respond(R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", {"read"})["result"].text(),
        R"({"resources":[{"mimeType":"text/plain","name":"free-up-space","uri":"skill://zizarer/free-up-space"},)"
        R"({"mimeType":"text/plain","name":"investigate-growth","uri":"skill://zizarer/investigate-growth"}]})");
    EXPECT_EQ(respond(R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", {})["result"].text(),
              R"({"prompts":[]})");
    EXPECT_EQ(
        respond(R"({"jsonrpc":"2.0","id":1,"method":"prompts/list"})", {"read"})["result"].text(),
        R"({"prompts":[{"description":"Zizarer local free-up-space procedure","name":"free-up-space"},)"
        R"({"description":"Zizarer local investigate-growth procedure","name":"investigate-growth"}]})");

    // As with the resources, name is raw JSON and carries its own quotes. The empty arguments
    // object must not get in the way.
    auto get = [](const char* name, const PermissionSet& permissions) {
        return respond(
            std::string(
                R"({"jsonrpc":"2.0","id":1,"method":"prompts/get","params":{"arguments":{},"name":)") +
                name + "}}",
            permissions);
    };
    EXPECT_EQ(
        get(R"("investigate-growth")", {"read"})["result"].text(),
        AgentJSON(AgentJSON::Object{
                      {"messages",
                       AgentJSON::Array{AgentJSON::Object{
                           {"role", "user"},
                           {"content", AgentJSON::Object{{"type", "text"},
                                                         {"text", AgentProcedures::growth}}}}}}})
            .text());
    const std::string promptError =
        R"({"error":{"code":-32602,"message":"Unknown or unavailable prompt."},"id":1,"jsonrpc":"2.0"})";
    EXPECT_EQ(get(R"("skill://zizarer/free-up-space")", {"read"}).text(), promptError);
    EXPECT_EQ(get(R"("free-up-space")", {"scan"}).text(), promptError);
    EXPECT_EQ(AgentMCP::skill("investigate-growth"), AgentProcedures::growth);
    // An unknown name gives an empty optional, which a caller can tell apart from a skill whose
    // text is empty.
    EXPECT_EQ(AgentMCP::skill(""), std::nullopt);
}

TEST(AgentMCP, TheInstructionsSpeakOfThisSystem) {
    // find() is case-sensitive and matches inside longer words, so the instructions may not
    // contain these spellings anywhere.
    for (const char* word : {"APFS", "Finder", "your Mac", "this Mac", "macOS", "purgeable", "Keychain"}) {
        EXPECT_EQ(AgentMCP::instructions.find(word), std::string_view::npos) << word;
    }
}
