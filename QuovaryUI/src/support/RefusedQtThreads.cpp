// SPDX-License-Identifier: MIT
#include "quovaryui/support/RefusedQtThreads.h"

#include <QString>
#include <QThreadPool>
#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdio>

namespace quovary {
namespace {

QtMessageHandler g_previousHandler = nullptr;
std::atomic<int> g_refused{0};

// The message is critical in Qt 6, a warning before: its text decides.
void noteRefusedThread(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QThread::start: Thread creation error"))) {
        g_refused.fetch_add(1, std::memory_order_relaxed);
    }
    if (g_previousHandler) {
        g_previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
    }
}

}  // namespace

RefusedQtThreads::RefusedQtThreads() {
    g_refused.store(0, std::memory_order_relaxed);
    g_previousHandler = qInstallMessageHandler(noteRefusedThread);
}

RefusedQtThreads::~RefusedQtThreads() {
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

int RefusedQtThreads::count() const { return g_refused.load(std::memory_order_relaxed); }

int startPaintingThreads(int threads) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(threads);
    pool->setExpiryTimeout(-1);
    pool->setStackSize(1u << 20);
    // Each task holds its thread until all are queued, so the pool starts a
    // thread for every one of them; then they all return at once. Nothing
    // waits for a thread to begin, so one the system refuses costs nothing
    // but its segment of parallel painting (while another runs).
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

}  // namespace quovary
