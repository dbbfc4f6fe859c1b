// SPDX-License-Identifier: MIT
// Helpers of the widget tests: run the event loop until a condition holds or
// for a while, and write a fixture file.
#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <functional>

namespace zizarer::uitest {

// Runs the event loop until `condition` holds or `milliseconds` pass;
// returns the condition's last answer.
inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return condition();
}

// Runs the event loop for at least `milliseconds` (once at the least).
inline void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// A file of `bytes` bytes at `path`, its folders created.
inline bool writeFile(const QString& path, int bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(bytes, 'x')) == bytes;
}

}  // namespace zizarer::uitest
