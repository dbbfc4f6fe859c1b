// SPDX-License-Identifier: MIT
#include "pages/common/RefusedQtThreads.h"

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace zizarer {
namespace {

// Counts refused thread starts by standing in front of the current message handler while an object
// lives. A Qt handler is a plain function, so its state is global, and the count is atomic because
// messages may come from any thread.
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
    // Zeroed before the handler goes in, so no refusal counted by it is wiped.
    g_refused.store(0, std::memory_order_relaxed);
    g_previousHandler = qInstallMessageHandler(noteRefusedThread);
}

RefusedQtThreads::~RefusedQtThreads() {
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

int RefusedQtThreads::count() const { return g_refused.load(std::memory_order_relaxed); }

}  // namespace zizarer
