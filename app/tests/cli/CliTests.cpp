// SPDX-License-Identifier: MIT
// The application's own options, run as the real program: the resource
// check and the start-up self-test, offscreen; help and version, also
// without a display; an unknown workspace.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PrivateFolders.h"

namespace {

// Runs the built program as a child process and checks its exit status and what it writes to each
// output stream. Most tests go through run(), which prepares the environment, waits for the end
// and hands back an Outcome. The run without a display builds its own process, because it starts
// the program with a plain --scan and no self-test option. The list of options expected in the
// help is read from the README, so the two have to agree.
struct Outcome {
    // Stays -1 when the program had to be killed or crashed, so neither case can pass for an exit
    // status of 0 or 1.
    int status = -1;
    QString out;
    QString err;
};

// Offscreen, or with no display at all (`display` false).
Outcome run(const QStringList& arguments, const QMap<QString, QString>& extra = {}, bool display = true) {
    // One folder for all runs of this test program. What one run leaves there is visible to the
    // next, unless a test passes folders of its own.
    static QTemporaryDir home;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The platform set just above has to go as well, or the program would still start offscreen
    // and not count as having no display.
    if (!display) {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            env.remove(QString::fromLatin1(name));
        }
    }
    // In a build with the address sanitizer, leaks reported at exit would change the status and
    // add lines to standard error.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    zizarer::clitest::usePrivateFolders(env, home.path());
    // Applied last, so that a test's own values, such as XDG_CONFIG_HOME, replace the private
    // folders set above.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        env.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/zizarer"), arguments);
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        // After two minutes the program is ended and waited for, so no child outlives the call.
        // The outcome keeps its -1 and empty texts.
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    // The exit code means something only after a normal exit, so a crash is mapped to -1.
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

TEST(ResourceCheck, PassesAndFailsWithItsLines) {
    const Outcome ok = run({QStringLiteral("--check-ui-resources")});
    EXPECT_EQ(ok.status, 0);
    // Compared whole, so any extra line on standard output fails the test.
    EXPECT_EQ(ok.out, QStringLiteral("Zizarer UI resources loaded\n"));

    // Other options are ignored by the check.
    const Outcome together = run({QStringLiteral("--scan"), QStringLiteral("/nonexistent"),
                                  QStringLiteral("--check-app-startup"), QStringLiteral("--check-ui-resources")});
    EXPECT_EQ(together.status, 0);
    EXPECT_EQ(together.out, QStringLiteral("Zizarer UI resources loaded\n"));

    // The variable makes the check treat the named font as missing. The failure shows in the
    // status and on standard error, while standard output stays empty.
    const Outcome missing = run({QStringLiteral("--check-ui-resources")},
                                {{QStringLiteral("ZIZARER_TEST_MISSING_FONT"), QStringLiteral("Geist")}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.isEmpty());
    EXPECT_TRUE(missing.err.contains(QStringLiteral("Zizarer UI resources missing or invalid\n")));
}

TEST(StartupCheck, VerifiesTheWindowAndTheScan) {
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("a/b"));
    QFile file(folder.path() + QStringLiteral("/a/b/f.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    // Closed before the program starts, so that the scan finds the written content on disk.
    file.close();

    const Outcome plain = run({QStringLiteral("--check-app-startup")});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, QStringLiteral("Zizarer app startup verified\n"));

    // A successful scan adds nothing to the output: the line is the same as without one.
    const Outcome scanned = run({QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), folder.path()});
    EXPECT_EQ(scanned.status, 0);
    EXPECT_EQ(scanned.out, QStringLiteral("Zizarer app startup verified\n"));

    // The option matches only as a whole argument: this starts normally,
    // and the self-test of the second option answers.
    const Outcome prefixed = run({QStringLiteral("--check-ui-resources=1"), QStringLiteral("--check-app-startup")});
    EXPECT_EQ(prefixed.status, 0);
    EXPECT_EQ(prefixed.out, QStringLiteral("Zizarer app startup verified\n"));

    // A scan that produces no result fails the check, and standard error
    // says why.
    const Outcome failed =
        run({QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), folder.path() + "/missing"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.err.contains(QStringLiteral("zizarer: the start-up check failed: no scan was loaded: ") +
                                    folder.path() + QStringLiteral("/missing: No such file or directory\n")))
        << failed.err.toStdString();
}

TEST(StartupCheck, IgnoresTheMinimisedStartAndTheHealthKey) {
    // A separate settings folder with "startMinimized" and a health key of
    // the valid form: the self-test still sees its window and sends nothing.
    QTemporaryDir config;
    QDir().mkpath(config.path() + QStringLiteral("/Zizarer"));
    QFile settings(config.path() + QStringLiteral("/Zizarer/defaults.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The text is joined from pieces so that the key can be built as its prefix followed by 64
    // letters.
    settings.write(R"({"startMinimized":true,"ZizarerWellobyEndpoint":"https://127.0.0.1:9",)"
                   R"("ZizarerWellobyPublicKey":"wby_native_)" +
                   QByteArray(64, 'a') + R"("})");
    settings.close();
    // The folder is passed as an extra value because run() would otherwise point the program at
    // its shared private settings.
    const Outcome minimised =
        run({QStringLiteral("--check-app-startup")}, {{QStringLiteral("XDG_CONFIG_HOME"), config.path()}});
    EXPECT_EQ(minimised.status, 0);
    EXPECT_EQ(minimised.out, QStringLiteral("Zizarer app startup verified\n"));
}

// Every option the README lists for the application itself.
QStringList readmeOptions() {
    QFile file(QStringLiteral(ZIZARER_SOURCE_DIR "/README.md"));
    // An unreadable README gives an empty list, which the caller's minimum count turns into a
    // failure.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype from = text.indexOf(QStringLiteral("The application's own options:"));
    const qsizetype to = text.indexOf(QStringLiteral("## Layout"), from);
    // Only the text from the introducing sentence up to the Layout heading is searched.
    const QString section = text.mid(from, to - from);
    const qsizetype others = section.indexOf(QStringLiteral("The other programs"));
    const qsizetype developers = section.indexOf(QStringLiteral("### For developers"));
    // The other programs' own options are theirs.
    const QString own = section.left(others) + section.mid(developers);
    QStringList options;
    // The look-behind rejects dashes that follow a word character or another dash, so "a--b"
    // yields nothing, while "--check-app-startup" is taken whole.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (auto it = option.globalMatch(own); it.hasNext();) {
        const QString name = it.next().captured(0);
        // An option mentioned several times is listed once, in the order of first mention.
        if (!options.contains(name)) {
            options << name;
        }
    }
    return options;
}

TEST(HelpAndVersion, PrintAndExitWithOrWithoutADisplay) {
    const QStringList options = readmeOptions();
    // With an empty list, the loop over the options below would pass without checking anything.
    ASSERT_GE(options.size(), 10) << qPrintable(options.join(' '));
    for (const char* expected : {"--help", "--version", "--workspace", "--screenshot-workspaces"}) {
        EXPECT_TRUE(options.contains(QString::fromLatin1(expected))) << expected << " is in the README";
    }
    QTemporaryDir data;
    for (const bool display : {true, false}) {
        SCOPED_TRACE(display ? "offscreen" : "no display");
        // Settings and data share one folder, so a single look at the end shows whether any run
        // wrote something.
        const QMap<QString, QString> sandbox{{QStringLiteral("XDG_DATA_HOME"), data.path()},
                                             {QStringLiteral("XDG_CONFIG_HOME"), data.path()}};
        // The last form puts --help after a scan request: help must win, and the scan must not
        // start.
        for (const QStringList& arguments :
             {QStringList{"--help"}, QStringList{"-h"}, QStringList{"--scan", data.path(), "--help"}}) {
            const Outcome help = run(arguments, sandbox, display);
            EXPECT_EQ(help.status, 0) << qPrintable(arguments.join(' '));
            EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: zizarer"))) << qPrintable(help.out);
            EXPECT_TRUE(help.err.isEmpty()) << qPrintable(help.err);
            for (const QString& option : options) {
                EXPECT_TRUE(help.out.contains(option)) << qPrintable(option) << " missing from the help";
            }
        }
        const Outcome version = run({QStringLiteral("--version")}, sandbox, display);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, QStringLiteral("zizarer " ZIZARER_PROJECT_VERSION "\n"));
        EXPECT_TRUE(version.err.isEmpty()) << qPrintable(version.err);
    }
    // Covers all eight runs, four with the offscreen platform and four without a display. Hidden
    // entries count too.
    EXPECT_TRUE(QDir(data.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "nothing started: no settings, no history";
}

TEST(WorkspaceOption, AnUnknownValueIsNamedAndIgnored) {
    // The misspelling is intended: the value must match no workspace.
    const Outcome unknown =
        run({QStringLiteral("--check-app-startup"), QStringLiteral("--workspace"), QStringLiteral("Histroy")});
    EXPECT_EQ(unknown.status, 0);
    EXPECT_EQ(unknown.out, QStringLiteral("Zizarer app startup verified\n")) << "the window opens normally";
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("zizarer: ignoring --workspace \"Histroy\"")))
        << qPrintable(unknown.err);
    // The complaint also lists the accepted names, with the second name of a workspace in
    // brackets.
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Snapshots (History)"))) << qPrintable(unknown.err);

    // Covers a name in lower case, the other name of the same workspace, and a name with a space.
    for (const char* name : {"history", "Snapshots", "quick cleanup"}) {
        const Outcome known = run({QStringLiteral("--check-app-startup"), QStringLiteral("--workspace"),
                                   QString::fromLatin1(name)});
        EXPECT_EQ(known.status, 0) << name;
        // The exit status alone proves little, since an unknown value also ends with 0. The
        // missing complaint shows that the name was recognised.
        EXPECT_FALSE(known.err.contains(QStringLiteral("--workspace"))) << name << ": " << qPrintable(known.err);
    }
}

TEST(HeadlessRun, SaysSoAndRunsTheSelfTest) {
    QTemporaryDir folder;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three are removed, because any of them inherited from the surrounding session could give
    // the program a display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder.path() + "/data");
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.path() + "/config");
    process.setProcessEnvironment(env);
    // No self-test option is passed: the program has to fall back to the self-test by itself when
    // it finds no display.
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/zizarer"), {QStringLiteral("--scan"), folder.path()});
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_TRUE(err.contains(QStringLiteral("no display"))) << qPrintable(err);
    // Only the start is compared, since the summary of the scan comes after this line.
    EXPECT_TRUE(out.startsWith(QStringLiteral("Zizarer app startup verified\n"))) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral(" skipped\n"))) << "the scan's summary follows: " << qPrintable(out);
}

}  // namespace

int main(int argc, char** argv) {
    // Created before the first test, as the tests use Qt's process classes. They open no window
    // themselves, so the core application is enough.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
