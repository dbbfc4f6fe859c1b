// SPDX-License-Identifier: MIT
#include "agentbridge/catalog/AgentTool.h"

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentRole.h"

namespace agentbridge {
namespace {

using Object = AgentJSON::Object;
using Array = AgentJSON::Array;

AgentJSON identifier() {
    return Object{{"type", "integer"}, {"minimum", 0}};
}
AgentJSON text() {
    return Object{{"type", "string"}, {"maxLength", 4096}};
}
AgentJSON limit() {
    return Object{{"type", "integer"}, {"minimum", 1}, {"maximum", 200}};
}
AgentJSON identifierList() {
    return Object{{"type", "array"},
                  {"items", identifier()},
                  {"minItems", 1},
                  {"maxItems", 20},
                  {"uniqueItems", true}};
}
AgentJSON procedureName() {
    return Object{{"type", "string"},
                  {"enum", Array{AgentProcedures::kCleanupName, AgentProcedures::kGrowthName}}};
}

std::vector<AgentTool> buildCatalog() {
    const std::string read(permission::kRead);
    const std::string scan(permission::kScan);
    const std::string navigate(permission::kNavigate);
    return {
        {"zizarer_status",
         "Start here. Read permission, current scan, running work and agent request outcomes.",
         read,
         {},
         {}},
        {"zizarer_read_skill",
         "Read cleanup or growth procedures before recommending changes.",
         read,
         {{"name", procedureName()}},
         {"name"}},
        {"zizarer_scan_summary",
         "Current scan totals and largest scanned entries; allocation is attributed bytes, not "
         "guaranteed reclaimed "
         "space.",
         read,
         {{"limit", limit()}},
         {}},
        {"zizarer_list_folder",
         "List children of a directory in the current scan.",
         read,
         {{"nodeID", identifier()}, {"limit", limit()}, {"offset", identifier()}},
         {"nodeID"}},
        {"zizarer_search_files",
         "Search current scan metadata by name/path, extension and minimum attributed bytes; never "
         "reads file "
         "contents.",
         read,
         {{"query", text()},
          {"extension", text()},
          {"minimumBytes", identifier()},
          {"limit", limit()},
          {"offset", identifier()}},
         {}},
        {"zizarer_cleanup_suggestions",
         "Read existing cleanup candidates and guidance, without staging or running commands.",
         read,
         {{"limit", limit()}},
         {}},
        {"zizarer_dev_artifacts",
         "Read developer artifacts already identified by the app, grouped by project.",
         read,
         {{"limit", limit()}},
         {}},
        {"zizarer_measure_removal",
         "Measure fresh per-path and joint file allocation for up to 20 scanned items, accounting "
         "for hard links "
         "and full APFS clone references outside the selection. Reports uncertain bytes; never "
         "promises actual "
         "volume free space or removes files.",
         read,
         {{"nodeIDs", identifierList()}},
         {"nodeIDs"}},
        {"zizarer_scan_history",
         "Read bounded saved scan history, without arbitrary filesystem access.",
         read,
         {{"limit", limit()}},
         {}},
        {"zizarer_changes",
         "Compare per-file metadata from two saved scans of the same root; legacy records fall "
         "back to top-level "
         "totals.",
         read,
         {{"before", text()}, {"after", text()}, {"query", text()}, {"limit", limit()}},
         {"before", "after"}},
        {"zizarer_duplicates",
         "Read duplicate groups found by the app.",
         read,
         {{"limit", limit()}},
         {}},
        {"zizarer_find_duplicates",
         "Start checksum duplicate discovery for the current scan.",
         scan,
         {},
         {}},
        {"zizarer_start_scan",
         "Scan an already approved root; arbitrary paths require approval in the app first.",
         scan,
         {{"root", text()}},
         {"root"}},
        {"zizarer_cancel_scan", "Cancel a scan started by this agent session.", scan, {}, {}},
        {"zizarer_show",
         "Navigate to an existing Zizarer section or scanned folder.",
         navigate,
         {{"section", text()}, {"nodeID", identifier()}},
         {}},
        {"zizarer_reveal_path",
         "Reveal an existing scan node in the file manager; never opens file contents.",
         navigate,
         {{"nodeID", identifier()}},
         {"nodeID"}},
        {"zizarer_move_to_trash",
         "Request up to 20 scanned items for native review. This tool NEVER removes, moves or "
         "approves anything.",
         std::string(permission::kRequestTrash),
         {{"nodeIDs", identifierList()}, {"reason", text()}},
         {"nodeIDs", "reason"}},
        {"zizarer_delete_permanently",
         "Request permanent deletion for native review. This tool NEVER deletes or approves "
         "anything.",
         std::string(permission::kRequestPermanent),
         {{"nodeIDs", identifierList()}, {"reason", text()}},
         {"nodeIDs", "reason"}},
    };
}

}  // namespace

AgentJSON AgentTool::json() const {
    Array requiredNames(required.begin(), required.end());
    AgentJSON schema = Object{{"type", "object"},
                              {"properties", properties},
                              {"required", std::move(requiredNames)},
                              {"additionalProperties", false}};
    AgentJSON annotations = Object{{"readOnlyHint", permission == permission::kRead},
                                   {"destructiveHint", false},
                                   {"openWorldHint", false}};
    return Object{{"name", name},
                  {"description", description},
                  {"inputSchema", std::move(schema)},
                  {"annotations", std::move(annotations)}};
}

const std::vector<AgentTool>& AgentTool::catalog() {
    static const std::vector<AgentTool> tools = buildCatalog();
    return tools;
}

}  // namespace agentbridge
