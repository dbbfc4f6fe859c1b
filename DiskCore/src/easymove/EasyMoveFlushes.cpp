// SPDX-License-Identifier: MIT
#include "easymove/EasyMoveFlushes.h"

#include <cerrno>

#include "diskcore/easymove/EasyMoveRecord.h"
#include "diskcore/foundation/Threads.h"

namespace diskcore::easymove {

// A folder of the copy: how many of the flushes of what was copied into it
// have not succeeded yet, and, once it is complete, its own flush.
struct CopyFlushes::Folder {
    Folder* parent = nullptr;
    // Counts files and subfolders alike: a folder holding one file and one subfolder starts at 2
    // and can be flushed only after both succeed.
    size_t pending = 0;
    bool closed = false;
    Job own;
};

CopyFlushes::CopyFlushes(FileLayer& layer, size_t threads) : m_layer(layer) {
    for (size_t i = 0; i < threads; ++i) {
        std::optional<std::thread> thread = tryStartThread("zz.moveflush", [this] { run(); });
        // With no thread at all, file() and close() flush on the caller's thread instead.
        if (!thread) break;
        m_threads.push_back(std::move(*thread));
    }
}

CopyFlushes::~CopyFlushes() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_work.notify_all();
    // Workers leave only once the queue is empty, so jobs already queued are still handled before
    // the join returns.
    for (std::thread& thread : m_threads) thread.join();
}

// The returned pointer stays owned by this object and stays valid as more folders are added. The
// parent counts the new folder at once, so it cannot be flushed before it.
CopyFlushes::Folder* CopyFlushes::folder(Folder* parent) {
    std::lock_guard lock(m_lock);
    m_folders.push_back(std::make_unique<Folder>());
    Folder* made = m_folders.back().get();
    made->parent = parent;
    if (parent) ++parent->pending;
    return made;
}

void CopyFlushes::file(UniqueFd fd, Folder* parent) {
    Job job;
    job.parent = parent;
    if (m_threads.empty()) {
        if (m_layer.fsync(fd.get()) != 0) {
            throw EasyMoveError::failedErrno("copy destination file", errno);
        }
        return;
    }
    // Only a head start: the fsync below is what makes the file durable.
    m_layer.startWriteback(fd.get());
    job.fd = std::move(fd);
    std::unique_lock lock(m_lock);
    waitForRoom(lock);
    // Counted only after waitForRoom, which may throw, and under the same lock as the queueing, so
    // a worker cannot finish the file before its parent expects it.
    if (parent) ++parent->pending;
    hand(std::move(job), lock);
}

void CopyFlushes::close(Folder* folder, UniqueFd fd) {
    if (m_threads.empty()) {
        if (m_layer.fsync(fd.get()) != 0) {
            throw EasyMoveError::failedErrno("sync destination folder", errno);
        }
        return;
    }
    std::unique_lock lock(m_lock);
    waitForRoom(lock);
    folder->closed = true;
    folder->own.fd = std::move(fd);
    folder->own.parent = folder->parent;
    folder->own.self = folder;
    // The order is the place in the copy, taken now even if the flush is queued much later, so
    // failures can be compared by it.
    folder->own.order = m_next++;
    // A closed folder still waiting for its contents holds a descriptor too, so it takes up room
    // in the window.
    ++m_outstanding;
    if (folder->pending == 0) {
        m_queue.push_back(std::move(folder->own));
        m_work.notify_one();
    }
}

void CopyFlushes::hand(Job job, std::unique_lock<std::mutex>&) {
    job.order = m_next++;
    ++m_outstanding;
    m_queue.push_back(std::move(job));
    m_work.notify_one();
}

void CopyFlushes::waitForRoom(std::unique_lock<std::mutex>& lock) {
    m_done.wait(lock, [&] { return m_outstanding < kWindow || m_failed; });
    if (m_failed) {
        // Jobs earlier in the copy may still fail, and the earliest failure is the one to report,
        // so the queue drains first.
        m_done.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
        throwFailure();
    }
}

void CopyFlushes::finish() {
    if (m_threads.empty()) return;
    std::unique_lock lock(m_lock);
    // After a failure, folders above the failed item are never queued and m_outstanding stays
    // above zero, so waiting for it to reach zero would hang.
    m_done.wait(lock, [&] { return m_queue.empty() && m_running == 0; });
    if (m_failed) throwFailure();
}

void CopyFlushes::settle() { finish(); }

void CopyFlushes::throwFailure() {
    throw EasyMoveError::failedErrno(m_failedFolder ? "sync destination folder" : "copy destination file",
                                     m_failedError);
}

bool CopyFlushes::flush(Job& job) {
    const bool flushed = m_layer.fsync(job.fd.get()) == 0;
    // Closing the descriptor may overwrite errno, so the fsync error is kept across it.
    const int error = errno;
    job.fd.reset();
    errno = error;
    return flushed;
}

void CopyFlushes::run() {
    std::unique_lock lock(m_lock);
    while (true) {
        m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        // A flush after a failed one in the copy's order would not have
        // been reached: it is left undone.
        if (m_failed && job.order > m_failedOrder) {
            job.fd.reset();
            --m_outstanding;
            m_done.notify_all();
            continue;
        }
        ++m_running;
        lock.unlock();
        const bool flushed = flush(job);
        const int error = errno;
        lock.lock();
        --m_running;
        // If job 7 fails first, job 5 still runs and, if it fails too, replaces it; job 9 is
        // dropped.
        if (!flushed && (!m_failed || job.order < m_failedOrder)) {
            m_failed = true;
            m_failedOrder = job.order;
            m_failedError = error;
            m_failedFolder = job.self != nullptr;
        }
        finished(job, flushed);
        m_done.notify_all();
    }
}

void CopyFlushes::finished(Job& job, bool flushed) {
    --m_outstanding;
    Folder* parent = job.parent;
    // The parent's count stays up after a failure, so no folder is flushed over contents that were
    // not.
    if (!flushed || !parent) return;
    if (--parent->pending == 0 && parent->closed) {
        m_queue.push_back(std::move(parent->own));
        m_work.notify_one();
    }
}

}  // namespace diskcore::easymove
