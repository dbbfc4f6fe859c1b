// SPDX-License-Identifier: MIT
#include "model/FreedOffThread.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>
#include <sched.h>

namespace zizarer {

namespace {

bool onRunningInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && !QCoreApplication::closingDown() && QThread::currentThread() == app->thread();
}

struct FreeingPool : QThreadPool {
    FreeingPool() {
        setMaxThreadCount(1);
        setExpiryTimeout(-1);
    }
};

Q_GLOBAL_STATIC(FreeingPool, theFreeingPool)

// Lowers the calling worker to batch priority, once per thread.
void runAtBatchPriority(const std::function<void()>& free) {
    thread_local bool lowered = false;
    if (!lowered) {
        const sched_param none{};
        ::sched_setscheduler(0, SCHED_BATCH, &none);
        lowered = true;
    }
    free();
}

}  // namespace

QThreadPool* freeingPool() { return theFreeingPool(); }

void prepareFreeing() {
    if (QThreadPool* pool = freeingPool()) {
        pool->start(QRunnable::create([] { runAtBatchPriority([] {}); }));
    }
}

void freeOffInterfaceThread(std::function<void()> free, QThreadPool* pool) {
    if (pool && onRunningInterfaceThread()) {
        pool->start(QRunnable::create([free = std::move(free)] { runAtBatchPriority(free); }));
        return;
    }
    free();
}

}  // namespace zizarer
