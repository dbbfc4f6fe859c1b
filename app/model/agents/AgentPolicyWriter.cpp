// SPDX-License-Identifier: MIT
#include "model/agents/AgentPolicyWriter.h"

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Threads.h"

namespace zizarer {

// Hands policies from any thread to one writer thread through a single slot, m_waiting, guarded by
// m_mutex. save() fills the slot and wakes run(), which moves the job out and writes it with the
// mutex released. m_writing covers that time, when the slot is already empty, so flush() waits for
// both.
AgentPolicyWriter::AgentPolicyWriter(std::string file) : m_file(std::move(file)) {
    std::lock_guard lock(m_mutex);
    startLocked();
}

AgentPolicyWriter::~AgentPolicyWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread) {
        m_thread->join();
    }
}

bool AgentPolicyWriter::startLocked() {
    if (!m_thread) {
        m_thread = diskcore::tryStartThread("zz.agentpolicy", [this] { run(); });
    }
    return m_thread.has_value();
}

void AgentPolicyWriter::save(AgentPolicy policy, Failure failed) {
    std::unique_lock lock(m_mutex);
    if (!startLocked()) {
        lock.unlock();
        Job job{std::move(policy), std::move(failed)};
        write(job);
        return;
    }
    // Overwrites a job that still waits; the failure callback of the replaced job is never called.
    m_waiting = Job{std::move(policy), std::move(failed)};
    lock.unlock();
    m_wake.notify_all();
}

void AgentPolicyWriter::write(Job& job) {
    try {
        agentbridge::AgentSecurity::save(job.policy.json(), m_file);
    } catch (const std::exception& e) {
        if (job.failed) {
            job.failed(e.what());
        }
    }
}

void AgentPolicyWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_waiting && !m_writing; });
}

void AgentPolicyWriter::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_waiting || m_stopping; });
        // The slot is tested before stopping counts, so a job queued before destruction is still
        // written.
        if (!m_waiting) {
            return;  // stopping with nothing left to write
        }
        Job job = std::move(*m_waiting);
        m_waiting.reset();
        m_writing = true;
        lock.unlock();
        // Unlocked, so the failure callback may call save() again. It must not call flush(), which
        // would wait on this thread for itself.
        write(job);
        lock.lock();
        m_writing = false;
        m_idle.notify_all();
    }
}

}  // namespace zizarer
