// SPDX-License-Identifier: MIT
// The loopback HTTP listener: one request per connection, read with hard
// limits, answered by an asynchronous handler, then closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "agentbridge/http/AgentHTTPRequest.h"
#include "agentbridge/http/AgentHTTPResponse.h"
#include "agentbridge/http/PeerOwnerLookup.h"

namespace agentbridge {

// Listens on 127.0.0.1 only. The accept thread ("zz.agent.http") hands each
// connection to a thread of its own; at most 16 connections live at once and
// a 17th is closed without a byte written. A request must arrive whole within
// `request` of its accept, and its response must be written within `response`
// of the handler's answer; every single wait is also bounded by `perCall`.
// A request that fails to read gets 400 {"error":"invalid_request"}.
//
// Every local account can reach 127.0.0.1, so before a byte is read each
// connection's other end must belong to this process's effective user (asked
// of `peers`, the system's socket tables by default); any other account, or
// an end whose owner cannot be told, is closed without a byte written, on
// every path alike.
//
// start and stop may be called from any thread. Releasing the listener stops
// it; connections already accepted run to their end either way and may still
// call the handler, so whatever the handler uses must outlive them (wait for
// activeConnections() to reach 0).
class AgentHTTPServer {
public:
    // Called exactly once per handled request, from any thread. Calling it
    // later than the handler's return is fine; the connection waits.
    using Reply = std::function<void(AgentHTTPResponse)>;
    // Called on the connection's thread. It must call the reply (or drop every
    // copy of it, which closes the connection without a response).
    using Handler = std::function<void(AgentHTTPRequest, Reply)>;

    struct Timing {
        std::chrono::milliseconds perCall{10000};
        std::chrono::milliseconds request{10000};
        std::chrono::milliseconds response{10000};
    };

    static constexpr int kMaxConnections = 16;

    AgentHTTPServer();
    explicit AgentHTTPServer(Timing timing);
    // `peers` answers who opened each connection (tests pass a stand-in).
    AgentHTTPServer(Timing timing, std::shared_ptr<const PeerOwnerLookup> peers);
    ~AgentHTTPServer();
    AgentHTTPServer(const AgentHTTPServer&) = delete;
    AgentHTTPServer& operator=(const AgentHTTPServer&) = delete;

    // Listens on 127.0.0.1:`port` (0 picks a free port; `port()` reports it)
    // and serves every request with `handler`. Does nothing while already
    // listening. Throws "Cannot create HTTP agent listener." or "Port <port> is
    // unavailable. Quit the other listener before enabling AI Agents.".
    void start(uint16_t port, Handler handler);

    // Stops listening and waits for the accept thread to end; does nothing
    // when not listening. Live connections finish on their own.
    void stop();

    bool isListening() const;
    // The bound port while listening, otherwise 0.
    uint16_t port() const;
    // Connections accepted and not yet closed.
    int activeConnections() const;

    // The listener's Host, Transfer-Encoding and Origin rules (see
    // http::validateHeaders); throws "Host or browser origin refused.".
    static void validateHeaders(const std::map<std::string, std::string>& headers, uint16_t port);

    struct State;

private:
    std::shared_ptr<State> m_state;
    std::mutex m_control;
    std::thread m_acceptThread;
};

}  // namespace agentbridge
