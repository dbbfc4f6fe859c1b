// SPDX-License-Identifier: MIT
// Turns the Qt event loop until a condition holds: the command-line tools and
// benchmarks drive the model this way while its jobs publish their results.
#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace zizarer::tools {

// Returns at once when `done` already holds; otherwise polls it every
// `pollMilliseconds` while the loop runs.
inline void waitUntil(const std::function<bool()>& done, int pollMilliseconds = 1) {
    if (done()) {
        return;
    }
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(pollMilliseconds);
    loop.exec();
}

}  // namespace zizarer::tools
