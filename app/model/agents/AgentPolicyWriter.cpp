// SPDX-License-Identifier: MIT
#include "model/agents/AgentPolicyWriter.h"

#include <pthread.h>

#include "agentbridge/security/AgentSecurity.h"

namespace zizarer {

AgentPolicyWriter::AgentPolicyWriter(std::string file) : m_file(std::move(file)) {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "zz.agentpolicy");
        run();
    });
}

AgentPolicyWriter::~AgentPolicyWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AgentPolicyWriter::save(AgentPolicy policy, Failure failed) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting = Job{std::move(policy), std::move(failed)};
    }
    m_wake.notify_all();
}

void AgentPolicyWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void AgentPolicyWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stopping; });
        if (!m_waiting) {
            return;  // stopping with nothing left to write
        }
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        lock.unlock();
        try {
            agentbridge::AgentSecurity::save(job.policy.json(), m_file);
        } catch (const std::exception& e) {
            if (job.failed) {
                job.failed(e.what());
            }
        }
        lock.lock();
        m_writing = false;
        m_idle.notify_all();
    }
}

}  // namespace zizarer
