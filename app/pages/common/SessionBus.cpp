// SPDX-License-Identifier: MIT
#include "pages/common/SessionBus.h"

#include "quovaryui/support/RefusedQtThreads.h"

namespace zizarer {
namespace {

enum class BusThread { unasked, running, refused };

BusThread g_thread = BusThread::unasked;

}  // namespace

bool SessionBus::start() {
    if (g_thread == BusThread::unasked) {
        const quovary::RefusedQtThreads refusals;
        // Looking up a connection by a name none was made under builds the
        // module's connection manager, which starts its thread, and returns
        // at once (asking for a bus would wait for that thread's answer).
        const QDBusConnection unmade(QStringLiteral("zizarer-no-connection"));
        g_thread = refusals.count() > 0 ? BusThread::refused : BusThread::running;
    }
    return g_thread == BusThread::running;
}

bool SessionBus::refused() { return g_thread == BusThread::refused; }

QDBusConnection SessionBus::connection() {
    if (!start()) {
        // Looked up without the module's thread, a name no connection was
        // made under answers a connection that is not connected.
        return QDBusConnection(QStringLiteral("zizarer-no-connection"));
    }
    return QDBusConnection::sessionBus();
}

}  // namespace zizarer
