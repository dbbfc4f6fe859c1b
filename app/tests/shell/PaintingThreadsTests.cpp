// SPDX-License-Identifier: MIT
// Qt's raster painter shares a large fill out to the global pool and waits
// for every share. Once the pool's threads are prepared at launch, painting
// starts no thread: a paint after the process ran out of threads still
// ends. Without them, the same paint waits forever for threads that never
// start. Each case runs this program again, alone, as a user with few
// threads (a fresh process: the global pool must be untouched).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/PaintingThreads.h"
#include "support/ChildRun.h"

namespace zizarer {
namespace {

constexpr const char* kProbe = "ZIZARER_PAINTING_PROBE";

// The probe run alone, as threadLimitedUser() with `threads` threads in all;
// true when it painted before `seconds` passed.
bool paintedWithThreads(bool prepared, int threads, int seconds) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kProbe), prepared ? QStringLiteral("prepared") : QStringLiteral("plain"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    process.setProcessEnvironment(env);
    const uid_t user = diskcore::test::threadLimitedUser();
    process.setChildProcessModifier([user, threads] {
        if (!diskcore::test::becomeThreadLimited(user, threads)) {
            ::_exit(126);
        }
    });
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=PaintingThreadsProbe.PaintsWithNoThreadLeft")});
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    return process.readAllStandardOutput().contains("painted\n");
}

}  // namespace

TEST(PaintingThreads, ALargePaintEndsOnceThePoolIsPrepared) {
    if (qEnvironmentVariableIsSet(kProbe)) {
        GTEST_SKIP() << "the probe's own run";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    EXPECT_TRUE(paintedWithThreads(true, 12, 120));
    EXPECT_FALSE(paintedWithThreads(false, 12, 8)) << "without the prepared pool the paint waits for ever";
}

// Run by the test above in a process of its own.
TEST(PaintingThreadsProbe, PaintsWithNoThreadLeft) {
    const QByteArray mode = qgetenv(kProbe);
    if (mode.isEmpty()) {
        GTEST_SKIP() << "run by PaintingThreads.ALargePaintEndsOnceThePoolIsPrepared";
    }
    if (mode == "prepared") {
        PaintingThreads::prepare();
    }
    // Other work takes every thread that is left.
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> holders;
    while (true) {
        try {
            holders.emplace_back([&] {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return done; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    QImage image(1600, 1200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1600, 1200);
    gradient.setColorAt(0, Qt::red);
    gradient.setColorAt(1, Qt::blue);
    painter.fillRect(image.rect(), gradient);
    painter.end();
    std::fputs("painted\n", stdout);
    std::fflush(stdout);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_all();
    for (std::thread& holder : holders) {
        holder.join();
    }
}

}  // namespace zizarer
