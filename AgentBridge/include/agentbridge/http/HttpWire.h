// SPDX-License-Identifier: MIT
// Reading one request from and writing one response to a connected socket,
// with the listener's limits and header rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "agentbridge/http/AgentHTTPRequest.h"
#include "agentbridge/http/AgentHTTPResponse.h"
#include "diskcore/foundation/Error.h"

namespace agentbridge::http {

inline constexpr size_t kReadSize = 8192;
inline constexpr size_t kMaxHeaderBlock = 16384;
inline constexpr size_t kMaxTarget = 8192;
inline constexpr size_t kMaxBody = 1048576;
inline constexpr size_t kMaxResponseBody = 1048576;

using Clock = std::chrono::steady_clock;

// The failure every step of this file reports: domain "Zizarer.AgentAccess",
// code 1, the message given (the error AgentSecurity::failure makes; made
// here so that the reader builds alone into its fuzzer).
diskcore::EngineError failure(std::string message);

// Host, Transfer-Encoding and Origin rules for a map of lower-cased names:
// "host" must equal "127.0.0.1:<port>", "transfer-encoding" must be absent,
// and "origin", when present, must equal "http://127.0.0.1:<port>". Throws
// "Host or browser origin refused." otherwise.
void validateHeaders(const std::map<std::string, std::string>& headers, uint16_t port);

// Reads one request from the connected socket `fd` (blocking or not). Every
// wait for data ends at `deadline` or after `perCall`, whichever comes first;
// a wait that ends without data is a failed read. Throws the reading failure
// whose message names the broken rule ("Incomplete HTTP headers.", "HTTP
// headers too large.", "Invalid HTTP headers.", "Invalid HTTP request line.",
// "Invalid HTTP header.", "Invalid or duplicate HTTP header.", "Host or browser
// origin refused.", "Invalid HTTP content length.", "HTTP pipelining is
// refused.", "Incomplete HTTP body."). Never holds more than 16,384 + 8,192
// bytes of header data or content-length bytes of body.
AgentHTTPRequest readRequest(int fd, uint16_t port, Clock::time_point deadline,
                             std::chrono::milliseconds perCall);

// The bytes of `response` on the wire: status line ("OK" below 400, "Error"
// from 400), the handler's headers plus the five fixed ones sorted by name,
// the body. Throws "HTTP response too large." for a body over 1 MiB and
// "Invalid HTTP response header." for a CR or LF in a header name or value.
std::string responseBytes(const AgentHTTPResponse& response);

// Writes `response` to `fd` whole before `deadline` (each wait also bounded by
// `perCall`). Throws as `responseBytes`, or "HTTP connection closed." when the
// peer is gone or the time runs out; the broken-pipe signal is never raised.
void writeResponse(const AgentHTTPResponse& response, int fd, Clock::time_point deadline,
                   std::chrono::milliseconds perCall);

// The reply to every request that fails to read: 400 {"error":"invalid_request"}.
AgentHTTPResponse invalidRequestResponse();

}  // namespace agentbridge::http
