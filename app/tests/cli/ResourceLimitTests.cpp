// SPDX-License-Identifier: MIT
// The programs of the bin folder run as an unprivileged user that may start
// one thread (its own), three threads, or open 64 files: each ends with its
// result or with a sentence that says what failed. None waits for a thread
// the system refused, ends by a signal, ends silently or with "terminate
// called". The deadline only guards against a hang.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "PrivateFolders.h"
#include "support/ChildRun.h"

namespace {

struct Limit {
    int threads = 4096;  // RLIMIT_NPROC, the program's own thread included
    int openFiles = 0;   // RLIMIT_NOFILE; 0 leaves it as it is
};

struct ProgramCase {
    QString program;
    QStringList arguments;  // "@" stands for the fixture's folder
    QByteArray input;       // its standard input, then closed
    QString result;         // what a successful run prints
    QString made = {};      // or the file it makes in its working folder
};

struct Ran {
    int status = -1;  // -1: ended by a signal
    QString out;
    bool made = false;
};

// A folder to scan, a tiny conversation history, and a private home and
// working folder for each run, all lent to threadLimitedUser().
class LimitFixture {
public:
    LimitFixture() {
        write(QStringLiteral("scan/a/b/notes.txt"), "x");
        write(QStringLiteral("scan/c/d.txt"), "y");
        write(QStringLiteral("history/.claude/projects/-work-alpha/a1.jsonl"),
              R"({"type":"user","sessionId":"a1","cwd":"/work/alpha","timestamp":"2024-03-01T10:00:00Z","message":{"role":"user","content":"Add a login page"}})"
              "\n"
              R"({"type":"assistant","sessionId":"a1","timestamp":"2024-03-01T10:00:05Z","message":{"model":"claude-sonnet","content":[{"type":"text","text":"I will add it."}]}})"
              "\n");
    }

    // Runs `program` as threadLimitedUser() under `limit`, in a fresh home
    // and working folder; an empty answer when it did not end in time.
    std::optional<Ran> run(const ProgramCase& program, Limit limit) {
        const QString home = m_root.path() + QStringLiteral("/run%1").arg(++m_runs);
        QDir().mkpath(home + QStringLiteral("/work"));
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        zizarer::clitest::usePrivateFolders(env, home);
        diskcore::test::lendToThreadLimitedUser(m_root.path().toStdString());

        QStringList arguments;
        for (const QString& argument : program.arguments) {
            arguments << QString(argument).replace(QLatin1Char('@'), m_root.path() + QLatin1Char('/'));
        }
        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(home + QStringLiteral("/work"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        const uid_t user = diskcore::test::threadLimitedUser();
        process.setChildProcessModifier([user, limit] {
            if (!diskcore::test::becomeThreadLimited(user, limit.threads)) {
                ::_exit(126);
            }
            if (limit.openFiles > 0) {
                const rlimit files{static_cast<rlim_t>(limit.openFiles), static_cast<rlim_t>(limit.openFiles)};
                if (::setrlimit(RLIMIT_NOFILE, &files) != 0) {
                    ::_exit(126);
                }
            }
        });
        process.start(QStringLiteral(ZIZARER_BINARY_DIR "/") + program.program, arguments);
        process.write(program.input);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        Ran ran;
        ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        ran.out = QString::fromUtf8(process.readAll());
        ran.made = !program.made.isEmpty() && QFileInfo::exists(home + QStringLiteral("/work/") + program.made);
        return ran;
    }

private:
    void write(const QString& relative, const QByteArray& bytes) {
        const QString path = m_root.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_root;
    int m_runs = 0;
};

// The representative set: the application's start-up self-test, the
// filename search helper on a query, the packer on a tiny history, the MCP
// helper, the headless model, the tools that paint large images offscreen,
// and the Dashboard model's report.
std::vector<ProgramCase> programs() {
    return {
        {QStringLiteral("zizarer"), {QStringLiteral("--check-app-startup"), QStringLiteral("--scan"), QStringLiteral("@scan")},
         {}, QStringLiteral("Zizarer app startup verified")},
        {QStringLiteral("quarryd"),
         {},
         R"({"op":"load","root":"/w","nodes":[{"id":0,"name":"w","kind":1,"size":0,"mtime":0},)"
         R"({"id":1,"parent":0,"name":"report.pdf","kind":0,"size":10,"mtime":0}]})"
         "\n"
         R"({"op":"search","q":"report","scope":0})"
         "\n",
         QStringLiteral(R"("hits":[{"id":1,)")},
        {QStringLiteral("larkspool"),
         {QStringLiteral("--no-history"), QStringLiteral("--source"), QStringLiteral("all"), QStringLiteral("--claude-dir"),
          QStringLiteral("@history/.claude"), QStringLiteral("--codex-dir"), QStringLiteral("@history/.codex"),
          QStringLiteral("--receipt"), QStringLiteral("receipt.json"), QStringLiteral("--output"),
          QStringLiteral("archive.zip")},
         {}, QStringLiteral("Wrote ")},
        {QStringLiteral("zizarer-mcp"), {QStringLiteral("--version")}, {}, QStringLiteral("zizarer-mcp ")},
        {QStringLiteral("model_smoke"), {QStringLiteral("--scan"), QStringLiteral("@scan")}, {}, QStringLiteral("Files: 2")},
        {QStringLiteral("make_illustrations"), {QStringLiteral(".")}, {}, {}, QStringLiteral("Welcome.png")},
        {QStringLiteral("kit_gallery"),
         {QStringLiteral("--screenshot"), QStringLiteral("gallery.png"), QStringLiteral("--width"), QStringLiteral("400")},
         {}, {}, QStringLiteral("gallery.png")},
        {QStringLiteral("dashboard_smoke"), {QStringLiteral("--samples"), QStringLiteral("0")}, {},
         QStringLiteral(" health records\n")},
    };
}

// Qt's own warning for a refused thread is not the program's sentence.
QString withoutQtThreadWarnings(QString out) {
    out.remove(QRegularExpression(QStringLiteral("^QThread::start: Thread creation error[^\n]*\n?"),
                                  QRegularExpression::MultilineOption));
    return out.trimmed();
}

void expectResultOrSentence(Limit limit) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "limiting threads needs root";
    }
    LimitFixture fixture;
    for (const ProgramCase& program : programs()) {
        SCOPED_TRACE(program.program.toStdString());
        const auto ran = fixture.run(program, limit);
        ASSERT_TRUE(ran) << "did not end: it waits for something that never comes";
        const auto& [status, out, made] = *ran;
        EXPECT_GE(status, 0) << "ended by a signal:\n" << out.toStdString();
        EXPECT_FALSE(out.contains(QStringLiteral("terminate called"))) << out.toStdString();
        if (status == 0) {
            EXPECT_TRUE(program.made.isEmpty() ? out.contains(program.result) : made) << out.toStdString();
        } else {
            EXPECT_FALSE(withoutQtThreadWarnings(out).isEmpty()) << "failed (" << status << ") without a sentence";
        }
    }
}

}  // namespace

TEST(ProgramsWithOneThread, EndWithTheirResultOrASentence) { expectResultOrSentence({1, 0}); }

TEST(ProgramsWithThreeThreads, EndWithTheirResultOrASentence) { expectResultOrSentence({3, 0}); }

TEST(ProgramsWithSixtyFourOpenFiles, EndWithTheirResultOrASentence) { expectResultOrSentence({4096, 64}); }
