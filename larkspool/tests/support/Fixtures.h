// SPDX-License-Identifier: MIT
// A small history of both assistants for end-to-end runs.
#pragma once

#include <string>
#include <vector>

#include "larkspool/records/Session.h"
#include "support/TestFolder.h"

namespace larkspool::test {

// Writes into `folder`:
//   home/.claude: two projects (alpha with a subagent transcript, a queued
//     prompt typed twice and an AI title; beta with a credential) and a
//     history.jsonl with one duplicate, one lost prompt of beta and one
//     pruned session;
//   home/.codex: a rollout with injected context, a tool call, token counts
//     and a compaction that recovers one prompt; an archived rollout; the
//     session index; and a history.jsonl with one pruned session.
// All transcript times fall on 2024-03-01 .. 2024-03-04 (UTC).
void writeHistoryFixture(const TestFolder& folder);

// The messages of `session` in time order as "U:text" / "A:text", with
// "@model" after texts that have a model when `withModels`.
std::vector<std::string> messageTexts(const Session& session, bool withModels = false);

// The credential the beta project's prompt holds.
inline constexpr const char* kFixtureSecret = "AKIAIOSFODNN7EXAMPLE";

}  // namespace larkspool::test
