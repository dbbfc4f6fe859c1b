// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/catalog/AgentTool.h"

using namespace agentbridge;

// Pins what agents can see and ask for: the roles with their permissions, the tool catalogue with
// its descriptors and argument checks, and the wording of the procedures. Expected values are
// written out in the tests, so a change to a name, limit, schema or message has to be made here as
// well. The tests read the catalogue without changing it and do not depend on one another's order.
TEST(AgentRole, RolesTitlesAndNestedPermissions) {
    struct Case {
        AgentRole role;
        const char* raw;
        const char* title;
        PermissionSet permissions;
    };
    // Each row holds the permissions of the row before plus at least one more, which is the
    // nesting under test.
    const Case cases[] = {
        {AgentRole::Explorer, "explorer", "Disk Explorer", {"read"}},
        {AgentRole::Guide, "guide", "Cleanup Guide", {"read", "scan", "navigate"}},
        {AgentRole::Operator,
         "operator",
         "Cleanup Operator",
         {"read", "scan", "navigate", "request_trash"}},
        {AgentRole::Admin,
         "admin",
         "Cleanup Admin",
         {"read", "scan", "navigate", "request_trash", "request_permanent"}},
    };
    // The index also fixes the order of kAllAgentRoles. The loop runs over this table, so a new
    // role needs a row here to be covered.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllAgentRoles[i], c.role);
        EXPECT_EQ(rawValue(c.role), c.raw);
        EXPECT_EQ(title(c.role), c.title);
        EXPECT_EQ(permissions(c.role), c.permissions);
        // Together with the rawValue check this proves the round trip from role to text and back.
        EXPECT_EQ(agentRole(c.raw), c.role);
    }
    // Lookup is exact: other letter case, a trailing space, an empty text or an unknown name
    // yields no role, not a default one.
    for (const char* text : {"Explorer", "ADMIN", "", "admin ", "root"}) {
        EXPECT_EQ(agentRole(text), std::nullopt) << text;
    }
}

TEST(AgentTool, CatalogHasEighteenToolsWithTheirPermissionCounts) {
    const auto& catalog = AgentTool::catalog();
    // ASSERT stops the test here, because front and back below need a catalogue that is not empty.
    ASSERT_EQ(catalog.size(), 18u);
    EXPECT_EQ(catalog.front().name, "zizarer_status");
    EXPECT_EQ(catalog.back().name, "zizarer_delete_permanently");
    std::map<std::string, int> counts;
    for (const AgentTool& tool : catalog) {
        ++counts[tool.permission];
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(tool.name.rfind("zizarer_", 0), 0u);
        // A required argument missing from properties could not be met by a client, since the
        // schema allows no additional properties.
        for (const std::string& name : tool.required) {
            EXPECT_TRUE(tool.properties.count(name)) << tool.name << " requires unknown " << name;
        }
    }
    // The counts add up to 11 + 3 + 2 + 1 + 1 = 18. Comparing whole maps also catches a misspelt
    // permission, which would appear as an extra key.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"read", 11},
                                                  {"scan", 3},
                                                  {"navigate", 2},
                                                  {"request_trash", 1},
                                                  {"request_permanent", 1}}));

    // Counts the tools a role may use: Explorer has the 11 read tools, Guide adds 3 scan and 2
    // navigate for 16, and Admin reaches all 18.
    auto held = [&](AgentRole role) {
        PermissionSet set = permissions(role);
        return std::count_if(catalog.begin(), catalog.end(),
                             [&](const AgentTool& tool) { return set.count(tool.permission) > 0; });
    };
    EXPECT_EQ(held(AgentRole::Explorer), 11);
    EXPECT_EQ(held(AgentRole::Guide), 16);
    EXPECT_EQ(held(AgentRole::Admin), 18);
}

TEST(AgentTool, DescriptorsAsClientsSeeThem) {
    const auto& catalog = AgentTool::catalog();
    // Returns a copy of the tool. The name must be in the catalogue, as the result of find_if is
    // dereferenced without a check.
    auto find = [&](std::string_view name) {
        return *std::find_if(catalog.begin(), catalog.end(),
                             [&](const AgentTool& t) { return t.name == name; });
    };
    // Compares the whole text, so key order, an empty properties object and an empty required list
    // are pinned too.
    EXPECT_EQ(
        find("zizarer_status").json().text(),
        R"({"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},)"
        R"("description":"Start here. Read permission, current scan, running work and agent request outcomes.",)"
        R"("inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},)"
        R"("name":"zizarer_status"})");
    AgentJSON trash = find("zizarer_move_to_trash").json();
    // Moving to the trash is neither read-only nor marked destructive, so both hints are false.
    EXPECT_EQ(trash["annotations"]["readOnlyHint"], AgentJSON(false));
    EXPECT_EQ(trash["annotations"]["destructiveHint"], AgentJSON(false));
    EXPECT_EQ(trash["inputSchema"]["required"].text(), R"(["nodeIDs","reason"])");
    EXPECT_EQ(
        trash["inputSchema"]["properties"]["nodeIDs"].text(),
        R"({"items":{"minimum":0,"type":"integer"},"maxItems":20,"minItems":1,"type":"array","uniqueItems":true})");
    EXPECT_EQ(trash["inputSchema"]["properties"]["reason"].text(),
              R"({"maxLength":4096,"type":"string"})");
    // The names offered here are the ones the argument check accepts for this tool further down.
    EXPECT_EQ(find("zizarer_read_skill").json()["inputSchema"]["properties"]["name"]["enum"].text(),
              R"(["free-up-space","investigate-growth"])");
    EXPECT_EQ(find("zizarer_scan_summary").json()["inputSchema"]["properties"]["limit"].text(),
              R"({"maximum":200,"minimum":1,"type":"integer"})");
    EXPECT_EQ(find("zizarer_reveal_path").description.find("Finder"), std::string::npos);
}

TEST(AgentProcedures, TextsNameRealToolsAndEachOther) {
    // The growth procedure sends the agent to these tools by name, so renaming one in the
    // catalogue must fail here until the text follows.
    for (std::string_view tool : {"zizarer_status", "zizarer_scan_history", "zizarer_changes"}) {
        const auto& catalog = AgentTool::catalog();
        EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(),
                                [&](const AgentTool& t) { return t.name == tool; }));
        EXPECT_NE(AgentProcedures::growth.find(tool), std::string_view::npos);
    }
    // The growth text must point to the cleanup procedure under its current name.
    EXPECT_NE(AgentProcedures::growth.find(AgentProcedures::kCleanupName), std::string_view::npos);
    EXPECT_NE(AgentProcedures::cleanup.find("zizarer_status"), std::string_view::npos);
    // The cleanup text has to stay on a single line.
    EXPECT_EQ(AgentProcedures::cleanup.find('\n'), std::string_view::npos);
}

// Every tool's arguments are checked against its own input schema: a value of
// the wrong type or out of range is refused with the argument's name; what
// the schema allows passes. Undeclared and missing arguments are the
// executor's own check.
TEST(AgentTool, ArgumentsAreCheckedAgainstTheirSchema) {
    using Object = AgentJSON::Object;
    using Array = AgentJSON::Array;
    struct Case {
        const char* tool;
        AgentJSON arguments;
        // No value means the arguments pass; otherwise the full message is compared, prefix and
        // tool name included.
        std::optional<std::string> error;
    };
    const std::string prefix = "Invalid arguments for tool ";
    // Repeats a text by count, not by bytes: 4096 times U+00E9 is 8192 bytes of UTF-8 but still
    // 4096 characters, and so just within the limit.
    auto repeated = [](const std::string& text, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) {
            out += text;
        }
        return out;
    };
    // Rows sit on both sides of each limit: 4096 characters pass and 4097 fail; limit 0 and 201
    // fail while 200.0 passes as a whole number. 2.5, true and "5" are not integers, and null does
    // not count as absent. Node lists hold 1 to 20 entries, counted before repeats are merged: {1,
    // 1} passes, yet 21 times the same number fails. The undeclared argument passes because this
    // check looks at declared ones.
    const Case cases[] = {
        {"zizarer_search_files", Object{{"query", 42}},
         prefix + "zizarer_search_files: \"query\" must be a string of at most 4096 characters."},
        {"zizarer_search_files", Object{{"query", std::string(4097, 'q')}},
         prefix + "zizarer_search_files: \"query\" must be a string of at most 4096 characters."},
        {"zizarer_search_files", Object{{"query", repeated("\u00e9", 4096)}}, std::nullopt},  // characters, not bytes
        {"zizarer_search_files", Object{{"query", "report"}, {"extension", "pdf"}, {"minimumBytes", 0}},
         std::nullopt},
        {"zizarer_search_files", Object{{"minimumBytes", -1}},
         prefix + "zizarer_search_files: \"minimumBytes\" must be an integer of at least 0."},
        {"zizarer_search_files", Object{{"minimumBytes", "5"}},
         prefix + "zizarer_search_files: \"minimumBytes\" must be an integer of at least 0."},
        {"zizarer_search_files", Object{{"limit", 0}},
         prefix + "zizarer_search_files: \"limit\" must be an integer from 1 to 200."},
        {"zizarer_search_files", Object{{"limit", 201}},
         prefix + "zizarer_search_files: \"limit\" must be an integer from 1 to 200."},
        {"zizarer_search_files", Object{{"limit", 2.5}},
         prefix + "zizarer_search_files: \"limit\" must be an integer from 1 to 200."},
        {"zizarer_search_files", Object{{"limit", true}},
         prefix + "zizarer_search_files: \"limit\" must be an integer from 1 to 200."},
        {"zizarer_search_files", Object{{"limit", 200.0}, {"offset", 0}}, std::nullopt},
        {"zizarer_list_folder", Object{{"nodeID", nullptr}},
         prefix + "zizarer_list_folder: \"nodeID\" must be an integer of at least 0."},
        {"zizarer_read_skill", Object{{"name", "free-up-space"}}, std::nullopt},
        {"zizarer_read_skill", Object{{"name", "nope"}},
         prefix + "zizarer_read_skill: \"name\" must be one of \"free-up-space\", \"investigate-growth\"."},
        {"zizarer_measure_removal", Object{{"nodeIDs", Array{1, 2}}}, std::nullopt},
        {"zizarer_measure_removal", Object{{"nodeIDs", Array{}}},
         prefix + "zizarer_measure_removal: \"nodeIDs\" must be an array of 1 to 20 integers of at least "
                  "0."},
        {"zizarer_measure_removal", Object{{"nodeIDs", Array{1, 1}}}, std::nullopt},  // taken once
        {"zizarer_measure_removal", Object{{"nodeIDs", Array{1, -2}}},
         prefix + "zizarer_measure_removal: \"nodeIDs\" must be an array of 1 to 20 integers of at least "
                  "0."},
        {"zizarer_measure_removal", Object{{"nodeIDs", Array(21, AgentJSON(1))}},
         prefix + "zizarer_measure_removal: \"nodeIDs\" must be an array of 1 to 20 integers of at least "
                  "0."},
        {"zizarer_measure_removal", Object{{"nodeIDs", 3}},
         prefix + "zizarer_measure_removal: \"nodeIDs\" must be an array of 1 to 20 integers of at least "
                  "0."},
        {"zizarer_move_to_trash", Object{{"nodeIDs", Array{3}}, {"reason", Array{}}},
         prefix + "zizarer_move_to_trash: \"reason\" must be a string of at most 4096 characters."},
        {"zizarer_status", Object{{"undeclared", 1}}, std::nullopt},
        {"zizarer_status", Object{}, std::nullopt},
    };
    for (const Case& c : cases) {
        const AgentTool* tool = AgentTool::find(c.tool);
        // ASSERT, since the next line dereferences the pointer; a mistyped tool name in the table
        // ends the test here.
        ASSERT_NE(tool, nullptr) << c.tool;
        EXPECT_EQ(tool->argumentError(c.arguments), c.error) << c.tool << " " << c.arguments.text();
    }
    // An unknown tool gives a null pointer, which callers have to test for.
    EXPECT_EQ(AgentTool::find("zizarer_format_disk"), nullptr);
    // Every declared argument of every tool is of a kind the check knows.
    for (const AgentTool& tool : AgentTool::catalog()) {
        for (const auto& [name, schema] : tool.properties) {
            const std::string* type = schema["type"].string();
            // A schema without a text type gives a null pointer, so this must hold before the
            // comparison dereferences it.
            ASSERT_TRUE(type) << tool.name << " " << name;
            // A property of a further kind, such as "boolean", fails here until this list is
            // extended along with the check itself.
            EXPECT_TRUE(*type == "integer" || *type == "string" || *type == "array") << tool.name << " " << name;
        }
    }
}

// What an agent reads speaks of this system: no storage, place or product of
// another one.
TEST(AgentTool, AgentTextsSpeakOfThisSystem) {
    // Each text is paired with a label for the failure message. The views point into the
    // procedures and the catalogue, so no description is copied.
    std::vector<std::pair<std::string, std::string_view>> texts = {
        {"cleanup procedure", AgentProcedures::cleanup}, {"growth procedure", AgentProcedures::growth}};
    for (const AgentTool& tool : AgentTool::catalog()) {
        // Covers the tools' own descriptions; texts inside their property schemas are not
        // searched.
        texts.emplace_back(tool.name, tool.description);
    }
    for (const auto& [where, text] : texts) {
        // The search is a plain substring match that respects letter case: "Finder" is found
        // inside a longer word, while "finder" is not reported.
        for (const char* word : {"APFS", "Finder", "Full Disk Access", "your Mac", "this Mac", "macOS", "purgeable",
                                 "Keychain", "Spotlight", "Time Machine"}) {
            EXPECT_EQ(text.find(word), std::string_view::npos) << where << " says " << word << ": " << text;
        }
    }
}
