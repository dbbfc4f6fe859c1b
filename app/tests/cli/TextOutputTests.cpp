// SPDX-License-Identifier: MIT
// The headless programs' text lines with a name that carries a line feed
// and a tab: each stays one line, escaped as a JSON string's text; and the
// words and dates they print.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Copies this process's environment and repoints four variables, each to a folder named after the
// variable beneath home, such as home/XDG_CACHE_HOME. A program started with it keeps away from
// the user's own folders, and runs given the same home share theirs.
QProcessEnvironment privateHome(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited options. In a sanitizer build a leak report would change the exit
    // status, which runProgram expects to be 0.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(name);
        // Succeeds when the folder is already there, so one home can serve several runs.
        QDir().mkpath(path);
        env.insert(QString::fromLatin1(name), path);
    }
    return env;
}

// Runs one program to its end and returns its standard output. The checks inside are EXPECTs,
// because a function that returns a value cannot hold an ASSERT; after a failure the caller still
// gets whatever was printed.
QString runProgram(const QString& name, const QStringList& arguments, const QString& home,
                   const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(privateHome(home));
    // The arguments go as a list with no shell between, so a path keeps its spaces and line feeds.
    process.start(QStringLiteral(ZIZARER_BINARY_DIR "/") + name, arguments);
    process.write(input);
    // Closing gives the program an end of input after the written bytes; with the default empty
    // input it meets that end at once instead of waiting.
    process.closeWriteChannel();
    // Five minutes; false also when the program could not be started.
    EXPECT_TRUE(process.waitForFinished(300000)) << name.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

}  // namespace

TEST(TextOutput, ANameWithALineFeedStaysOnItsLine) {
    QTemporaryDir home;
    QTemporaryDir folder;
    ASSERT_TRUE(home.isValid() && folder.isValid());
    // A real line feed and a real tab, both legal in a Linux file name.
    QFile forged(folder.path() + QStringLiteral("/two\nlines\tx.txt"));
    ASSERT_TRUE(forged.open(QIODevice::WriteOnly));
    forged.write("x");
    forged.close();
    // The doubled backslashes give the two visible characters \n and \t. The last \n is a real
    // line feed, so a match also shows that nothing follows the name on its line.
    const QString escaped = folder.path() + QStringLiteral("/two\\nlines\\tx.txt\n");

    const QString hits = runProgram(QStringLiteral("search_smoke"), {QStringLiteral("--scan"), folder.path()},
                                    home.path(), "lines\n");
    EXPECT_TRUE(hits.contains(QStringLiteral("\n  ") + escaped)) << hits.toStdString();

    // Comes after the search, which needs the file still in place.
    const QString cleaned = runProgram(QStringLiteral("model_smoke"),
                                       {QStringLiteral("--scan"), folder.path(), QStringLiteral("--cleanup")},
                                       home.path());
    EXPECT_TRUE(cleaned.contains(QStringLiteral("\nmoved to Trash: ") + escaped)) << cleaned.toStdString();
}

// What the programs print for people and scripts names this system's things
// and gives dates as Unix time; the stored formats keep their own fields.
TEST(TextOutput, LinuxWordsAndUnixTime) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // One transcript, last changed at a known Unix time.
    const QString project = home.path() + QStringLiteral("/.claude/projects/-work-app");
    ASSERT_TRUE(QDir().mkpath(project));
    const QString transcript = project + QStringLiteral("/0b0e2d8a-3f0e-4f55-9d7e-2c1c1a2b3c4d.jsonl");
    QFile file(transcript);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"type\":\"user\"}\n");
    file.close();
    const QDateTime known = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Set after the first close has flushed the text, since a later write would change the time
    // again. ReadWrite opens the file without emptying it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite) && file.setFileTime(known, QFileDevice::FileModificationTime));
    file.close();

    struct Case {
        QString program;
        QStringList arguments;
        QStringList wanted;    // texts the output has
        QStringList unwanted;  // texts it must not have
    };
    const QStringList macWords = {QStringLiteral("bsdName"), QStringLiteral("Purgeable"), QStringLiteral("purgeable"),
                                  QStringLiteral("APFS"), QStringLiteral("Finder")};
    std::vector<Case> cases = {
        {QStringLiteral("ai_inventory"), {QStringLiteral("--home"), home.path()},
         {QStringLiteral("\"modifiedUnixSeconds\":1700000000")}, {QStringLiteral("\"modified\":")}},
        {QStringLiteral("dashboard_smoke"), {QStringLiteral("--samples"), QStringLiteral("0")},
         {QStringLiteral("Reclaimable space")}, macWords},
        {QStringLiteral("sysprobe"), {QStringLiteral("report")}, {QStringLiteral("\"kernelName\"")}, macWords},
        {QStringLiteral("sysprobe"), {QStringLiteral("io"), QStringLiteral("--samples"), QStringLiteral("1"),
                                      QStringLiteral("--interval"), QStringLiteral("0")},
         {QStringLiteral("\"bootTimeUnixSeconds\"")}, QStringList(macWords) << QStringLiteral("\"bootTime\"")},
        {QStringLiteral("sysprobe"), {QStringLiteral("processes"), QStringLiteral("--samples"), QStringLiteral("1"),
                                      QStringLiteral("--interval"), QStringLiteral("0")},
         {QStringLiteral("\"timestampUnixSeconds\"")}, {QStringLiteral("\"timestamp\"")}},
        {QStringLiteral("sysprobe"), {QStringLiteral("--help")}, {QStringLiteral("--started MICROSECONDS")},
         {QStringLiteral("TICKS")}},
    };
    // A benchmark, in a build with ZIZARER_BENCH.
    if (QFile::exists(QStringLiteral(ZIZARER_BINARY_DIR "/measure_removal"))) {
        cases.push_back({QStringLiteral("measure_removal"), {project},
                         {QStringLiteral("\"measuredAtUnixSeconds\":")}, {QStringLiteral("\"measuredAt\":")}});
    }
    for (const Case& c : cases) {
        const QString out = runProgram(c.program, c.arguments, home.path());
        const std::string what = (c.program + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '))).toStdString();
        for (const QString& text : c.wanted) {
            EXPECT_TRUE(out.contains(text)) << what << " lacks " << text.toStdString() << ":\n" << out.toStdString();
        }
        // The quotes and colon matter: "modified": does not occur inside "modifiedUnixSeconds":,
        // so the old key can be refused while the new one is required.
        for (const QString& text : c.unwanted) {
            EXPECT_FALSE(out.contains(text)) << what << " has " << text.toStdString() << ":\n" << out.toStdString();
        }
    }
    // The Unix times are of this era (not seconds since 2001).
    const QString processes = runProgram(
        QStringLiteral("sysprobe"),
        {QStringLiteral("processes"), QStringLiteral("--samples"), QStringLiteral("1"), QStringLiteral("--interval"),
         QStringLiteral("0")},
        home.path());
    // Output that is not JSON gives an empty object and then a stamp of 0, which fails the check
    // below.
    const QJsonObject snapshot = QJsonDocument::fromJson(processes.toUtf8()).object();
    const double stamp = snapshot.value(QStringLiteral("timestampUnixSeconds")).toDouble();
    // The two epochs lie 978,307,200 seconds apart: 1,700,000,000 in Unix time would be
    // 721,692,800 counted from 2001, well under this bound.
    EXPECT_GT(stamp, 1'600'000'000.0) << processes.left(400).toStdString();
}
