// SPDX-License-Identifier: MIT
// The reviewed cleanup run by the headless model program on a real folder:
// a node_modules far deeper than the open files allowed is deleted whole,
// the project's other item goes to the Trash.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "support/ChildRun.h"

namespace {

// Builds a project with exactly two items to clean, node_modules and package.json, then runs
// model_smoke on it in a private home with at most 256 open files. The outcome is checked twice,
// in the program's own report and on the disk.
TEST(ModelSmokeCleanup, ADeepNodeModulesIsDeletedWholeWithFewOpenFiles) {
    QTemporaryDir home;
    QTemporaryDir folder;
    ASSERT_TRUE(home.isValid() && folder.isValid());
    const QString project = folder.path() + QStringLiteral("/project");
    QDir().mkpath(project + QStringLiteral("/node_modules/left-pad"));
    QFile index(project + QStringLiteral("/node_modules/left-pad/index.js"));
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write("module.exports = 1;\n");
    // QFile buffers its writes, so the file is closed here to have its content on disk before the
    // child process scans it.
    index.close();
    // The package file marks node_modules as the project's dependencies.
    QFile package(project + QStringLiteral("/package.json"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("{}\n");
    package.close();
    // 20000 against the 256 descriptors allowed below is about 78 times the limit: a deletion that
    // kept one directory open per level would run out of descriptors long before the bottom.
    diskcore::test::DeepChain chain((project + QStringLiteral("/node_modules")).toStdString(), "chain", 20000);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Each variable gets a folder of its own name under the temporary home. XDG_DATA_HOME matters
    // most here, since the home Trash of the desktop standard lies under it: package.json must
    // land there and not in the Trash of whoever runs the tests.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    process.setProcessEnvironment(env);
    // Runs in the child between fork and exec, so the lowered limit holds for model_smoke while
    // the test process keeps its own. Only plain system calls belong here, because locks held by
    // other threads at the fork stay locked in the child.
    process.setChildProcessModifier([] {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit changes. The hard one is passed back as it was read, which needs no
        // privilege.
        limit.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke"),
                  {QStringLiteral("--scan"), project, QStringLiteral("--cleanup"), QStringLiteral("--permanent")});
    // Fifteen minutes at most. On a timeout the assertion leaves the test, and the process,
    // declared after the temporary folders, is destroyed and its child killed before those folders
    // are removed.
    ASSERT_TRUE(process.waitForFinished(900000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << err.toStdString();
    // The two items are node_modules, counted once however much it holds, and package.json. With
    // --permanent one is deleted and the other still goes to the Trash.
    EXPECT_TRUE(out.contains(QStringLiteral("Confirmed: Clean up 2 items?\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Cleanup complete · 1 permanently deleted · 1 moved to Trash · 0 skipped")))
        << out.toStdString();
    // The newlines on both sides pin the whole line, so a report naming something inside
    // node_modules would not match.
    EXPECT_TRUE(out.contains(QStringLiteral("\ndeleted: ") + project + QStringLiteral("/node_modules\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nmoved to Trash: ") + project + QStringLiteral("/package.json\n")))
        << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/node_modules")));
}

// With the application's categories on, standard error tells the scan's
// start and publication and what became of each item of the cleanup.
TEST(ModelSmokeCleanup, TheLogTellsTheScanAndEachItemsOutcome) {
    QTemporaryDir home;
    QTemporaryDir folder;
    ASSERT_TRUE(home.isValid() && folder.isValid());
    const QString root = folder.path() + QStringLiteral("/project");
    QDir().mkpath(root + QStringLiteral("/build"));
    // Two files but two items of different kinds: notes.txt by itself, and the build folder as a
    // whole, so out.o gets no line of its own in the expected log.
    for (const QString& name : {QStringLiteral("/notes.txt"), QStringLiteral("/build/out.o")}) {
        QFile file(root + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data\n");
    }

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zizarer.*=true"));
    // A pattern inherited from the environment would change the start of each message. Qt's
    // default one puts the category and a colon first, which the expected lines rely on.
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke"),
                  {QStringLiteral("--scan"), root, QStringLiteral("--cleanup")});
    ASSERT_TRUE(process.waitForFinished(900000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    ASSERT_EQ(process.exitStatus(), QProcess::NormalExit) << err.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << out.toStdString() << err.toStdString();
    // Entries that end in a newline must match to the end of their line. The publication and the
    // completion stop at a separator, leaving the rest of those lines unchecked.
    const QStringList expected = {
        QStringLiteral("zizarer.session: Scan started: ") + root + QLatin1Char('\n'),
        QStringLiteral("zizarer.session: Scan published: ") + root + QStringLiteral(" · "),
        QStringLiteral("zizarer.cleanup: Moved to Trash: ") + root + QStringLiteral("/notes.txt\n"),
        QStringLiteral("zizarer.cleanup: Moved to Trash: ") + root + QStringLiteral("/build\n"),
        QStringLiteral("zizarer.cleanup: Cleanup complete · 2 moved to Trash · 0 skipped · "),
    };
    for (const QString& line : expected) {
        EXPECT_EQ(err.count(line), 1) << line.toStdString() << "\nin:\n" << err.toStdString();
    }
    // The loop above has shown that each line is present, so no position is -1 here. The order of
    // the two Trash lines is left open.
    EXPECT_LT(err.indexOf(expected[0]), err.indexOf(expected[1])) << "started before published";
    EXPECT_LT(err.indexOf(expected[1]), err.indexOf(expected[4])) << "the cleanup after the scan";
}

TEST(ModelSmokeCleanup, RefusesSwitchesThatDoNotGoTogether) {
    // First --permanent without --cleanup, then --save together with --cleanup: each must end with
    // exit code 2.
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--scan"), QStringLiteral("/tmp"), QStringLiteral("--permanent")},
          QStringList{QStringLiteral("--scan"), QStringLiteral("/tmp"), QStringLiteral("--cleanup"),
                      QStringLiteral("--save")}}) {
        QProcess process;
        process.start(QStringLiteral(ZIZARER_BINARY_DIR "/model_smoke"), arguments);
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}

}  // namespace
