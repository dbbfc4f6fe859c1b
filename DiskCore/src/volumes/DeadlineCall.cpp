// SPDX-License-Identifier: MIT
#include "diskcore/volumes/DeadlineCall.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "diskcore/foundation/Threads.h"

namespace diskcore {

namespace {

// Never destroyed: an abandoned thread may still reach it at exit.
struct Registry {
    // Guards both fields below. Where a Completion's mutex is needed too, this one is taken first,
    // in the worker and in run() alike.
    std::mutex mutex;
    std::set<std::string> running;
    std::size_t abandoned = 0;
};

Registry& registry() {
    static Registry* shared = new Registry;
    return *shared;
}

struct Completion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
};

}  // namespace

bool DeadlineCall::run(const std::string& key, double seconds, std::function<void()> work) {
    Registry& shared = registry();
    {
        std::lock_guard lock(shared.mutex);
        // A key stays in the set until its work ends, so while one call hangs, a further call for
        // the same key returns false at once instead of tying up another thread.
        if (!shared.running.insert(key).second) {
            return false;
        }
    }
    // Shared with the thread, because after a missed deadline run() returns while the thread still
    // has to write here.
    auto completion = std::make_shared<Completion>();
    auto thread = tryStartThread("zz.volprobe", [key, work = std::move(work), completion] {
            try {
                work();
            } catch (...) {
                // The caller learns nothing more than "no answer".
            }
            Registry& shared = registry();
            std::lock_guard registryLock(shared.mutex);
            shared.running.erase(key);
            std::lock_guard lock(completion->mutex);
            completion->finished = true;
            if (completion->abandoned) {
                // Takes back the caller's increment, so the count covers only overdue calls still
                // running.
                --shared.abandoned;
            }
            completion->done.notify_all();
        });
    if (!thread) {
        // No thread, no answer: the call may hang, so it is not made here.
        std::lock_guard lock(shared.mutex);
        shared.running.erase(key);
        return false;
    }
    thread->detach();

    std::unique_lock lock(completion->mutex);
    bool finished = completion->done.wait_for(lock, std::chrono::duration<double>(seconds),
                                              [&] { return completion->finished; });
    if (!finished) {
        // Waiting for the registry with this lock held could deadlock with the worker, which takes
        // the registry first.
        lock.unlock();
        std::lock_guard registryLock(shared.mutex);
        std::lock_guard again(completion->mutex);
        // The work may have ended between the two locks. It then counts as answered, and raising
        // the count now would leave it too high, since the worker has already passed its
        // decrement.
        if (completion->finished) {
            return true;
        }
        completion->abandoned = true;
        ++shared.abandoned;
        return false;
    }
    return true;
}

std::size_t DeadlineCall::abandonedCount() {
    std::lock_guard lock(registry().mutex);
    return registry().abandoned;
}

}  // namespace diskcore
