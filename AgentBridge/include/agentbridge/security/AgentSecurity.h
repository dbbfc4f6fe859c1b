// SPDX-License-Identifier: MIT
// The agent folder, the socket path, private saves and loads, tokens,
// digests and the bridge's one error.
#pragma once

#include <string>
#include <string_view>

#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/Error.h"

// Stateless; every function may run on any thread. Failures are
// diskcore::EngineError("Zizarer.AgentAccess", 1, sentence) unless a function
// says it passes on a POSIX error.
namespace agentbridge::AgentSecurity {

inline constexpr std::string_view kErrorDomain = "Zizarer.AgentAccess";
inline constexpr size_t kMaximumPolicyBytes = 2 * 1024 * 1024;
// sun_path holds 108 bytes on Linux, one of them the closing zero.
inline constexpr size_t kMaximumSocketPathBytes = 107;

// The bridge's error: domain "Zizarer.AgentAccess", code 1, `message`.
diskcore::EngineError failure(std::string message);

// The agent folder: $XDG_DATA_HOME/Zizarer/Agent Bridge ($XDG_DATA_HOME
// defaults to ~/.local/share; a relative value is ignored).
std::string directory();

// The folder that holds the agent sockets: $XDG_RUNTIME_DIR when it is a
// folder of the real user without group or other bits, else
// /run/user/<uid> under the same test, else "/tmp". The application and the
// helper both use this, so an MCP host that drops XDG_RUNTIME_DIR still finds
// the socket.
std::string runtimeDirectory();

// The socket path of the default agent folder: <runtime>/zizarer/agent.sock,
// or /tmp/zizarer-agent-<uid>/agent.sock when the runtime is /tmp.
std::string socketPath();
// The socket path of `folder`: the default path when its standardized form is
// the default agent folder's; otherwise the socket folder gets "-" plus the
// first 16 hexadecimal digits of hash(standardized folder):
// <runtime>/zizarer-<16 hex>/agent.sock or
// /tmp/zizarer-agent-<uid>-<16 hex>/agent.sock.
std::string socketPath(std::string_view folder);

// Creates `folder` when missing (missing parents too, each new one 0700;
// creation errors pass on as POSIX errors), then refuses with "The agent
// directory must belong to your account and be private (0700)." unless
// lstat shows a folder (not a link) of the real user without group or other
// bits. A wrong mode is refused, never repaired.
void preparePrivateDirectory(const std::string& folder);

// Replaces `file` atomically with `text` (mode 0600): the parent is prepared
// as a private folder; over 2 MiB fails with "Agent policy reached its
// storage limit."; a hidden temporary "."+UUID+".tmp" beside it is created
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, written, fsynced and renamed over the
// file, then the folder is fsynced; the temporary is removed on every way
// out. Failures: "Cannot save agent policy." (create, write), "Cannot commit
// agent policy." (fsync, rename). The old file is untouched on failure.
void saveText(std::string_view text, const std::string& file);
// saveText of the value's compact JSON (encoding errors pass on).
void save(const AgentJSON& value, const std::string& file);

// Reads `file` after checking it: opened O_RDONLY|O_NONBLOCK|O_NOFOLLOW|
// O_CLOEXEC ("Agent policy is unavailable." when that fails), fstat must
// show a regular file of the real user without group or other bits and at
// most 2 MiB ("Agent policy must be a private regular file."), read in 8 KiB
// chunks ("Cannot read agent policy.", "Agent policy is too large." when it
// grew past 2 MiB).
std::string loadText(const std::string& file);
// loadText, decoded as one JSON value (decoder errors pass on).
AgentJSON load(const std::string& file);

// 32 bytes from OpenSSL's generator as unpadded base64url (43 characters).
// Throws "Could not create secure session identity." when it fails.
std::string randomToken();

// SHA-256 of the UTF-8 bytes as 64 lower-case hexadecimal digits.
std::string hash(std::string_view text);

// True exactly for 64 characters of 0-9 and a-f.
bool validHash(std::string_view text) noexcept;

// A new random UUID, upper-case hyphenated.
std::string randomUUID();

}  // namespace agentbridge::AgentSecurity
