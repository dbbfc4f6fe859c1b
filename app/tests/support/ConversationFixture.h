// SPDX-License-Identifier: MIT
// A small Claude Code transcript: one prompt and one answer of session `id`.
#pragma once

#include <string>

namespace zizarer::test {

inline std::string claudeTranscript(const std::string& id) {
    return R"({"parentUuid":null,"cwd":"/w/p","sessionId":")" + id +
           R"(","uuid":"u1","timestamp":"2024-01-02T10:00:00.000Z","type":"user","message":{"role":"user","content":"fix it"}})"
           "\n"
           R"({"parentUuid":"u1","cwd":"/w/p","sessionId":")" +
           id +
           R"(","uuid":"u2","timestamp":"2024-01-02T10:00:05.000Z","type":"assistant","message":{"role":"assistant","model":"m","content":[{"type":"text","text":"done"}]}})"
           "\n";
}

}  // namespace zizarer::test
