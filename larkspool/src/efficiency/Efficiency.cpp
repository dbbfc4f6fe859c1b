// SPDX-License-Identifier: MIT
#include "larkspool/efficiency/Efficiency.h"

#include <algorithm>
#include <array>

#include "diskcore/foundation/JsonWriter.h"
#include "larkspool/efficiency/SipHash.h"
#include "larkspool/json/JsonText.h"
#include "larkspool/records/Counting.h"
#include "larkspool/text/Redaction.h"
#include "larkspool/text/UnicodeText.h"

namespace larkspool {

namespace {

// Turns tool calls and shell commands into usage counts, then ranks them per session and writes
// them as JSON. recordToolCall and recordCommand add to a Usage while a transcript is read;
// efficiencyRows later copies each active session's counts into a row with its highest-ranked
// tools and commands, and efficiencyJson serialises those rows. Names stay unmasked in Usage,
// since redaction is applied only when the rows are built.
constexpr std::array<std::string_view, 6> kPollingTools = {
    "wait", "sleep", "Monitor", "wait_agent", "TaskOutput", "list_agents"};

// Programs whose first argument names the action, so commandLabel keeps two words for them: "git
// status" rather than "git".
constexpr std::array<std::string_view, 11> kTwoWordTools = {
    "gh", "git", "npm", "npx", "pnpm", "yarn", "brew", "cargo", "docker", "kubectl", "wrangler"};

constexpr size_t kTopEntries = 8;

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The 0xFF byte, which valid UTF-8 never contains, marks where each part ends. Without it the
// pairs "ab", "c" and "a", "bc" would give the same hash.
uint64_t fingerprint(std::string_view name, std::string_view input) {
    SipHash13 hash;
    hash.write(name);
    hash.writeByte(0xFF);
    hash.write(input);
    hash.writeByte(0xFF);
    return hash.finish();
}

// Takes letters, digits and inner hyphens, so "run-script" passes while "--version" and "./x"
// fail. The loop relies on decodeAt moving offset past the character it reads.
bool isSubcommand(std::string_view word) {
    if (word.empty() || word.front() == '-') {
        return false;
    }
    size_t offset = 0;
    while (offset < word.size()) {
        char32_t c = text::decodeAt(word, offset);
        if (c != '-' && !text::isAlphanumeric(c)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Repeats are found by comparing hashes of name and input, so the caller must pass equal inputs as
// identical text.
void recordToolCall(Usage& usage, std::string_view name, std::string_view input) {
    addSaturating(usage.toolCalls, 1);
    addSaturating(usage.tools[std::string(name)], 1);
    // The insert comes first so that polling calls are remembered too; they just don't count as
    // repeats. Three identical calls of another tool add two repeats.
    if (!usage.callFingerprints.insert(fingerprint(name, input)).second &&
        !contains(kPollingTools, name)) {
        addSaturating(usage.repeatedCalls, 1);
    }
    if (name == "Read" && input.find("\"limit\"") == std::string_view::npos &&
        input.find("\"offset\"") == std::string_view::npos) {
        addSaturating(usage.wholeFileReads, 1);
    }
}

// Reduces a command line to a short label by skipping leading assignments and "cd ... &&", then
// dropping the program's folder. "FOO=1 cd src && /usr/bin/git status -s" becomes "git status". An
// empty result means there is nothing to count.
std::string commandLabel(std::string_view command) {
    std::string_view text = text::trim(command);
    std::string_view rest;
    std::string_view word;
    while (true) {
        word = text::firstWord(text, rest);
        if (word.empty()) {
            return {};
        }
        if (word.find('=') != std::string_view::npos && word.find('/') == std::string_view::npos) {
            text = rest;
            continue;
        }
        if (word == "cd") {
            // A cd that chains into another command only sets the folder, so the label comes from
            // what follows "&&"; a cd on its own is labelled as such.
            size_t chain = text.find("&&");
            if (chain == std::string_view::npos) {
                return "cd";
            }
            text = text.substr(chain + 2);
            continue;
        }
        break;
    }
    size_t slash = word.rfind('/');
    std::string_view program = slash == std::string_view::npos ? word : word.substr(slash + 1);
    // The name is empty when the word ends in a slash, as in "bin/".
    if (program.empty() || program.front() == '-') {
        return {};
    }
    std::string label(program);
    if (contains(kTwoWordTools, program)) {
        std::string_view ignored;
        // rest still holds what followed the program word in the last firstWord call.
        std::string_view second = text::firstWord(rest, ignored);
        if (isSubcommand(second)) {
            label += ' ';
            label += second;
        }
    }
    return label;
}

void recordCommand(Usage& usage, std::string_view command) {
    std::string label = commandLabel(command);
    if (label.empty()) {
        return;
    }
    // The label has lost its folder and arguments by now, so "/bin/cat notes.txt" counts as well.
    if (label == "cat" || label == "less" || label == "more") {
        addSaturating(usage.wholeFileReads, 1);
    }
    addSaturating(usage.commands[label], 1);
}

// Equal counts are ordered by name, which keeps the result independent of the map's iteration
// order: b=3, a=3, c=5 gives c, a, b.
std::vector<std::pair<std::string, uint64_t>> topEntries(
    const std::unordered_map<std::string, uint64_t>& counts) {
    std::vector<std::pair<std::string, uint64_t>> entries(counts.begin(), counts.end());
    auto order = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    size_t kept = std::min(entries.size(), kTopEntries);
    // Only the first kept entries end up ordered; the rest are in no set order and are cut off
    // next.
    std::partial_sort(entries.begin(), entries.begin() + static_cast<ptrdiff_t>(kept),
                      entries.end(), order);
    entries.resize(kept);
    return entries;
}

namespace {

// The entries with their names masked; counts of names that mask alike add up.
std::unordered_map<std::string, uint64_t> maskedCounts(
    const std::unordered_map<std::string, uint64_t>& counts) {
    std::unordered_map<std::string, uint64_t> masked;
    for (const auto& [name, count] : counts) {
        addSaturating(masked[maskCredentials(name)], count);
    }
    return masked;
}

}  // namespace

std::vector<EfficiencyRow> efficiencyRows(const std::vector<Session>& sessions, bool redact) {
    std::vector<EfficiencyRow> rows;
    for (const Session& session : sessions) {
        const Usage& usage = session.usage;
        // All three must be zero for a session to be left out; input or output tokens alone don't
        // keep it.
        if (usage.turns == 0 && usage.toolCalls == 0 && usage.cacheReadTokens == 0) {
            continue;
        }
        EfficiencyRow row;
        row.id = session.id;
        row.source = sourceName(session.source);
        row.startedAt = session.startedAt;
        row.turns = usage.turns;
        row.input = usage.inputTokens;
        row.output = usage.outputTokens;
        row.cacheRead = usage.cacheReadTokens;
        row.cacheWrite = usage.cacheWriteTokens;
        row.reasoning = usage.reasoningTokens;
        row.toolCalls = usage.toolCalls;
        row.repeatedCalls = usage.repeatedCalls;
        row.failedCalls = usage.failedCalls;
        row.toolResultBytes = usage.toolResultBytes;
        row.wholeFileReads = usage.wholeFileReads;
        // Masking comes before ranking, so names that mask alike compete with their summed count
        // and fill one place instead of several.
        row.topTools = topEntries(redact ? maskedCounts(usage.tools) : usage.tools);
        row.topCommands = topEntries(redact ? maskedCounts(usage.commands) : usage.commands);
        rows.push_back(std::move(row));
    }
    return rows;
}

namespace {

// Writes an array of two-element arrays, such as [["ls",4],["git",2]], because the members of a
// JSON object carry no order and the ranking would be lost.
void writePairs(diskcore::JsonWriter& writer, std::string_view name,
                const std::vector<std::pair<std::string, uint64_t>>& pairs) {
    writer.key(name).beginArray();
    for (const auto& [entry, count] : pairs) {
        writer.beginArray().value(entry).value(count).endArray();
    }
    writer.endArray();
}

}  // namespace

// Keys are written in alphabetical order at each level, and that order comes from the sequence of
// calls here, so a new field has to be placed by its name.
std::string efficiencyJson(const std::vector<EfficiencyRow>& rows) {
    diskcore::JsonWriter writer(false);
    writer.beginObject().field("format", "larkspool-efficiency/1").key("sessions").beginArray();
    for (const EfficiencyRow& row : rows) {
        writer.beginObject()
            .field("failed_calls", row.failedCalls)
            .field("id", row.id)
            .field("repeated_calls", row.repeatedCalls)
            .field("source", row.source)
            .key("started_at")
            .raw(jsontext::formatDouble(row.startedAt));
        writer.key("tokens")
            .beginObject()
            .field("cache_read", row.cacheRead)
            .field("cache_write", row.cacheWrite)
            .field("input", row.input)
            .field("output", row.output)
            .field("reasoning", row.reasoning)
            .endObject();
        writer.field("tool_calls", row.toolCalls).field("tool_result_bytes", row.toolResultBytes);
        writePairs(writer, "top_commands", row.topCommands);
        writePairs(writer, "top_tools", row.topTools);
        writer.field("turns", row.turns).field("whole_file_reads", row.wholeFileReads).endObject();
    }
    writer.endArray().endObject();
    return writer.takeText();
}

}  // namespace larkspool
