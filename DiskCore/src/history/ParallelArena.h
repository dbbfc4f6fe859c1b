// SPDX-License-Identifier: MIT
// The threads of the history store's parallel encoding, decoding and
// checking (private to the history store).
#pragma once

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace diskcore::history {

// A oneTBB arena whose threads are all the store's own. oneTBB ends the
// process when the system refuses it a worker thread, so none is ever asked
// of it: every slot is reserved for threads that join, and
// `concurrency - 1` helper threads join at once and wait there for work.
// Helpers the system refuses are simply missing; the thread that runs a step
// (execute) takes part in it, so every step ends with the threads there are,
// none included; the missing helpers are asked for again, at most every
// ten seconds, when the arena is next used. The shared arenas are never
// destroyed: their helpers wait until the process ends. Any thread may use
// an arena.
class HelperArena {
public:
    HelperArena(int concurrency, const char* threadName);
    ~HelperArena();
    HelperArena(const HelperArena&) = delete;
    HelperArena& operator=(const HelperArena&) = delete;

    // The arena to execute steps in, with the missing helpers asked for
    // again when the last refusal is ten seconds old.
    tbb::task_arena& arena();
    // The threads a step is meant to use: the helpers asked for and the caller.
    int concurrency() const { return m_concurrency; }
    // The helpers that joined.
    int helpers();

private:
    // Room for the threads that execute steps beside the helpers.
    static constexpr int kCallerSlots = 4;

    // Starts helpers until there are concurrency - 1 or the system refuses
    // one. Holds m_mutex.
    void startHelpers();

    const int m_concurrency;
    const char* const m_threadName;
    tbb::task_arena m_arena;
    std::mutex m_mutex;
    std::chrono::steady_clock::time_point m_refused{};
    bool m_complete = false;
    // Each helper waits on its own group for a task that is only run when
    // the arena goes.
    std::vector<std::unique_ptr<tbb::task_group>> m_parking;
    std::vector<tbb::task_handle> m_release;
    std::vector<std::thread> m_helpers;
};

// One arena of at most eight threads, shared by every parallel step of
// saving and reopening (more threads than that only add wake-ups: the steps
// are fed by one file at a time).
HelperArena& parallelArena();

// The arena of the reopening's decoding, one thread short of the cores (at
// most eight), so that the thread applying the decoded lines keeps a core of
// its own.
HelperArena& decodingArena();

}  // namespace diskcore::history
