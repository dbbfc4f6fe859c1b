// SPDX-License-Identifier: MIT
#include "diskcore/scan/DirectoryReadPool.h"

#include <pthread.h>

#include "diskcore/scan/NameOrder.h"

namespace diskcore {

DirectoryReadPool::DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                                     const DirectoryReaderFactory& factory)
    : m_cancellation(std::move(cancellation)), m_maximumReady(2 * static_cast<size_t>(workers < 1 ? 1 : workers)) {
    int count = workers < 1 ? 1 : workers;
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

std::optional<ScanDirectory> DirectoryReadPool::pop() {
    m_jobsAvailable.acquire();
    std::lock_guard lock(m_jobLock);
    if (m_stoppingJobs || m_jobs.empty()) {
        return std::nullopt;
    }
    ScanDirectory job = std::move(m_jobs.back());
    m_jobs.pop_back();
    return job;
}

void DirectoryReadPool::work(DirectoryReading& reader) {
    while (auto job = pop()) {
        CompletedDirectory done;
        done.directory = std::move(*job);
        if (m_cancellation.isCancelled()) {
            done.error = std::make_exception_ptr(CancelledError());
        } else {
            try {
                done.entries = reader.childEntries(done.directory.path);
                nameorder::sortEntries(done.entries);
            } catch (...) {
                done.entries.clear();
                done.error = std::current_exception();
            }
        }
        size_t w = weight(done);
        std::unique_lock lock(m_readyLock);
        if (m_stoppingResults) {
            return;
        }
        m_readyCondition.wait(lock, [&] {
            return m_stoppingResults ||
                   !(m_ready.size() >= m_maximumReady || (!m_ready.empty() && m_readyBytes + w > kMaximumReadyBytes));
        });
        if (m_stoppingResults) {
            return;
        }
        m_ready.push_back(std::move(done));
        m_readyBytes += w;
        lock.unlock();
        m_completionsAvailable.release();
    }
}

void DirectoryReadPool::submit(std::vector<ScanDirectory> directories) {
    if (directories.empty()) {
        return;
    }
    ptrdiff_t count = static_cast<ptrdiff_t>(directories.size());
    {
        std::lock_guard lock(m_jobLock);
        for (auto& d : directories) {
            m_jobs.push_back(std::move(d));
        }
    }
    m_jobsAvailable.release(count);
}

CompletedDirectory DirectoryReadPool::next() {
    m_completionsAvailable.acquire();
    std::unique_lock lock(m_readyLock);
    CompletedDirectory done = std::move(m_ready.back());
    m_ready.pop_back();
    m_readyBytes -= weight(done);
    lock.unlock();
    m_readyCondition.notify_all();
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
    {
        std::lock_guard lock(m_readyLock);
        m_stoppingResults = true;
        m_ready.clear();
        m_readyBytes = 0;
    }
    m_readyCondition.notify_all();
    m_jobsAvailable.release(static_cast<ptrdiff_t>(m_threads.size()));
    for (auto& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
}

}  // namespace diskcore
