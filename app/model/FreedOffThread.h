// SPDX-License-Identifier: MIT
// Shared results freed on a worker when the interface thread lets go of
// them, so freeing a large immutable result (a report of tens of thousands
// of records) never holds a turn of the event loop.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "model/WorkerThreads.h"

namespace zizarer {

// Runs `free` on a worker of `pool` (the worker lowered to batch priority,
// as far as the system allows) when called on the application's thread
// while the application runs; runs it here and now on any other thread, and
// when there is no application, the application is closing down (its pool
// may be shutting down), `pool` is null (the process's pool is gone at
// exit) or the pool has no worker and the system refuses it one. `free`
// runs exactly once either way. Any thread.
void freeOffInterfaceThread(std::function<void()> free, WorkerThreads* pool);

// The pool that frees shared results: one worker, kept, at batch priority
// (SCHED_BATCH), so that waking it never takes a shared core from the
// interface thread. Null once it is destroyed at exit. Any thread.
WorkerThreads* freeingPool();
// Starts freeingPool()'s worker and lowers it, so that the first result let
// go of does not start a thread on the interface thread. Any thread; does
// nothing once the pool is gone.
void prepareFreeing();

// The deleter of a shared result: frees it through freeOffInterfaceThread
// on freeingPool(), asked for at the moment of freeing.
template <typename T>
struct FreedOffInterfaceThread {
    void operator()(const T* object) const {
        freeOffInterfaceThread([object] { delete object; }, freeingPool());
    }
};

// `value` moved into a shared result with that deleter. Whoever holds it
// keeps it alive as with any shared pointer; the last holder lets go on any
// thread. The type's destructor must be safe to run on any thread (plain
// data, no QObject).
template <typename T>
std::shared_ptr<const T> makeFreedOffInterfaceThread(T value) {
    return std::shared_ptr<const T>(new T(std::move(value)), FreedOffInterfaceThread<T>{});
}

// Takes `value` (leaving it empty) and frees it through
// freeOffInterfaceThread on freeingPool(): a large container let go of on
// the interface thread, as a property is cleared. The type's destructor must
// be safe to run on any thread.
template <typename T>
void freeValueOffInterfaceThread(T& value) {
    auto* taken = new T(std::exchange(value, T{}));
    freeOffInterfaceThread([taken] { delete taken; }, freeingPool());
}

}  // namespace zizarer
