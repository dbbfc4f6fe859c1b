// SPDX-License-Identifier: MIT
// The package cache cleaners run by the headless model program with the
// real npm in a temporary home: its cache filled from a locally packed
// tarball, then cleaned twice through the model.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// exitCode stays -1 when the program did not start, crashed or outlived the time limit, so it
// cannot be mistaken for a code the program returned.
struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end with its home moved to `home`. An empty `directory` leaves it in the
// test's own working directory.
ProgramRun run(const QString& program, const QStringList& arguments, const QString& home, const QString& directory = {}) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    // This variable overrides npm's default cache folder under HOME. Left in place, it would send
    // the cache outside the temporary home, and the paths checked below would not exist.
    env.remove(QStringLiteral("npm_config_cache"));
    process.setProcessEnvironment(env);
    if (!directory.isEmpty()) {
        process.setWorkingDirectory(directory);
    }
    process.start(program, arguments);
    ProgramRun result;
    // False after five minutes or when the start failed. A child still running is killed when
    // `process` goes out of scope on return.
    if (process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit) {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

TEST(ModelSmokePackageCaches, RealNpmCacheIsCleanedAndMeasuredAgainOnce) {
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty()) {
        GTEST_SKIP() << "npm is not installed (scripts/setup-deps installs it)";
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString package = home.path() + QStringLiteral("/pkg");
    QDir().mkpath(package);
    QFile manifest(package + QStringLiteral("/package.json"));
    ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
    manifest.write(R"({"name":"zz-fixture","version":"1.0.0"})");
    manifest.close();
    // npm pack names the tarball after the manifest's name and version and writes it to the
    // working directory, which gives the zz-fixture-1.0.0.tgz that the next step adds to the
    // cache. Both steps therefore run in the package folder.
    ASSERT_EQ(run(npm, {QStringLiteral("pack"), QStringLiteral("--silent")}, home.path(), package).exitCode, 0);
    ASSERT_EQ(run(npm, {QStringLiteral("cache"), QStringLiteral("add"), QStringLiteral("./zz-fixture-1.0.0.tgz")},
                  home.path(), package)
                  .exitCode,
              0);
    const QString cacache = home.path() + QStringLiteral("/.npm/_cacache");
    // Without this check the last expectation, that the folder is gone, would also pass if the
    // cache had never been filled.
    ASSERT_TRUE(QFileInfo::exists(cacache));

    const QString smoke = QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke");
    const ProgramRun rows = run(smoke, {QStringLiteral("--package-caches")}, home.path());
    EXPECT_EQ(rows.exitCode, 0) << rows.err.toStdString();
    EXPECT_EQ(rows.out.count(QLatin1Char('\n')), 6) << rows.out.toStdString();
    // The tab before and the newline after make the path a whole last field, so a longer path
    // below .npm would not match.
    EXPECT_TRUE(rows.out.contains(QStringLiteral("\t") + home.path() + QStringLiteral("/.npm\n")))
        << rows.out.toStdString();

    // The second pass meets a cache that the first has already cleaned, and must succeed with the
    // same report.
    for (int i = 0; i < 2; ++i) {
        const ProgramRun clean =
            run(smoke, {QStringLiteral("--clean-package-cache"), QStringLiteral("npm"), QStringLiteral("--yes")},
                home.path());
        EXPECT_EQ(clean.exitCode, 0) << clean.err.toStdString();
        EXPECT_TRUE(clean.out.contains(QStringLiteral("npm cache clean --force finished. Measure again to update "
                                                      "sizes; partial cleanup is possible.\n")))
            << clean.out.toStdString();
        // Counted, not just searched for: one cleaning must name the folder to measure a single
        // time.
        EXPECT_EQ(clean.out.count(QStringLiteral("Measure again: ")), 1) << clean.out.toStdString();
        EXPECT_TRUE(clean.out.contains(QStringLiteral("Measure again: ") + home.path() + QStringLiteral("/.npm\n")));
    }
    EXPECT_FALSE(QFileInfo::exists(cacache));
}

TEST(ModelSmokePackageCaches, ACleanerNeedsItsYesAndAKnownTool) {
    QTemporaryDir home;
    // In turn: a known tool without --yes, a tool with --yes that has no cleaner here, and the
    // listing combined with a scan. Since run gives -1 for a crash or a failed start, a 2 shows
    // that the program itself refused.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--clean-package-cache"), QStringLiteral("npm")},
          QStringList{QStringLiteral("--clean-package-cache"), QStringLiteral("cargo"), QStringLiteral("--yes")},
          QStringList{QStringLiteral("--package-caches"), QStringLiteral("--scan"), QStringLiteral("/tmp")}}) {
        EXPECT_EQ(run(QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke"), arguments, home.path()).exitCode, 2)
            << arguments.join(QLatin1Char(' ')).toStdString();
    }
}

}  // namespace
