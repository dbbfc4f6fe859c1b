// SPDX-License-Identifier: MIT
#include "diskcore/scan/DirectoryReadPool.h"

#include <pthread.h>

#include <algorithm>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/NameOrder.h"

namespace diskcore {
namespace {
// How long the consumer spins for a result before it sleeps: a wake-up
// costs more than consuming a typical directory.
constexpr double kConsumerSpinSeconds = 0.0002;
}  // namespace

DirectoryReadPool::DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                                     const DirectoryReaderFactory& factory, WalkRule walksInto)
    : m_cancellation(std::move(cancellation)),
      m_walksInto(std::move(walksInto)),
      m_maximumReady(2 * static_cast<size_t>(std::max(workers, 1))) {
    int count = std::max(workers, 1);
    for (int i = 0; i < count; ++i) {
        m_readers.push_back(factory(backend, m_cancellation));
    }
    for (int i = 0; i < count; ++i) {
        DirectoryReading* reader = m_readers[static_cast<size_t>(i)].get();
        m_threads.emplace_back([this, reader] {
            pthread_setname_np(pthread_self(), "zz.metadata");
            work(*reader);
        });
    }
}

DirectoryReadPool::~DirectoryReadPool() { stop(); }

size_t DirectoryReadPool::weight(const CompletedDirectory& done) {
    return done.error ? 0 : done.entries.capacity() * sizeof(EntryMetadata);
}

std::optional<DirectoryReadPool::Job> DirectoryReadPool::pop() {
    std::unique_lock lock(m_jobLock);
    while (!m_stoppingJobs && m_jobs.empty()) {
        ++m_idleWorkers;
        m_jobsAvailable.wait(lock);
        --m_idleWorkers;
    }
    if (m_stoppingJobs) {
        return std::nullopt;
    }
    Job job = std::move(m_jobs.back());
    m_jobs.pop_back();
    return job;
}

void DirectoryReadPool::push(std::vector<Job>& jobs) {
    if (jobs.empty()) {
        return;
    }
    size_t wake;
    {
        std::lock_guard lock(m_jobLock);
        if (m_stoppingJobs) {
            return;
        }
        // Last in, first out: the first subdirectory is read next.
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
            m_jobs.push_back(std::move(*it));
        }
        wake = std::min(m_idleWorkers, jobs.size());
    }
    jobs.clear();
    for (size_t i = 0; i < wake; ++i) {
        m_jobsAvailable.notify_one();
    }
}

void DirectoryReadPool::work(DirectoryReading& reader) {
    std::vector<Job> spawned;
    std::string childPath;
    while (auto job = pop()) {
        CompletedDirectory done;
        done.key = job->key;
        done.path = std::move(job->path);
        if (m_cancellation.isCancelled()) {
            done.error = std::make_exception_ptr(CancelledError());
        } else {
            try {
                done.entries = reader.childEntries(done.path);
                nameorder::sortEntries(done.entries);
            } catch (...) {
                done.entries.clear();
                done.error = std::current_exception();
            }
        }
        for (size_t k = 0; k < done.entries.size(); ++k) {
            const EntryMetadata& entry = done.entries[k];
            if (!entry.isDirectory || entry.isSymlink) {
                continue;
            }
            childPath.assign(done.path == "/" ? "" : done.path);
            childPath.push_back('/');
            childPath.append(entry.name);
            if (m_walksInto(childPath, entry)) {
                uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
                done.children.emplace_back(static_cast<uint32_t>(k), key);
                spawned.push_back(Job{key, childPath});
            }
        }
        push(spawned);

        size_t w = weight(done);
        std::unique_lock lock(m_readyLock);
        auto full = [&] {
            return m_ready.size() >= m_maximumReady || (!m_ready.empty() && m_readyBytes + w > kMaximumReadyBytes);
        };
        while (!m_stoppingResults && full()) {
            ++m_blockedWorkers;
            m_roomAvailable.wait(lock);
            --m_blockedWorkers;
        }
        if (m_stoppingResults) {
            return;
        }
        m_ready.push_back(std::move(done));
        m_readyCount.store(m_ready.size(), std::memory_order_release);
        m_readyBytes += w;
        bool wake = m_consumerWaiting;
        lock.unlock();
        if (wake) {
            m_completionsAvailable.notify_one();
        }
    }
}

uint64_t DirectoryReadPool::submit(std::string path) {
    uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
    std::vector<Job> jobs{Job{key, std::move(path)}};
    push(jobs);
    return key;
}

CompletedDirectory DirectoryReadPool::next() {
    if (m_readyCount.load(std::memory_order_acquire) == 0) {
        double until = monotonicSeconds() + kConsumerSpinSeconds;
        for (int spin = 1; m_readyCount.load(std::memory_order_acquire) == 0; ++spin) {
            __builtin_ia32_pause();
            if (spin % 64 == 0 && monotonicSeconds() > until) {
                break;
            }
        }
    }
    std::unique_lock lock(m_readyLock);
    while (m_ready.empty()) {
        m_consumerWaiting = true;
        m_completionsAvailable.wait(lock);
        m_consumerWaiting = false;
    }
    CompletedDirectory done = std::move(m_ready.back());
    m_ready.pop_back();
    m_readyCount.store(m_ready.size(), std::memory_order_release);
    m_readyBytes -= weight(done);
    bool wake = m_blockedWorkers > 0 &&
                (m_ready.size() <= m_maximumReady / 2 || m_readyBytes <= kMaximumReadyBytes / 2);
    lock.unlock();
    if (wake) {
        m_roomAvailable.notify_all();
    }
    return done;
}

void DirectoryReadPool::stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    {
        std::lock_guard lock(m_jobLock);
        m_stoppingJobs = true;
        m_jobs.clear();
    }
    m_jobsAvailable.notify_all();
    {
        std::lock_guard lock(m_readyLock);
        m_stoppingResults = true;
        m_ready.clear();
        m_readyCount.store(0);
        m_readyBytes = 0;
    }
    m_roomAvailable.notify_all();
    for (auto& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
}

}  // namespace diskcore
