// SPDX-License-Identifier: MIT
// Token and tool accounting: what the readers record per tool call and shell
// command, and the efficiency report built from the finished sessions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "larkspool/records/Session.h"

namespace larkspool {

// Counts a tool call: tool_calls and the tool's entry grow; a call whose
// (name, input) fingerprint was seen before in the same transcript file counts
// as repeated unless the tool polls ("wait", "sleep", "Monitor", "wait_agent",
// "TaskOutput", "list_agents"); "Read" without a "limit" or "offset" key in
// its input text counts as a whole-file read. `input` is the call's input as
// canonical compact JSON (empty without input). Not thread-safe.
void recordToolCall(Usage& usage, std::string_view name, std::string_view input);

// Counts a shell command under its label ("git status", "npm test", "cat"…):
// leading assignments are skipped, "cd … &&" moves on to the next command,
// the program name is the first word after its last "/", and the two-word
// tools take a plain subcommand. A command without a program name records
// nothing. "cat", "less" and "more" count as whole-file reads.
void recordCommand(Usage& usage, std::string_view command);

// The label recordCommand would count `command` under; empty for none.
std::string commandLabel(std::string_view command);

// The (name, count) pairs with the highest counts, ties by name in byte
// order, at most 8.
std::vector<std::pair<std::string, uint64_t>> topEntries(
    const std::unordered_map<std::string, uint64_t>& counts);

// One session of the efficiency report.
struct EfficiencyRow {
    std::string id;
    std::string_view source;
    double startedAt = 0.0;
    uint64_t turns = 0;
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t cacheRead = 0;
    uint64_t cacheWrite = 0;
    uint64_t reasoning = 0;
    uint64_t toolCalls = 0;
    uint64_t repeatedCalls = 0;
    uint64_t failedCalls = 0;
    uint64_t toolResultBytes = 0;
    uint64_t wholeFileReads = 0;
    std::vector<std::pair<std::string, uint64_t>> topTools;
    std::vector<std::pair<std::string, uint64_t>> topCommands;
};

// One row per session, in order, except sessions whose turns, tool calls and
// cache-read tokens are all zero. With `redact`, tool names and command
// labels are masked like message texts before they are ranked, so entries
// that mask to the same text count together.
std::vector<EfficiencyRow> efficiencyRows(const std::vector<Session>& sessions, bool redact);

// The text of efficiency.json: compact, members in key order, no final line break.
std::string efficiencyJson(const std::vector<EfficiencyRow>& rows);

}  // namespace larkspool
