// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/catalog/AgentTool.h"

using namespace agentbridge;

TEST(AgentRole, RolesTitlesAndNestedPermissions) {
    struct Case {
        AgentRole role;
        const char* raw;
        const char* title;
        PermissionSet permissions;
    };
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
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(kAllAgentRoles[i], c.role);
        EXPECT_EQ(rawValue(c.role), c.raw);
        EXPECT_EQ(title(c.role), c.title);
        EXPECT_EQ(permissions(c.role), c.permissions);
        EXPECT_EQ(agentRole(c.raw), c.role);
    }
    for (const char* text : {"Explorer", "ADMIN", "", "admin ", "root"}) {
        EXPECT_EQ(agentRole(text), std::nullopt) << text;
    }
}

TEST(AgentTool, CatalogHasEighteenToolsWithTheirPermissionCounts) {
    const auto& catalog = AgentTool::catalog();
    ASSERT_EQ(catalog.size(), 18u);
    EXPECT_EQ(catalog.front().name, "zizarer_status");
    EXPECT_EQ(catalog.back().name, "zizarer_delete_permanently");
    std::map<std::string, int> counts;
    for (const AgentTool& tool : catalog) {
        ++counts[tool.permission];
        EXPECT_EQ(tool.name.rfind("zizarer_", 0), 0u);
        for (const std::string& name : tool.required) {
            EXPECT_TRUE(tool.properties.count(name)) << tool.name << " requires unknown " << name;
        }
    }
    EXPECT_EQ(counts, (std::map<std::string, int>{{"read", 11},
                                                  {"scan", 3},
                                                  {"navigate", 2},
                                                  {"request_trash", 1},
                                                  {"request_permanent", 1}}));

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
    auto find = [&](std::string_view name) {
        return *std::find_if(catalog.begin(), catalog.end(),
                             [&](const AgentTool& t) { return t.name == name; });
    };
    EXPECT_EQ(
        find("zizarer_status").json().text(),
        R"({"annotations":{"destructiveHint":false,"openWorldHint":false,"readOnlyHint":true},)"
        R"("description":"Start here. Read permission, current scan, running work and agent request outcomes.",)"
        R"("inputSchema":{"additionalProperties":false,"properties":{},"required":[],"type":"object"},)"
        R"("name":"zizarer_status"})");
    AgentJSON trash = find("zizarer_move_to_trash").json();
    EXPECT_EQ(trash["annotations"]["readOnlyHint"], AgentJSON(false));
    EXPECT_EQ(trash["annotations"]["destructiveHint"], AgentJSON(false));
    EXPECT_EQ(trash["inputSchema"]["required"].text(), R"(["nodeIDs","reason"])");
    EXPECT_EQ(
        trash["inputSchema"]["properties"]["nodeIDs"].text(),
        R"({"items":{"minimum":0,"type":"integer"},"maxItems":20,"minItems":1,"type":"array","uniqueItems":true})");
    EXPECT_EQ(trash["inputSchema"]["properties"]["reason"].text(),
              R"({"maxLength":4096,"type":"string"})");
    EXPECT_EQ(find("zizarer_read_skill").json()["inputSchema"]["properties"]["name"]["enum"].text(),
              R"(["free-up-space","investigate-growth"])");
    EXPECT_EQ(find("zizarer_scan_summary").json()["inputSchema"]["properties"]["limit"].text(),
              R"({"maximum":200,"minimum":1,"type":"integer"})");
    EXPECT_EQ(find("zizarer_reveal_path").description.find("Finder"), std::string::npos);
}

TEST(AgentProcedures, TextsNameRealToolsAndEachOther) {
    for (std::string_view tool : {"zizarer_status", "zizarer_scan_history", "zizarer_changes"}) {
        const auto& catalog = AgentTool::catalog();
        EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(),
                                [&](const AgentTool& t) { return t.name == tool; }));
        EXPECT_NE(AgentProcedures::growth.find(tool), std::string_view::npos);
    }
    EXPECT_NE(AgentProcedures::growth.find(AgentProcedures::kCleanupName), std::string_view::npos);
    EXPECT_NE(AgentProcedures::cleanup.find("zizarer_status"), std::string_view::npos);
    EXPECT_EQ(AgentProcedures::cleanup.find('\n'), std::string_view::npos);
}
