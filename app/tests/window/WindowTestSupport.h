// SPDX-License-Identifier: MIT
// Shared by the tests that run build/bin/zizarer in the test's own X server
// (its DISPLAY is set by the test program's main before any test runs).
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <functional>

namespace zizarer::windowtest {

inline QString display() { return qEnvironmentVariable("DISPLAY"); }

inline QString zizarerBinary() { return QStringLiteral(ZIZARER_BINARY_DIR "/zizarer"); }

// The mapped window titled `title` as x, y, width, height; empty until then.
inline QRect findWindow(const QString& title = QStringLiteral("zizarer")) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display(), QStringLiteral("-name"), title});
    if (!info.waitForFinished(5000) || info.exitCode() != 0) {
        return {};
    }
    const QString text = QString::fromUtf8(info.readAllStandardOutput());
    auto number = [&](const char* label) {
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)"));
        return pattern.match(text).captured(1).toInt();
    };
    if (!text.contains(QStringLiteral("IsViewable"))) {
        return {};
    }
    return QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
}

// The application's environment: this display, and home, settings, data,
// cache and runtime folders of its own under `root`; the shown workspace is
// written to "<root>/state" (and the loaded scan's folder to
// "<root>/state.scan").
inline QProcessEnvironment applicationEnvironment(const QString& root) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("ZIZARER_TEST_STATE_FILE"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

inline bool waitUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

inline QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace zizarer::windowtest
