// SPDX-License-Identifier: MIT
#include "AgentDevHTTP.h"

#include <pthread.h>

#include <future>

#include "agentbridge/text/AgentText.h"

namespace agentbridge {

AgentDevHTTP::AgentDevHTTP(AgentDevHost& host) : m_host(host) {
    m_executor = std::thread([this] { run(); });
}

AgentDevHTTP::~AgentDevHTTP() {
    stop();
    // Connections already accepted still reach the handler (and this
    // object): wait until they are done, with the executor still running.
    while (m_server.activeConnections() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard guard(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    m_executor.join();
}

void AgentDevHTTP::start(uint16_t port) {
    if (m_server.isListening()) {
        return;
    }
    AgentOAuth::Callbacks callbacks;
    callbacks.onPair = [this](const std::string& name, const std::string& digest,
                              const PermissionSet& permissions, const std::string&,
                              const std::string&) {
        AgentJSON::Array names(permissions.begin(), permissions.end());
        // The host takes client names of at most 100 bytes; OAuth allows 100
        // characters.
        std::string client = name;
        for (size_t n = AgentText::characterCount(client); client.size() > 100; --n) {
            client = AgentText::firstCharacters(name, n - 1);
        }
        m_host.handle(
            AgentBridgeRequest("pair", std::nullopt,
                               AgentJSON::Object{{"client", AgentJSON(client)},
                                                 {"tokenHash", AgentJSON(digest)},
                                                 {"permissions", AgentJSON(std::move(names))}}));
    };
    callbacks.status = [this](const std::string& digest) { return m_host.tokenState(digest); };
    callbacks.permissions = [this](const std::string& digest) {
        return m_host.grantedPermissions(digest);
    };
    callbacks.saveRegistration = [this](const AgentOAuth::Registration& registration) {
        m_saved.push_back(registration);
    };
    callbacks.rpc = [this](const std::string& token, const AgentJSON& message,
                           std::function<void(AgentJSON)> done) {
        done(m_host.handle(AgentBridgeRequest("rpc", token, message)));
    };
    // A new AgentOAuth for every start, made on its own thread; it forgets
    // unapproved clients, pending requests and issued tokens. It is queued
    // before any request can be: the listener's handler waits for the lock.
    std::promise<void> made;
    {
        std::lock_guard guard(m_lock);
        m_server.start(port, [this](AgentHTTPRequest request, AgentHTTPServer::Reply reply) {
            post([this, request = std::move(request), reply = std::move(reply)]() mutable {
                if (m_oauth) {
                    m_oauth->handle(request, std::move(reply));
                }
            });
        });
        m_jobs.push_back([this, bound = m_server.port(), callbacks, &made] {
            m_oauth = std::make_unique<AgentOAuth>(bound, m_saved, callbacks);
            made.set_value();
        });
        m_wake.notify_one();
    }
    made.get_future().wait();
}

void AgentDevHTTP::stop() {
    m_server.stop();
}

void AgentDevHTTP::post(std::function<void()> job) {
    std::lock_guard guard(m_lock);
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
}

void AgentDevHTTP::run() {
    pthread_setname_np(pthread_self(), "zz.agent.oauth");
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}

}  // namespace agentbridge
