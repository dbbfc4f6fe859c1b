// SPDX-License-Identifier: MIT
// The client side of the agent socket, and the line framing both sides use.
#pragma once

#include <sys/un.h>

#include <string>
#include <string_view>

#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/UniqueFd.h"

// One connection carries one request line and one reply line. Every failure
// is AgentSecurity::failure(sentence) unless told otherwise; every function
// may run on any thread and closes what it opened before it throws.
namespace agentbridge::AgentSocketClient {

// The bound of every line, its line feed not counted.
inline constexpr size_t maximumMessageBytes = 1048576;
// Receive and send time-out of every connection, both sides.
inline constexpr int kTimeoutSeconds = 10;

// Sends `request` to the socket at `path` over a new connection and returns
// the decoded reply (decoder errors pass on as "JSONDecoder").
AgentJSON request(const AgentBridgeRequest& request, const std::string& path);

// A connected socket after every check: the socket's folder is prepared as
// a private folder (AgentSecurity::preparePrivateDirectory, its error passes
// on); the path must be a socket of the real user without group or other
// bits and must accept ("Open Zizarer and enable AI Agents to connect.");
// the listener's SO_PEERCRED uid must be getuid() ("The listener belongs to
// another account."). SOCK_CLOEXEC, 10 s time-outs; writes use
// MSG_NOSIGNAL.
diskcore::UniqueFd connect(const std::string& path);

// The filesystem socket address of `path` and its length for bind/connect.
// Over 107 bytes or with a zero byte: "The agent socket path is too long.".
struct Address {
    sockaddr_un address;
    socklen_t length;
};
Address address(const std::string& path);

// Reads one line from `fd` and returns it without its line feed: reads of at
// most 8 KiB, never past 1 MiB + 1 bytes in all, EINTR retried. Failures:
// "Agent connection closed or timed out." (error, time-out, end of stream
// before the line feed), "Only one message per local connection is
// allowed." (bytes after the line feed in the same read), "Agent message
// exceeds the 1 MiB limit.".
std::string readLine(int fd);

// Writes `bytes` and one line feed with MSG_NOSIGNAL, continuing after
// partial writes. Over 1 MiB: "Agent response exceeds the 1 MiB limit. Use
// pagination." and nothing is written; a failed write: "Cannot write to the
// agent connection.".
void writeLine(std::string_view bytes, int fd);

// Sets close-on-exec and the 10 s receive and send time-outs on `fd`.
void configure(int fd);

}  // namespace agentbridge::AgentSocketClient
