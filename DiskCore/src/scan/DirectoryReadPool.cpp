// SPDX-License-Identifier: MIT
#include "diskcore/scan/DirectoryReadPool.h"

#include <pthread.h>

#include <algorithm>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/DiskScanner.h"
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
    // Spinning only pays while every reader still has a core of its own.
    m_consumerSpins = count < DiskScanner::activeCores();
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
    return done.error ? 0 : done.listing.weight();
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

// The shared state of a directory examined in parts.
struct DirectoryReadPool::Split {
    uint64_t key = 0;
    std::string path;
    DirectoryNames names;
    size_t parts = 0;
    std::vector<std::vector<EntryMetadata>> results;
    std::atomic<size_t> nextPart{0};
    std::atomic<size_t> partsDone{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    bool examineAgain = false;
};

void DirectoryReadPool::work(DirectoryReading& reader) {
    while (auto job = pop()) {
        if (job->split) {
            examineParts(reader, job->split);
        } else if (auto done = read(reader, std::move(*job))) {
            finish(std::move(*done));
        }
    }
}

std::optional<CompletedDirectory> DirectoryReadPool::read(DirectoryReading& reader, Job job) {
    CompletedDirectory done;
    done.key = job.key;
    done.path = std::move(job.path);
    if (m_cancellation.isCancelled()) {
        done.error = std::make_exception_ptr(CancelledError());
        return done;
    }
    try {
        std::optional<DirectoryNames> names = reader.listNames(done.path);
        if (!names) {
            done.listing = reader.childEntries(done.path);
        } else if (names->names.size() > kSplitEntries && m_threads.size() > 1) {
            auto split = std::make_shared<Split>();
            split->key = done.key;
            split->path = std::move(done.path);
            split->parts = (names->names.size() + kPartEntries - 1) / kPartEntries;
            split->results.resize(split->parts);
            split->names = std::move(*names);
            std::vector<Job> helpers;
            for (size_t i = 1; i < std::min(split->parts, m_threads.size()); ++i) {
                helpers.push_back(Job{0, {}, split});
            }
            push(helpers);
            examineParts(reader, split);
            return std::nullopt;
        } else {
            try {
                reader.examine(*names, 0, names->names.size(), names->listing.entries);
                done.listing = std::move(names->listing);
            } catch (const ExamineAgain&) {
                done.listing = reader.childEntries(done.path);
            }
        }
    } catch (...) {
        done.listing = DirectoryListing();
        done.error = std::current_exception();
    }
    return done;
}

void DirectoryReadPool::examineParts(DirectoryReading& reader, const std::shared_ptr<Split>& split) {
    const size_t count = split->names.names.size();
    while (true) {
        size_t part = split->nextPart.fetch_add(1, std::memory_order_relaxed);
        if (part >= split->parts) {
            return;
        }
        try {
            size_t begin = part * kPartEntries;
            reader.examine(split->names, begin, std::min(begin + kPartEntries, count), split->results[part]);
        } catch (const ExamineAgain&) {
            std::lock_guard lock(split->failureLock);
            split->examineAgain = true;
        } catch (...) {
            std::lock_guard lock(split->failureLock);
            if (!split->failure) {
                split->failure = std::current_exception();
            }
        }
        if (split->partsDone.fetch_add(1, std::memory_order_acq_rel) + 1 != split->parts) {
            continue;
        }
        // The last part: assemble the directory in listing order.
        CompletedDirectory done;
        done.key = split->key;
        done.path = std::move(split->path);
        if (split->failure) {
            done.error = split->failure;
        } else if (split->examineAgain) {
            try {
                done.listing = reader.childEntries(done.path);
            } catch (...) {
                done.error = std::current_exception();
            }
        } else {
            done.listing = std::move(split->names.listing);
            for (auto& result : split->results) {
                done.listing.entries.insert(done.listing.entries.end(), result.begin(), result.end());
                std::vector<EntryMetadata>().swap(result);
            }
        }
        split->names.directory.reset();
        finish(std::move(done));
        return;
    }
}

void DirectoryReadPool::finish(CompletedDirectory done) {
    if (!done.error) {
        nameorder::sortEntries(done.listing.entries);
    }
    std::vector<Job> spawned;
    std::string childPath;
    for (size_t k = 0; k < done.listing.entries.size(); ++k) {
        const EntryMetadata& entry = done.listing.entries[k];
        if (!entry.isDirectory || entry.isSymlink) {
            continue;
        }
        childPath.assign(done.path == "/" ? "" : done.path);
        childPath.push_back('/');
        childPath.append(entry.name);
        if (m_walksInto(childPath, entry)) {
            uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
            done.children.emplace_back(static_cast<uint32_t>(k), key);
            spawned.push_back(Job{key, childPath, nullptr});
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

uint64_t DirectoryReadPool::submit(std::string path) {
    uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
    std::vector<Job> jobs{Job{key, std::move(path), nullptr}};
    push(jobs);
    return key;
}

CompletedDirectory DirectoryReadPool::next() {
    if (m_consumerSpins && m_readyCount.load(std::memory_order_acquire) == 0) {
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
    // Held-back readers are woken together once half the room is free (or
    // the list is empty): one system call for many taken folders, where
    // waking one reader per taken folder would make the consumer pay a
    // system call for every folder.
    bool wake = m_blockedWorkers > 0 && (m_ready.size() <= m_maximumReady / 2);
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
