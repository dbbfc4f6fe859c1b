// SPDX-License-Identifier: MIT
#include "model/FreedOffThread.h"

#include <QCoreApplication>
#include <QRunnable>
#include <QThread>

namespace zizarer {

namespace {

bool onRunningInterfaceThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && !QCoreApplication::closingDown() && QThread::currentThread() == app->thread();
}

}  // namespace

void freeOffInterfaceThread(std::function<void()> free, QThreadPool* pool) {
    if (pool && onRunningInterfaceThread()) {
        pool->start(QRunnable::create(std::move(free)));
        return;
    }
    free();
}

}  // namespace zizarer
