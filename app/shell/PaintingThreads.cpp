// SPDX-License-Identifier: MIT
#include "shell/PaintingThreads.h"

#include "pages/common/RefusedQtThreads.h"

#include <QThread>
#include <QThreadPool>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zizarer {

int PaintingThreads::count() {
    int threads = std::clamp(QThread::idealThreadCount(), 1, 8);
    // An account allowed few threads keeps most of them for the work.
    struct rlimit limit {};
    if (::geteuid() != 0 && ::getrlimit(RLIMIT_NPROC, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        threads = std::clamp(static_cast<int>((static_cast<int64_t>(limit.rlim_cur) - 16) / 4), 1, threads);
    }
    return threads;
}

int PaintingThreads::prepare() {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = count();
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(-1);
    pool->setStackSize(1u << 20);
    // Each task holds its thread until all are queued, so the pool starts a
    // thread for every one of them; then they all return at once. Nothing
    // waits for a thread to begin, so one the system refuses costs nothing
    // but its segment of parallel painting.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    const RefusedQtThreads refusals;
    for (int i = 0; i < threads; ++i) {
        pool->start([gate] {
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->opened.notify_all();
    return threads - refusals.count();
}

}  // namespace zizarer
