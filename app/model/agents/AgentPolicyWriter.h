// SPDX-License-Identifier: MIT
// Writes agent-policy.json on a thread of its own: the file is synced to
// disk on every write, which takes tens of milliseconds on a busy disk, too
// long for the interface thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "model/agents/AgentPolicy.h"

namespace zizarer {

// One writer per policy file. Saves are written in the order they were
// made: while one write runs, later saves wait, and of several waiting
// saves only the newest is written (each write replaces the whole file
// through a synced temporary file and a rename, so the file always holds one
// complete policy: the newest that reached the disk). Nothing here reads the
// file.
class AgentPolicyWriter {
public:
    // Called on the writer thread (on the saving thread when the system gave
    // no writer thread) with the sentence of a failed write.
    using Failure = std::function<void(const std::string& message)>;

    explicit AgentPolicyWriter(std::string file);
    // Writes what still waits, then stops the thread.
    ~AgentPolicyWriter();
    AgentPolicyWriter(const AgentPolicyWriter&) = delete;
    AgentPolicyWriter& operator=(const AgentPolicyWriter&) = delete;

    // Queues `policy` (encoded and written on the writer thread) and
    // returns at once; `failed` runs there when this write fails. Without a
    // writer thread (the system refused one, now and at construction) the
    // policy is written here and now. Any thread.
    void save(AgentPolicy policy, Failure failed);
    // Waits until every save queued so far is written or failed.
    void flush();

private:
    struct Job {
        AgentPolicy policy;
        Failure failed;
    };
    void run();
    void write(Job& job);
    // Starts the writer thread unless it runs; holds m_mutex.
    bool startLocked();

    std::string m_file;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<Job> m_waiting;
    bool m_writing = false;
    bool m_stopping = false;
    std::optional<std::thread> m_thread;
};

}  // namespace zizarer
