// SPDX-License-Identifier: MIT
#include "agentbridge/catalog/AgentTool.h"

#include <algorithm>

#include "agentbridge/catalog/AgentProcedures.h"
#include "agentbridge/catalog/AgentRole.h"

namespace agentbridge {
namespace {

using Object = AgentJSON::Object;
using Array = AgentJSON::Array;

// Holds the fixed table of tools an agent can call, and checks call arguments against it. Small
// helpers build the schema pieces that the table rows share. The same properties are published by
// json and enforced by argumentError, so changing a bound here changes both the advertised limit
// and the refusal. fits decides whether a value passes, and described puts the broken rule into
// words. The table is built on first use, and find hands out pointers into it.
AgentJSON identifier() {
    return Object{{"type", "integer"}, {"minimum", 0}};
}
// The length is counted in code points, not bytes: 4096 two-byte letters pass although they take
// 8192 bytes.
AgentJSON text() {
    return Object{{"type", "string"}, {"maxLength", 4096}};
}
AgentJSON limit() {
    return Object{{"type", "integer"}, {"minimum", 1}, {"maximum", 200}};
}
// An empty list is refused as well as one of 21, and one bad entry fails the whole list: [5, -1]
// is refused because of the -1.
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

// Each row gives name, description, permission, properties and required names, in that order, so a
// closing {}, {} means no arguments at all. Offsets and byte counts reuse identifier() because
// they need the same rule, an integer of at least 0.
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
         "and shared extents referenced outside the selection. Reports uncertain bytes; never "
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

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx. For "é" (C3 A9), C3 & C0
// is C0 and counts, A9 & C0 is 80 and does not, so the result is 1. A letter followed by a
// combining accent counts as 2.
size_t codePoints(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// What a value of `schema` is, as the refusal says it: "an integer from 1 to
// 200", "a string of at most 4096 characters", "one of "a", "b"", "an array
// of 1 to 20 integers of at least 0".
std::string described(const AgentJSON& schema, bool plural = false) {
    const std::string type = schema["type"].string() ? *schema["type"].string() : std::string();
    // The choices come before the type because procedureName() also has type "string", and "a
    // string" would not tell the agent which names are accepted.
    if (const Array* choices = schema["enum"].array()) {
        std::string text = "one of ";
        for (size_t i = 0; i < choices->size(); ++i) {
            text += (i ? ", " : "") + (*choices)[i].text();
        }
        return text;
    }
    auto bound = [&](const char* key) { return schema[key].int64(); };
    if (type == "integer") {
        std::string text = plural ? "integers" : "an integer";
        // These tests ask whether a bound exists, not whether it is nonzero, so a minimum of 0 is
        // still spoken: identifier() gives "an integer of at least 0", limit() gives "an integer
        // from 1 to 200".
        if (bound("minimum") && bound("maximum")) {
            text += " from " + std::to_string(*bound("minimum")) + " to " + std::to_string(*bound("maximum"));
        } else if (bound("minimum")) {
            text += " of at least " + std::to_string(*bound("minimum"));
        } else if (bound("maximum")) {
            text += " of at most " + std::to_string(*bound("maximum"));
        }
        return text;
    }
    if (type == "string") {
        std::string text = plural ? "strings" : "a string";
        if (bound("maxLength")) {
            text += " of at most " + std::to_string(*bound("maxLength")) + " characters";
        }
        return text;
    }
    if (type == "array") {
        std::string text = "an array of ";
        if (bound("minItems") && bound("maxItems")) {
            text += std::to_string(*bound("minItems")) + " to " + std::to_string(*bound("maxItems")) + " ";
        }
        // The item schema is described by the same function in the plural, which completes the
        // phrase: identifierList() becomes "an array of 1 to 20 integers of at least 0".
        return text + described(schema["items"], true);
    }
    return "a value of type " + type;
}

// Must stay in step with described: a rule enforced here but not worded there gives the agent a
// refusal that does not name the cause.
bool fits(const AgentJSON& value, const AgentJSON& schema) {
    // A listed value does not pass at once; it still has to meet the type and bounds below.
    if (const Array* choices = schema["enum"].array()) {
        if (std::find(choices->begin(), choices->end(), value) == choices->end()) {
            return false;
        }
    }
    const std::string* type = schema["type"].string();
    if (!type) {
        return true;
    }
    auto bound = [&](const char* key) { return schema[key].int64(); };
    if (*type == "integer") {
        const auto n = value.int64();
        // Both ends are included: for limit(), 1 and 200 pass while 0 and 201 fail. A bound the
        // schema leaves out is not applied.
        return n && (!bound("minimum") || *n >= *bound("minimum")) && (!bound("maximum") || *n <= *bound("maximum"));
    }
    if (*type == "string") {
        const std::string* text = value.string();
        return text && (!bound("maxLength") || codePoints(*text) <= static_cast<uint64_t>(*bound("maxLength")));
    }
    if (*type == "array") {
        const Array* items = value.array();
        // The null test comes first, so the size is read only from a real array. The counts are
        // checked before the items, so an overlong list is refused without looking at its entries.
        if (!items || (bound("minItems") && static_cast<int64_t>(items->size()) < *bound("minItems")) ||
            (bound("maxItems") && static_cast<int64_t>(items->size()) > *bound("maxItems"))) {
            return false;
        }
        // "uniqueItems" is not refused: the tools take a repeated id once.
        return std::all_of(items->begin(), items->end(),
                           [&](const AgentJSON& item) { return fits(item, schema["items"]); });
    }
    // Any type other than the three above is refused. A property of type "boolean", for example,
    // would need its own branch here and in described before a call could pass it.
    return false;
}

}  // namespace

// Returns the sentence for the first argument that breaks its schema, or nullopt. {"limit": 500}
// for zizarer_scan_history ends in "limit" must be an integer from 1 to 200. Only the values of
// known properties are judged: arguments that are not an object, unknown keys and absent required
// names give no error here.
std::optional<std::string> AgentTool::argumentError(const AgentJSON& arguments) const {
    const Object* given = arguments.object();
    if (!given) {
        return std::nullopt;
    }
    for (const auto& [key, value] : *given) {
        auto schema = properties.find(key);
        if (schema != properties.end() && !fits(value, schema->second)) {
            return "Invalid arguments for tool " + name + ": \"" + key + "\" must be " +
                   described(schema->second) + ".";
        }
    }
    return std::nullopt;
}

// The pointer leads into the static catalog, so the caller must not free it and it stays valid
// while the program runs. An unknown name gives nullptr.
const AgentTool* AgentTool::find(std::string_view name) {
    const auto& tools = catalog();
    auto it = std::find_if(tools.begin(), tools.end(), [&](const AgentTool& t) { return t.name == name; });
    return it == tools.end() ? nullptr : &*it;
}

AgentJSON AgentTool::json() const {
    Array requiredNames(required.begin(), required.end());
    AgentJSON schema = Object{{"type", "object"},
                              {"properties", properties},
                              {"required", std::move(requiredNames)},
                              {"additionalProperties", false}};
    // The read-only hint follows from the permission, so a new row needs no flag of its own. The
    // destructive hint is false even for the two removal tools, since they are described as only
    // requesting a review.
    AgentJSON annotations = Object{{"readOnlyHint", permission == permission::kRead},
                                   {"destructiveHint", false},
                                   {"openWorldHint", false}};
    return Object{{"name", name},
                  {"description", description},
                  {"inputSchema", std::move(schema)},
                  {"annotations", std::move(annotations)}};
}

const std::vector<AgentTool>& AgentTool::catalog() {
    // A function-local static is initialized once, even when several threads make the first call
    // together. The vector is const and never rebuilt, which keeps the pointers from find valid.
    static const std::vector<AgentTool> tools = buildCatalog();
    return tools;
}

}  // namespace agentbridge
