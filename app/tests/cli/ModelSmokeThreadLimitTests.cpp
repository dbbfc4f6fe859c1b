// SPDX-License-Identifier: MIT
// The headless model program scanning as a user that may start only a few
// threads: it scans with the threads it gets, or ends with the sentence that
// says why it cannot; it never waits for a thread that did not start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "support/ChildRun.h"

namespace {

struct LimitedScan {
    bool ended = false;
    int status = -1;
    QString out;
};

// `program` with `arguments` as threadLimitedUser(), whose RLIMIT_NPROC is
// `threads` (its main thread included); killed after two minutes.
LimitedScan runWithThreads(const QString& program, const QStringList& arguments, const QString& home, int threads) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        env.insert(QString::fromLatin1(name), home + QLatin1Char('/') + QString::fromLatin1(name));
    }
    process.setProcessEnvironment(env);
    const uid_t user = diskcore::test::threadLimitedUser();
    process.setChildProcessModifier([user, threads] {
        if (!diskcore::test::becomeThreadLimited(user, threads)) {
            ::_exit(126);
        }
    });
    process.start(program, arguments);
    LimitedScan outcome;
    outcome.ended = process.waitForFinished(120000);
    if (!outcome.ended) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return outcome;
}

// 1,200 folders (enough for every reader a scan asks for) and a home, both
// lent to threadLimitedUser().
struct Fixture {
    QTemporaryDir folder;
    QTemporaryDir home;

    Fixture() {
        for (int a = 0; a < 20; ++a) {
            for (int b = 0; b < 30; ++b) {
                const QString leaf = folder.path() + QStringLiteral("/t%1/m%2/inner").arg(a).arg(b);
                QDir().mkpath(leaf);
                QFile file(leaf + QStringLiteral("/f"));
                file.open(QIODevice::WriteOnly);
                file.write("x");
            }
        }
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
            QDir().mkpath(home.path() + QLatin1Char('/') + QString::fromLatin1(name));
        }
        QFile::setPermissions(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        diskcore::test::lendToThreadLimitedUser(folder.path().toStdString());
        diskcore::test::lendToThreadLimitedUser(home.path().toStdString());
    }

    LimitedScan scanWithThreads(int threads) const {
        return runWithThreads(QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke"), {QStringLiteral("--scan"), folder.path()},
                              home.path(), threads);
    }
};

}  // namespace

TEST(ModelSmokeThreadLimit, AScanEndsWithTheThreadsItGetsOrSaysWhyNot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    const Fixture fixture;

    const QString files = QStringLiteral("Files: 600\n");
    for (int threads : {2, 3, 5, 9}) {
        SCOPED_TRACE(threads);
        const LimitedScan scan = fixture.scanWithThreads(threads);
        ASSERT_TRUE(scan.ended) << "waited for a thread that never started";
        EXPECT_EQ(scan.status, 0) << scan.out.toStdString();
        EXPECT_TRUE(scan.out.contains(files)) << scan.out.toStdString();
    }
    // No thread beside its own: the scan cannot run and says so.
    const LimitedScan alone = fixture.scanWithThreads(1);
    ASSERT_TRUE(alone.ended) << "waited for a thread that never started";
    EXPECT_EQ(alone.status, 1) << alone.out.toStdString();
    EXPECT_TRUE(alone.out.contains(QStringLiteral(
        "The system refused to start another thread for this work. Close some programs and try again.")))
        << alone.out.toStdString();
}

// The window's own road: the start-up self-test shows the main window
// offscreen, scans and paints, and ends whatever threads it is given (it
// passes once there are enough for its pools).
TEST(StartupCheckThreadLimit, TheWindowAndItsScanEndWithTheThreadsTheyGet) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    const Fixture fixture;
    for (int threads : {3, 8, 24}) {
        SCOPED_TRACE(threads);
        const LimitedScan check = runWithThreads(
            QStringLiteral(ZIZARER_BINARY_DIR "/zizarer"),
            {QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), fixture.folder.path()},
            fixture.home.path(), threads);
        ASSERT_TRUE(check.ended) << "waited for a thread that never started";
        EXPECT_TRUE(check.status == 0 || check.status == 1) << check.out.toStdString();
        if (threads == 24) {
            EXPECT_EQ(check.status, 0) << check.out.toStdString();
            EXPECT_TRUE(check.out.contains(QStringLiteral("Zizarer app startup verified\n"))) << check.out.toStdString();
        }
    }
}
