// SPDX-License-Identifier: MIT
// The headless programs over stores that are damaged or stop answering: a
// damaged settings file is kept aside and named on standard error, and the
// application's end never waits on a worker that cannot return.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "PrivateFolders.h"

namespace {

struct Finished {
    int status = -1;  // -1: ended by a signal, or still running at the limit
    QString out;
    QString err;
    qint64 milliseconds = 0;
};

// `program` (in the build's programs folder) with a private home whose
// settings file holds `settings` (none when empty), offscreen.
Finished runWith(const QString& program, const QStringList& arguments, const QByteArray& settings,
                 const QTemporaryDir& home, const QMap<QString, QString>& extra = {},
                 int limitMs = 120000) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    zizarer::clitest::usePrivateFolders(env, home.path());
    if (!settings.isEmpty()) {
        const QString folder = home.path() + QStringLiteral("/XDG_CONFIG_HOME/Zizarer");
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/defaults.json"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    QProcess process;
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/") + program, arguments);
    Finished ended;
    if (!process.waitForFinished(limitMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        ended.status = process.exitCode();
    }
    ended.milliseconds = clock.elapsed();
    ended.out = QString::fromUtf8(process.readAllStandardOutput());
    ended.err = QString::fromUtf8(process.readAllStandardError());
    return ended;
}

QStringList settingsKeptAside(const QTemporaryDir& home) {
    return QDir(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Zizarer"))
        .entryList({QStringLiteral("defaults-unreadable-*.json")}, QDir::Files);
}

TEST(HeadlessPrograms, ADamagedSettingsFileIsKeptAsideAndNamedOnStandardError) {
    QTemporaryDir scanned;
    QDir(scanned.path()).mkpath(QStringLiteral("a/b"));
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += "{\"a\":";
    deep += "0";
    for (int i = 0; i < 100000; ++i)
        deep += "}";
    struct Document {
        const char* name;
        QByteArray text;
        QString named;
    };
    const std::vector<Document> documents = {
        // Used to overflow a worker's stack when the scan's end wrote a
        // setting, on every launch.
        {"nested 100,000 deep", deep, QStringLiteral("these went back to their defaults: a.")},
        {"truncated", R"({"automaticallySaveScans": false, "cleanupRefreshPa)",
         QStringLiteral("these went back to their defaults: automaticallySaveScans.")},
    };
    struct Program {
        const char* name;
        QStringList arguments;
        QString out;
    };
    const std::vector<Program> programs = {
        {"zizarer",
         {QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), scanned.path()},
         QStringLiteral("Zizarer app startup verified\n")},
        {"model_smoke", {QStringLiteral("--scan"), scanned.path()}, QStringLiteral("Status: ")},
    };
    for (const auto& document : documents) {
        for (const auto& program : programs) {
            SCOPED_TRACE(std::string(program.name) + ", " + document.name);
            QTemporaryDir home;
            const Finished finished =
                runWith(QString::fromLatin1(program.name), program.arguments, document.text, home);
            EXPECT_EQ(finished.status, 0) << finished.err.toStdString();
            EXPECT_TRUE(finished.out.contains(program.out)) << finished.out.toStdString();
            const QStringList kept = settingsKeptAside(home);
            ASSERT_EQ(kept.size(), 1);
            const QString sentence =
                QStringLiteral("warning: Zizarer's settings could not be read, so ") +
                document.named + QStringLiteral(" The damaged file was kept as ") + home.path() +
                QStringLiteral("/XDG_CONFIG_HOME/Zizarer/") + kept.front() + QStringLiteral(".\n");
            EXPECT_EQ(finished.err.count(sentence), 1) << finished.err.toStdString();
            QFile file(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Zizarer/") + kept.front());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), document.text) << "kept as it was";
        }
    }
}

// The scan's end writes a setting on a worker; here the settings folder's
// file system stops answering the sync. The self-test ends, and so does the
// process, after the teardown's grace instead of never.
TEST(HeadlessPrograms, TheEndNeverWaitsOnABlockedWorker) {
    QTemporaryDir scanned;
    QDir(scanned.path()).mkpath(QStringLiteral("a"));
    QTemporaryDir home;
    const QMap<QString, QString> hanging{
        {QStringLiteral("LD_PRELOAD"), QStringLiteral(ZIZARER_HANGING_SYNC)},
        {QStringLiteral("ZIZARER_TEST_HANGING_SYNC_UNDER"),
         home.path() + QStringLiteral("/XDG_CONFIG_HOME/Zizarer")},
        // The preloaded library comes before the sanitizers' runtime.
        {QStringLiteral("ASAN_OPTIONS"),
         QStringLiteral("detect_leaks=0:verify_asan_link_order=0")}};
    const Finished finished =
        runWith(QStringLiteral("zizarer"),
                {QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), scanned.path()},
                R"({"scanWorkerCount": 2})", home, hanging, 90000);
    EXPECT_EQ(finished.status, 0) << "still running after 90 s, or ended by a signal: "
                                  << finished.err.toStdString();
    EXPECT_EQ(finished.out, QStringLiteral("Zizarer app startup verified\n"));
    EXPECT_TRUE(finished.err.contains(
        QStringLiteral("zizarer: background work did not end; quitting without it\n")))
        << "the worker really was blocked: " << finished.err.toStdString();
}

}  // namespace
