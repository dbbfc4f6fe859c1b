// SPDX-License-Identifier: MIT
#include "model/WorkerThreads.h"

#include <algorithm>

#include "diskcore/foundation/Threads.h"

namespace zizarer {

std::shared_ptr<WorkerThreads> WorkerThreads::make(size_t maximum, std::optional<std::chrono::seconds> idle,
                                                   const char* threadName) {
    return std::make_shared<WorkerThreads>(Private{}, std::max<size_t>(maximum, 1), idle, threadName);
}

bool WorkerThreads::start(std::function<void()> job) {
    std::unique_lock lock(m_mutex);
    m_queue.push_back(std::move(job));
    // Idle workers take the queued jobs one each; only a job beyond them
    // needs a new worker.
    if (m_queue.size() <= m_idle) {
        lock.unlock();
        m_work.notify_one();
        return true;
    }
    if (m_workers < m_maximum) {
        auto worker = diskcore::tryStartThread(m_threadName, [self = shared_from_this()] { self->work(); });
        if (worker) {
            ++m_workers;
            worker->detach();
            return true;
        }
    }
    if (m_workers > 0) {
        // A running worker takes it when it is free.
        if (m_idle > 0) {
            lock.unlock();
            m_work.notify_one();
        }
        return true;
    }
    m_queue.pop_back();
    return false;
}

void WorkerThreads::waitForDone() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void WorkerThreads::work() {
    std::unique_lock lock(m_mutex);
    while (true) {
        ++m_idle;
        const auto queued = [this] { return !m_queue.empty(); };
        bool woken = true;
        if (m_idleLimit) {
            woken = m_work.wait_for(lock, *m_idleLimit, queued);
        } else {
            m_work.wait(lock, queued);
        }
        --m_idle;
        if (!woken) {
            --m_workers;
            return;
        }
        std::function<void()> job = std::move(m_queue.front());
        m_queue.pop_front();
        ++m_running;
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes before it counts as done
        lock.lock();
        --m_running;
        if (m_queue.empty() && m_running == 0) {
            m_done.notify_all();
        }
    }
}

WorkerThreads& sharedWorkers() {
    static auto* shared = new std::shared_ptr<WorkerThreads>(WorkerThreads::make(4, std::chrono::seconds(30), "zz.shared"));
    return **shared;
}

}  // namespace zizarer
