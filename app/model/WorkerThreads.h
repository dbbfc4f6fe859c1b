// SPDX-License-Identifier: MIT
// Worker threads for jobs, started as the jobs need them and never waited
// for when the system refuses one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zizarer {

// Up to `maximum` workers, each started when a job finds none free (while
// the system gives threads) and ended after `idle` without a job (never,
// when absent). Jobs run in the order they were queued. The workers share
// the state, so one that is ending outlives nothing it needs. Any thread.
class WorkerThreads : public std::enable_shared_from_this<WorkerThreads> {
public:
    // Workers named `threadName` (at most 15 characters, a literal).
    static std::shared_ptr<WorkerThreads> make(size_t maximum, std::optional<std::chrono::seconds> idle,
                                               const char* threadName = "zz.jobs");

    // Queues `job`. False when no worker runs and the system refuses a
    // thread for one: the job is then dropped, and the caller runs it
    // itself or reports kNoThreadMessage. A job queued while every worker
    // is busy waits for the first that frees up.
    bool start(std::function<void()> job);

    // Waits until no job is queued or running.
    void waitForDone();

    // The most workers that run at once.
    size_t maximum() const { return m_maximum; }

private:
    struct Private {};

public:
    WorkerThreads(Private, size_t maximum, std::optional<std::chrono::seconds> idle, const char* threadName)
        : m_maximum(maximum), m_idleLimit(idle), m_threadName(threadName) {}

private:
    void work();

    const size_t m_maximum;
    const std::optional<std::chrono::seconds> m_idleLimit;
    const char* const m_threadName;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<std::function<void()>> m_queue;
    size_t m_workers = 0;
    size_t m_idle = 0;
    size_t m_running = 0;
};

// The process's workers for short jobs of widgets that have no model of
// their own (the volume list of the welcome page, warming decoration
// images): at most four, each ended after 30 idle seconds. Never destroyed.
WorkerThreads& sharedWorkers();

}  // namespace zizarer
