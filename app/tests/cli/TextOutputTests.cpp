// SPDX-License-Identifier: MIT
// The headless programs' text lines with a name that carries a line feed
// and a tab: each stays one line, escaped as a JSON string's text.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QProcessEnvironment privateHome(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    return env;
}

QString runProgram(const QString& name, const QStringList& arguments, const QString& home,
                   const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(privateHome(home));
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/") + name, arguments);
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(300000)) << name.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

TEST(TextOutput, ANameWithALineFeedStaysOnItsLine) {
    QTemporaryDir home;
    QTemporaryDir folder;
    ASSERT_TRUE(home.isValid() && folder.isValid());
    QFile forged(folder.path() + QStringLiteral("/two\nlines\tx.txt"));
    ASSERT_TRUE(forged.open(QIODevice::WriteOnly));
    forged.write("x");
    forged.close();
    const QString escaped = folder.path() + QStringLiteral("/two\\nlines\\tx.txt\n");

    const QString hits = runProgram(QStringLiteral("search_smoke"), {QStringLiteral("--scan"), folder.path()},
                                    home.path(), "lines\n");
    EXPECT_TRUE(hits.contains(QStringLiteral("\n  ") + escaped)) << hits.toStdString();

    const QString cleaned = runProgram(QStringLiteral("model_smoke"),
                                       {QStringLiteral("--scan"), folder.path(), QStringLiteral("--cleanup")},
                                       home.path());
    EXPECT_TRUE(cleaned.contains(QStringLiteral("\nmoved to Trash: ") + escaped)) << cleaned.toStdString();
}
