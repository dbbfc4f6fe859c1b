// SPDX-License-Identifier: MIT
// The flushes of one tree copy, run behind the copy on a few threads of
// their own, in the order the copy's durability needs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore::easymove {

// Every file of a copy gets its own fsync, and every folder its own once its
// copy is complete, as when the copy flushes each item before the next: a
// folder's fsync starts only once the fsync of everything copied into it
// has succeeded, and `finish` returns only once every fsync has. Meanwhile
// the copy goes on: each copied file's writeback is started at once, and up
// to kWindow flushes wait or run on the threads, so that several of them
// share the file system's journal commits.
//
// A failure is reported as a copy flushing item by item would have: the
// failed flush that comes first in the copy's order (or the copy's own
// failure, when no flush before it failed); once one failed, no flush after
// it in that order is started, nor the flush of any folder holding it.
// Without threads (one processor, or none given by the system), every flush
// runs at once on the caller's thread.
class CopyFlushes {
public:
    // How many flushes may wait or run behind the copy.
    static constexpr size_t kWindow = 64;

    struct Folder;

    CopyFlushes(FileLayer& layer, size_t threads);
    ~CopyFlushes();
    CopyFlushes(const CopyFlushes&) = delete;
    CopyFlushes& operator=(const CopyFlushes&) = delete;

    // A folder just made inside `parent` (nullptr: the copy's top); it is
    // flushed after `close`, once everything in it is.
    Folder* folder(Folder* parent);
    // A copied file of `parent` (nullptr: the top), written whole with its
    // metadata: flushed ("copy destination file" on failure), then closed.
    void file(UniqueFd fd, Folder* parent);
    // Everything of `folder` is copied, with its metadata: it is flushed
    // ("sync destination folder" on failure), then closed.
    void close(Folder* folder, UniqueFd fd);
    // Waits for every flush; throws the first failure in the copy's order.
    void finish();
    // After the copy itself failed: waits for the flushes already handed
    // over and throws the first of their failures, if any (which came
    // before the copy's own); else returns, for the caller to rethrow it.
    void settle();

private:
    struct Job {
        UniqueFd fd;
        Folder* parent = nullptr;
        Folder* self = nullptr;  // a folder's own flush
        uint64_t order = 0;
    };

    void run();
    void hand(Job job, std::unique_lock<std::mutex>& lock);
    // Flushes `job` on this thread (the lock not held); true when it worked.
    bool flush(Job& job);
    // With the lock held: what a finished flush of `job` releases.
    void finished(Job& job, bool flushed);
    void waitForRoom(std::unique_lock<std::mutex>& lock);
    // With the lock held, once nothing runs: the first failure, thrown.
    void throwFailure();

    FileLayer& m_layer;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    std::vector<std::unique_ptr<Folder>> m_folders;
    size_t m_running = 0;
    size_t m_outstanding = 0;  // handed over, not finished
    uint64_t m_next = 0;       // the order of the next flush
    bool m_stopping = false;
    bool m_failed = false;
    uint64_t m_failedOrder = 0;
    int m_failedError = 0;
    bool m_failedFolder = false;
};

}  // namespace diskcore::easymove
