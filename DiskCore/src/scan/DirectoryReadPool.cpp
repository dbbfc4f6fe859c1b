// SPDX-License-Identifier: MIT
#include "diskcore/scan/DirectoryReadPool.h"

#include <pthread.h>

#include <algorithm>
#include <iterator>
#include <system_error>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/NameOrder.h"

namespace diskcore {

// Reads directories on several threads and hands the results to one consumer. A reader takes jobs
// from the back of its own queue, steals from the front of another's, and parks when m_queued is
// zero. A finished directory is sorted, its accepted subdirectories become new jobs, and the
// result travels in a batch through m_ready to next(). recycle() sends used directories back so
// that their memory is filled again. m_taken and m_returned have no lock, so next(), recycle() and
// stop() belong to one thread.
DirectoryReadPool::DirectoryReadPool(int workers, ScanBackend backend, CancellationToken cancellation,
                                     const DirectoryReaderFactory& factory, WalkRule walksInto)
    : m_cancellation(std::move(cancellation)), m_walksInto(std::move(walksInto)) {
    int count = std::max(workers, 1);
    for (int i = 0; i < count; ++i) {
        auto worker = std::make_unique<Worker>();
        worker->index = static_cast<size_t>(i);
        worker->reader = factory(backend, m_cancellation);
        worker->batch.reserve(kBatchDirectories);
        m_workers.push_back(std::move(worker));
    }
    // The readers that start wait until the pool knows how many did: the
    // system may refuse a thread (RLIMIT_NPROC, address space), and the
    // readers never started are dropped before anyone looks at the list.
    for (auto& worker : m_workers) {
        try {
            // The raw pointer stays valid when m_workers grows or shrinks, because the Worker
            // itself lives on the heap and does not move.
            m_threads.emplace_back([this, self = worker.get()] {
                pthread_setname_np(pthread_self(), "zz.metadata");
                m_counted.wait();
                work(*self);
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    m_workers.resize(m_threads.size());
    if (!m_workers.empty()) {
        m_batchBytes = std::max(kBatchBytes, kBatchesBytes / m_workers.size());
    }
    m_counted.count_down();
}

DirectoryReadPool::~DirectoryReadPool() { stop(); }

// Counts capacities rather than sizes, since the limits are about memory held. An emptied
// directory therefore still has the weight of its buffers.
size_t DirectoryReadPool::weight(const CompletedDirectory& done) {
    size_t fixed = sizeof(CompletedDirectory) + done.path.capacity() +
                   done.children.capacity() * sizeof(done.children[0]);
    return fixed + (done.error ? 0 : done.listing.weight());
}

bool DirectoryReadPool::popOwn(Worker& self, Job& job) {
    std::lock_guard lock(self.lock);
    if (self.jobs.empty()) {
        return false;
    }
    // The newest job comes first, which keeps the walk deep rather than wide and the queues short.
    job = std::move(self.jobs.back());
    self.jobs.pop_back();
    m_queued.fetch_sub(1);
    return true;
}

// Tries the other readers in a ring, starting with the one after this. From a queue of five it
// takes three: the oldest is returned in job and two move to this reader's queue. The victim's
// lock is released before the own lock is taken, so two thieves cannot block each other.
bool DirectoryReadPool::steal(Worker& self, Job& job) {
    const size_t count = m_workers.size();
    std::vector<Job> rest;
    for (size_t i = 1; i < count; ++i) {
        Worker& victim = *m_workers[(self.index + i) % count];
        {
            std::lock_guard lock(victim.lock);
            if (victim.jobs.empty()) {
                continue;
            }
            // The older half: nearer the root, so it holds more work.
            size_t take = (victim.jobs.size() + 1) / 2;
            job = std::move(victim.jobs.front());
            victim.jobs.pop_front();
            for (size_t k = 1; k < take; ++k) {
                rest.push_back(std::move(victim.jobs.front()));
                victim.jobs.pop_front();
            }
            // The rest stays counted while it moves to this reader's queue.
            m_queued.fetch_sub(1);
        }
        if (!rest.empty()) {
            std::lock_guard own(self.lock);
            // Added in the victim's order, so the oldest job stays at the front, where the next
            // thief looks.
            for (auto& j : rest) {
                self.jobs.push_back(std::move(j));
            }
        }
        return true;
    }
    return false;
}

// Sleeps until there is a queued job or the pool stops, and returns false only for the stop. True
// does not reserve a job: another reader may take it first, and work() then simply looks again.
bool DirectoryReadPool::park() {
    std::unique_lock lock(m_parkLock);
    // Counted before m_queued is read, while push() raises m_queued before wake() reads
    // m_sleepers. So either this reader sees the job or the pusher sees the sleeper.
    m_sleepers.fetch_add(1);
    while (!m_stoppingJobs.load() && m_queued.load() == 0) {
        m_workAvailable.wait(lock);
    }
    m_sleepers.fetch_sub(1);
    return !m_stoppingJobs.load();
}

void DirectoryReadPool::wake(size_t count) {
    if (count == 0) {
        return;
    }
    size_t sleeping = m_sleepers.load();
    if (sleeping == 0) {
        return;
    }
    // A reader about to sleep holds the lock from its last look at the
    // queues until it waits, so a wake-up cannot fall between the two.
    { std::lock_guard lock(m_parkLock); }
    for (size_t i = 0; i < std::min(count, sleeping); ++i) {
        m_workAvailable.notify_one();
    }
}

// Moves the jobs into the owner's queue and leaves the vector empty but with its capacity, so
// finish() can fill the same one again. ownerTakesOne says that the caller is about to pop from
// this queue itself.
void DirectoryReadPool::push(Worker& owner, std::vector<Job>& jobs, bool ownerTakesOne) {
    if (jobs.empty()) {
        return;
    }
    const size_t count = jobs.size();
    bool wasEmpty;
    {
        std::lock_guard lock(owner.lock);
        // stop() sets the flag before it takes this lock to clear the queue, so a late job is
        // either cleared there or refused here.
        if (m_stoppingJobs.load()) {
            jobs.clear();
            return;
        }
        wasEmpty = owner.jobs.empty();
        // Last in, first out: the first subdirectory is read next.
        for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
            owner.jobs.push_back(std::move(*it));
        }
        // Raised under the queue's lock, so nobody can pop a job and lower the count before it was
        // raised.
        m_queued.fetch_add(count);
    }
    jobs.clear();
    // The owner reads one of them next; only the others need another reader.
    wake(count - (ownerTakesOne && wasEmpty ? 1 : 0));
}

// The shared state of a directory examined in parts.
struct DirectoryReadPool::Split {
    uint64_t key = 0;
    std::string path;
    DirectoryNames names;
    size_t parts = 0;
    // One slot per part, sized before the helpers are queued, so the parts can be written at the
    // same time without a lock.
    std::vector<std::vector<EntryMetadata>> results;
    std::atomic<size_t> nextPart{0};
    // Counts failed parts too; the reader that brings it to parts assembles the directory.
    std::atomic<size_t> partsDone{0};
    std::mutex failureLock;
    // The first failure is kept and later ones are dropped; failureLock guards this and
    // examineAgain.
    std::exception_ptr failure;
    bool examineAgain = false;
};

void DirectoryReadPool::work(Worker& self) {
    Job job;
    while (!m_stoppingJobs.load()) {
        if (!popOwn(self, job)) {
            // Out of own work: what is finished goes to the consumer now.
            handOver(self);
            if (!steal(self, job)) {
                if (!park()) {
                    break;
                }
                continue;
            }
        }
        if (job.split) {
            examineParts(self, job.split);
        } else if (auto done = read(self, std::move(job))) {
            finish(self, std::move(*done));
        }
        // Lets go of a Split now, which would otherwise stay alive while this reader sleeps.
        job = Job{};
    }
    self.batch.clear();
    self.spares.clear();
}

// Returns nothing when the directory was split, since the reader that finishes the last part then
// delivers it from examineParts(). Failures are stored in the result instead of leaving the
// thread, so the consumer gets an answer for the key.
std::optional<CompletedDirectory> DirectoryReadPool::read(Worker& self, Job job) {
    DirectoryReading& reader = *self.reader;
    CompletedDirectory done = takeSpare(self);
    done.key = job.key;
    done.path = std::move(job.path);
    // A cancelled job still yields a result, with an error, so a consumer waiting for its key is
    // not left hanging.
    if (m_cancellation.isCancelled()) {
        done.error = std::make_exception_ptr(CancelledError());
        return done;
    }
    try {
        std::optional<DirectoryNames> names = reader.listNames(done.path);
        if (!names) {
            done.listing = reader.childEntries(done.path);
        } else if (names->names.size() > kSplitEntries && m_workers.size() > 1) {
            auto split = std::make_shared<Split>();
            split->key = done.key;
            split->path = std::move(done.path);
            // Rounded up: if a part held 100 entries, 250 names would make three parts, the last
            // with 50.
            split->parts = (names->names.size() + kPartEntries - 1) / kPartEntries;
            split->results.resize(split->parts);
            split->names = std::move(*names);
            std::vector<Job> helpers;
            // Starts at 1 because this reader works on the parts itself: three parts and eight
            // readers make two helper jobs.
            for (size_t i = 1; i < std::min(split->parts, m_workers.size()); ++i) {
                helpers.push_back(Job{0, {}, split});
            }
            // False, because this reader goes straight to the parts and pops none of the helper
            // jobs.
            push(self, helpers, false);
            examineParts(self, split);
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
        // Drops what was collected before the failure, so a result with an error carries no
        // partial listing.
        done.listing = DirectoryListing();
        done.error = std::current_exception();
    }
    return done;
}

// Run by the splitting reader and its helpers alike. Each claims parts by counting up nextPart
// until none are left, so a helper that arrives late leaves at once.
void DirectoryReadPool::examineParts(Worker& self, const std::shared_ptr<Split>& split) {
    DirectoryReading& reader = *self.reader;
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
            // Only noted here; the last reader lists the whole directory anew, as parts from two
            // listings could not be joined.
            split->examineAgain = true;
        } catch (...) {
            std::lock_guard lock(split->failureLock);
            if (!split->failure) {
                split->failure = std::current_exception();
            }
        }
        // The acquire and release order lets the last reader see the other readers' results and
        // failures without taking a lock.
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
            done.listing.entries.reserve(count);
            for (auto& result : split->results) {
                done.listing.entries.insert(done.listing.entries.end(), result.begin(), result.end());
                // Frees the part's memory now; helper jobs still waiting in a queue keep the Split
                // itself alive for longer.
                std::vector<EntryMetadata>().swap(result);
            }
        }
        // Closes the directory for the same reason: a late helper would otherwise hold the
        // descriptor open.
        split->names.directory.reset();
        finish(self, std::move(done));
        return;
    }
}

void DirectoryReadPool::finish(Worker& self, CompletedDirectory done) {
    if (!done.error) {
        // Must come before the loop, because done.children refers to entries by their index in the
        // sorted list.
        nameorder::sortEntries(done.listing.entries);
    }
    std::vector<Job>& spawned = self.spawned;
    std::string& childPath = self.childPath;
    for (size_t k = 0; k < done.listing.entries.size(); ++k) {
        const EntryMetadata& entry = done.listing.entries[k];
        if (!entry.isDirectory || entry.isSymlink) {
            continue;
        }
        // The root becomes an empty prefix, so its child is /usr and not //usr.
        childPath.assign(done.path == "/" ? "" : done.path);
        childPath.push_back('/');
        childPath.append(entry.name);
        if (m_walksInto(childPath, entry)) {
            uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
            done.children.emplace_back(static_cast<uint32_t>(k), key);
            std::string path;
            if (!self.paths.empty()) {
                path = std::move(self.paths.back());
                self.paths.pop_back();
            }
            // Copied into a used string where there is one, to save an allocation per
            // subdirectory.
            path.assign(childPath);
            spawned.push_back(Job{key, std::move(path), nullptr});
        }
    }
    // The jobs go out before this directory is handed over, so the consumer can receive a child
    // before its parent.
    push(self, spawned, true);

    if (self.batch.empty()) {
        self.batchStarted = monotonicSeconds();
    }
    self.batchBytes += weight(done);
    self.batch.push_back(std::move(done));
    // A batch goes out when it is full or heavy, on cancellation, or when the consumer is waiting
    // and the batch has been open long enough. The time is looked at only when a directory
    // finishes; a reader that runs out of work hands over from work().
    bool due = self.batch.size() >= kBatchDirectories || self.batchBytes >= m_batchBytes ||
               m_cancellation.isCancelled() ||
               (m_consumerWaiting.load(std::memory_order_relaxed) &&
                monotonicSeconds() - self.batchStarted >= kHandOverSeconds);
    if (due) {
        handOver(self);
    }
}

void DirectoryReadPool::handOver(Worker& self) {
    if (self.batch.empty()) {
        return;
    }
    std::unique_lock lock(m_readyLock);
    // The consumer's own taken list holds as much again.
    auto full = [&] { return !m_ready.empty() && m_readyBytes + self.batchBytes > kMaximumReadyBytes / 2; };
    while (!m_stoppingResults && full()) {
        ++m_blockedWorkers;
        m_roomAvailable.wait(lock);
        --m_blockedWorkers;
    }
    bool wakeConsumer = false;
    if (!m_stoppingResults) {
        for (auto& done : self.batch) {
            m_ready.push_back(std::move(done));
        }
        m_readyBytes += self.batchBytes;
        // The exchange clears the flag, so of several readers handing over only one sends the
        // wake-up.
        wakeConsumer = m_consumerWaiting.exchange(false);
        // Consumed directories for about twice as many as were handed over,
        // so that every reader gets its share: this reader empties them,
        // keeps some to fill again and releases the rest.
        const size_t taken = std::min(m_consumed.size(), 2 * kBatchDirectories);
        const auto from = m_consumed.end() - static_cast<std::ptrdiff_t>(taken);
        std::move(from, m_consumed.end(), std::back_inserter(self.returned));
        m_consumed.erase(from, m_consumed.end());
    }
    lock.unlock();
    self.batch.clear();
    self.batchBytes = 0;
    if (wakeConsumer) {
        m_completionsAvailable.notify_one();
    }
    keepSpares(self);
}

void DirectoryReadPool::keepSpares(Worker& self) {
    // Each reader's share of the spare memory, but at least enough for one directory of the
    // largest size kept.
    const size_t bound = std::max(2 * kSpareBytes / m_workers.size(), kSpareDirectoryBytes);
    for (CompletedDirectory& done : self.returned) {
        // Cleared before weighing, because weight() leaves out the listing while an error is set.
        done.error = nullptr;
        done.path.clear();
        done.children.clear();
        done.listing.clear();
        size_t w = weight(done);
        if (w <= kSpareDirectoryBytes && self.sparesBytes + w <= bound) {
            self.sparesBytes += w;
            self.spares.push_back(std::move(done));
        }
    }
    self.returned.clear();
}

// Takes a spare apart: the listing goes to the reader for its next names, the path string to the
// subdirectory jobs, and the children vector into the returned directory.
CompletedDirectory DirectoryReadPool::takeSpare(Worker& self) {
    CompletedDirectory done;
    if (self.spares.empty()) {
        return done;
    }
    CompletedDirectory& spare = self.spares.back();
    // Weighed before its parts are moved away; min() keeps the unsigned total from wrapping below
    // zero.
    self.sparesBytes -= std::min(self.sparesBytes, weight(spare));
    self.reader->reuse(std::move(spare.listing));
    if (self.paths.size() < kBatchDirectories) {
        self.paths.push_back(std::move(spare.path));
    }
    done.children = std::move(spare.children);
    self.spares.pop_back();
    return done;
}

void DirectoryReadPool::recycle(CompletedDirectory done) {
    // Left as it is: the readers empty it, on their own cores.
    m_returned.push_back(std::move(done));
}

uint64_t DirectoryReadPool::submit(std::string path) {
    uint64_t key = m_nextKey.fetch_add(1, std::memory_order_relaxed);
    std::vector<Job> jobs{Job{key, std::move(path), nullptr}};
    // Placed in the first reader's queue, from where the others can steal it. The caller is no
    // reader, so one is woken for it.
    push(*m_workers.front(), jobs, false);
    return key;
}

// Returns results in the order they were handed over, which need not be the order of submission.
// It blocks while nothing is ready, so call it only while a result is still due.
CompletedDirectory DirectoryReadPool::next() {
    if (m_nextTaken == m_taken.size()) {
        m_taken.clear();
        m_nextTaken = 0;
        std::unique_lock lock(m_readyLock);
        while (m_ready.empty()) {
            // Set again on each round, because handOver() clears the flag when it sends the
            // wake-up.
            m_consumerWaiting.store(true);
            m_completionsAvailable.wait(lock);
        }
        m_consumerWaiting.store(false);
        // Everything handed over at once: one lock and at most one wake-up
        // of held-back readers for the whole list.
        m_taken.swap(m_ready);
        m_readyBytes = 0;
        // Consumed directories go back to the readers with the same lock.
        if (m_consumed.empty()) {
            m_consumed.swap(m_returned);
        } else {
            std::move(m_returned.begin(), m_returned.end(), std::back_inserter(m_consumed));
            m_returned.clear();
        }
        bool wake = m_blockedWorkers > 0;
        lock.unlock();
        if (wake) {
            m_roomAvailable.notify_all();
        }
    }
    return std::move(m_taken[m_nextTaken++]);
}

void DirectoryReadPool::stop() {
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    {
        std::lock_guard lock(m_parkLock);
        // Set under the lock, so a reader between its check and its wait in park() cannot miss the
        // notification.
        m_stoppingJobs.store(true);
    }
    m_workAvailable.notify_all();
    for (auto& worker : m_workers) {
        std::lock_guard lock(worker->lock);
        worker->jobs.clear();
    }
    {
        std::lock_guard lock(m_readyLock);
        // Releases the readers held back in handOver(), which then drop their batch; without this
        // the join below would not return.
        m_stoppingResults = true;
        m_ready.clear();
        m_readyBytes = 0;
        m_consumed.clear();
    }
    m_roomAvailable.notify_all();
    for (auto& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
    m_taken.clear();
    m_nextTaken = 0;
    m_returned.clear();
}

}  // namespace diskcore
