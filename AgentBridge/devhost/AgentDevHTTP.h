// SPDX-License-Identifier: MIT
// The development host's loopback HTTP side: the real listener and
// AgentOAuth, confined to one executor thread, with the owner's decisions and
// the MCP replies taken from an AgentDevHost.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "AgentDevHost.h"
#include "agentbridge/http/AgentHTTPServer.h"
#include "agentbridge/oauth/AgentOAuth.h"

namespace agentbridge {

// AgentOAuth lives on the executor thread ("zz.agent.oauth"): the listener
// posts every request there and the reply goes back to the connection's
// thread. A new pairing reaches the host as a "pair" request; "status" and
// "permissions" read the host's state of the token digest; "rpc" is the
// host's "rpc" operation (the dispatcher with the fake executor).
// Registrations are held in memory only. start and stop from one thread.
class AgentDevHTTP {
public:
    explicit AgentDevHTTP(AgentDevHost& host);
    ~AgentDevHTTP();
    AgentDevHTTP(const AgentDevHTTP&) = delete;
    AgentDevHTTP& operator=(const AgentDevHTTP&) = delete;

    // Listens on 127.0.0.1:`port` (0: a free port). Throws the listener's
    // failures.
    void start(uint16_t port);
    void stop();
    uint16_t port() const { return m_server.port(); }

private:
    void post(std::function<void()> job);
    void run();

    AgentDevHost& m_host;
    AgentHTTPServer m_server;
    std::unique_ptr<AgentOAuth> m_oauth;  // touched on the executor thread only
    std::vector<AgentOAuth::Registration> m_saved;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_executor;
};

}  // namespace agentbridge
