// SPDX-License-Identifier: MIT
// The desktop's session bus, asked for without waiting on a refused thread.
// Qt's D-Bus connections live on a thread of its own, which the first use of
// the D-Bus module starts; when the system refuses that thread, every later
// request for a connection waits for it forever. start() starts that thread
// once, while threads are there to be had, and notes whether the system
// refused it; from then on connection() answers a connection that is not
// connected (as without a session bus) instead of waiting.
#pragma once

#include <QDBusConnection>
#include <QString>

namespace zizarer {

class SessionBus {
public:
    // What the application says when the system refused the bus's thread.
    static constexpr const char* kRefusedNotice =
        "The system refused to start a thread for the desktop's session bus: desktop notifications, the tray icon, "
        "the file manager, the desktop's idle time and colour scheme are unavailable until Zizarer starts again.";

    // Starts Qt's D-Bus thread (once; later calls answer the first call's
    // outcome) without connecting to any bus: true when it runs. Interface
    // thread, with the application object made.
    static bool start();
    // True when start() found the thread refused.
    static bool refused();
    // The session bus, or a connection that is not connected when the bus's
    // thread was refused. Starts the thread first when start() was not
    // called yet. Interface thread.
    static QDBusConnection connection();
};

}  // namespace zizarer
