// SPDX-License-Identifier: MIT
#include "support/Fixtures.h"

namespace larkspool::test {

std::vector<std::string> messageTexts(const Session& session, bool withModels) {
    std::vector<std::string> result;
    for (const Message& message : session.messages.sorted()) {
        std::string text = (message.assistant ? "A:" : "U:") + message.text;
        if (withModels && message.model) {
            text += "@" + *message.model;
        }
        result.push_back(std::move(text));
    }
    return result;
}

void writeHistoryFixture(const TestFolder& folder) {
    folder.write("home/.claude/projects/-work-alpha/a1.jsonl", jsonLines({
        R"({"type":"summary","summary":"ignored"})",
        R"({"type":"user","sessionId":"a1","cwd":"/work/alpha","timestamp":"2024-03-01T10:00:00Z","message":{"role":"user","content":"Add a login page"}})",
        R"({"type":"assistant","sessionId":"a1","timestamp":"2024-03-01T10:00:05Z","message":{"model":"claude-sonnet","content":[{"type":"text","text":"I will add it."},{"type":"tool_use","name":"Bash","input":{"command":"git status"}},{"type":"tool_use","name":"Read","input":{"file_path":"app.js"}}],"usage":{"input_tokens":120,"output_tokens":30,"cache_read_input_tokens":1000,"cache_creation_input_tokens":50}}})",
        R"({"type":"user","sessionId":"a1","timestamp":"2024-03-01T10:00:06Z","message":{"content":[{"type":"tool_result","content":"clean"}]}})",
        R"({"type":"attachment","sessionId":"a1","timestamp":"2024-03-01T10:00:30Z","attachment":{"type":"queued_command","prompt":"Also add logout","origin":{"kind":"human"}}})",
        R"({"type":"user","sessionId":"a1","timestamp":"2024-03-01T10:01:00Z","promptSource":"queued","message":{"content":"Also add logout"}})",
        R"({"type":"assistant","sessionId":"a1","timestamp":"2024-03-01T10:01:30Z","message":{"model":"claude-sonnet","content":[{"type":"text","text":"Done."}]}})",
        R"({"type":"ai-title","sessionId":"a1","aiTitle":"Login page"})",
    }));
    folder.write("home/.claude/projects/-work-alpha/a1/subagents/agent-1.jsonl", jsonLines({
        R"({"type":"user","sessionId":"a1","isSidechain":true,"timestamp":"2024-03-01T10:02:00Z","message":{"content":"Search for auth code"}})",
        R"({"type":"assistant","sessionId":"a1","isSidechain":true,"timestamp":"2024-03-01T10:02:10Z","message":{"model":"claude-haiku","content":[{"type":"text","text":"Found auth.js"}]}})",
    }));
    folder.write("home/.claude/projects/-work-beta/b1.jsonl", jsonLines({
        R"({"type":"user","sessionId":"b1","cwd":"/work/beta","timestamp":"2024-03-02T09:00:00Z","message":{"content":"Deploy with key AKIAIOSFODNN7EXAMPLE now"}})",
        R"({"type":"assistant","sessionId":"b1","timestamp":"2024-03-02T09:00:10Z","message":{"model":"claude-sonnet","content":[{"type":"text","text":"Deployed."}]}})",
    }));
    folder.write("home/.claude/history.jsonl", jsonLines({
        R"({"display":"Add a login page","pastedContents":{},"timestamp":1709287200000,"project":"/work/alpha","sessionId":"a1"})",
        R"({"display":"An earlier lost prompt","pastedContents":{},"timestamp":1709366400000,"project":"/work/beta","sessionId":"b1"})",
        R"({"display":"Old pruned question","pastedContents":{"1":{"content":"pasted detail"}},"timestamp":1709280000000,"project":"/work/old","sessionId":"p1"})",
    }));
    folder.write("home/.codex/sessions/2024/03/03/rollout-c1.jsonl", jsonLines({
        R"({"type":"session_meta","timestamp":"2024-03-03T12:00:00Z","payload":{"id":"c1","cwd":"/work/gamma"}})",
        R"({"type":"turn_context","timestamp":"2024-03-03T12:00:00Z","payload":{"model":"gpt-5"}})",
        R"({"type":"response_item","timestamp":"2024-03-03T12:00:01Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"<environment_context>cwd</environment_context>"}]}})",
        R"({"type":"response_item","timestamp":"2024-03-03T12:00:02Z","payload":{"type":"message","id":"u1","role":"user","content":[{"type":"input_text","text":"Refactor the parser"}]}})",
        R"({"type":"response_item","timestamp":"2024-03-03T12:00:03Z","payload":{"type":"function_call","name":"shell","arguments":{"cmd":"cargo test"}}})",
        R"({"type":"response_item","timestamp":"2024-03-03T12:00:04Z","payload":{"type":"function_call_output","output":"ok"}})",
        R"({"type":"response_item","timestamp":"2024-03-03T12:00:05Z","payload":{"type":"message","id":"a1","role":"assistant","content":[{"type":"output_text","text":"Refactored."}]}})",
        R"({"type":"compacted","timestamp":"2024-03-03T12:30:00Z","payload":{"replacement_history":[{"type":"message","role":"user","content":[{"type":"input_text","text":"Refactor the parser"}]},{"type":"message","role":"user","content":[{"type":"input_text","text":"A compacted-away prompt"}]}]}})",
        R"({"type":"event_msg","timestamp":"2024-03-03T12:30:01Z","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":900,"output_tokens":80,"cached_input_tokens":400,"reasoning_output_tokens":20}}}})",
    }));
    folder.write("home/.codex/archived_sessions/rollout-c2.jsonl", jsonLines({
        R"({"type":"session_meta","timestamp":"2024-03-04T08:00:00Z","payload":{"id":"c2","cwd":"/work/delta"}})",
        R"({"type":"response_item","timestamp":"2024-03-04T08:00:01Z","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"Archived question"}]}})",
        R"({"type":"response_item","timestamp":"2024-03-04T08:00:02Z","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":"Archived answer"}]}})",
    }));
    folder.write("home/.codex/session_index.jsonl", jsonLines({
        R"({"id":"c1","thread_name":"Parser refactor"})",
        R"({"id":"c9","thread_name":"Pruned thread"})",
    }));
    folder.write("home/.codex/history.jsonl", jsonLines({
        R"({"session_id":"c1","text":"Refactor the parser","ts":1709467202})",
        R"({"session_id":"c9","text":"Pruned codex prompt","ts":1709100000})",
    }));
}

}  // namespace larkspool::test
