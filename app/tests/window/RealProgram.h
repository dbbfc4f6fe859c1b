// SPDX-License-Identifier: MIT
// Helpers of the tests that run the real program in their own X server:
// start Xvfb on a free display, give the program a private home, find its
// main window, wait for a condition, read a file it writes.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QThread>
#include <cstring>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zizarer::realprogram {

inline QString zizarerBinary() { return QStringLiteral(ZIZARER_BINARY_DIR "/zizarer"); }

// Starts Xvfb on a free display (it writes the number it took to a pipe)
// with one screen of `screen` ("WxHxDepth"); `display` becomes ":N".
// Returns the server's process id, or -1.
inline pid_t startXvfb(QString& display, const char* screen = "1600x1000x24") {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string fd = std::to_string(pipeFds[1]);
    const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                          "-noreset", nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        return -1;
    }
    char buffer[32] = {};
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(sizeof buffer) - 1) {
        const ssize_t got = ::read(pipeFds[0], buffer + total, sizeof buffer - 1 - total);
        if (got <= 0 || std::memchr(buffer, '\n', static_cast<size_t>(total + got))) {
            total += got > 0 ? got : 0;
            break;
        }
        total += got;
    }
    ::close(pipeFds[0]);
    const QString number = QString::fromLatin1(buffer).trimmed();
    if (number.isEmpty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    display = QStringLiteral(":") + number;
    return pid;
}

// Ends a process this test started and reaps it.
inline void stopProcess(pid_t pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// The program's environment on `display`: private home, data, config, system config,
// cache and runtime folders under `root`, the window tests' state file.
inline QProcessEnvironment applicationEnvironment(const QString& root, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_DIRS"}) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    env.insert(QStringLiteral("ZIZARER_TEST_STATE_FILE"), root + QStringLiteral("/state"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

// The mapped window titled `title` on `display` as x, y, width, height;
// empty until it maps.
inline QRect findWindow(const QString& display, const QString& title = QStringLiteral("zizarer")) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-name"), title});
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

// Polls `condition` every 100 ms until it holds or `milliseconds` pass.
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

}  // namespace zizarer::realprogram
