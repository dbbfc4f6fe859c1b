// SPDX-License-Identifier: MIT
#include "model/FreedOffThread.h"

#include <QCoreApplication>
#include <QThread>
#include <sched.h>

namespace zizarer {

namespace {

// Sends frees made on the interface thread to a single low-priority worker and runs them in place
// otherwise. The pool is a Q_GLOBAL_STATIC, created on first use and read as null after its
// destruction.
bool onRunningInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && !QCoreApplication::closingDown() && QThread::currentThread() == app->thread();
}

struct FreeingPool {
    std::shared_ptr<WorkerThreads> workers = WorkerThreads::make(1, std::nullopt, "zz.freeing");
};

Q_GLOBAL_STATIC(FreeingPool, theFreeingPool)

// Lowers the calling worker to batch priority, once per thread.
void runAtBatchPriority(const std::function<void()>& free) {
    thread_local bool lowered = false;
    if (!lowered) {
        // SCHED_BATCH requires a static priority of 0. The result is ignored: if the system
        // refuses, the worker frees at its normal priority.
        const sched_param none{};
        ::sched_setscheduler(0, SCHED_BATCH, &none);
        lowered = true;
    }
    free();
}

}  // namespace

WorkerThreads* freeingPool() {
    FreeingPool* pool = theFreeingPool();
    return pool ? pool->workers.get() : nullptr;
}

void prepareFreeing() {
    if (WorkerThreads* pool = freeingPool()) {
        pool->start([] { runAtBatchPriority([] {}); });
    }
}

void freeOffInterfaceThread(std::function<void()> free, WorkerThreads* pool) {
    // start() comes last, and the job holds a copy of `free`, so the original can still run below
    // when no worker takes it.
    if (pool && onRunningInterfaceThread() && pool->start([free] { runAtBatchPriority(free); })) {
        return;
    }
    free();
}

}  // namespace zizarer
