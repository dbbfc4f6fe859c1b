// SPDX-License-Identifier: MIT
// The accept call of the socket server, replaceable by tests to inject
// failures (EMFILE and the like cannot be provoked reliably: Linux reserves
// the descriptor of a blocked accept before it waits).
#pragma once

#include <sys/socket.h>

#include <atomic>

namespace agentbridge::detail {

using AcceptCall = int (*)(int fd, sockaddr* address, socklen_t* length, int flags);
// ::accept4 unless a test has put another function here.
extern std::atomic<AcceptCall> acceptCall;

}  // namespace agentbridge::detail
