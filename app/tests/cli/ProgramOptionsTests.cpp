// SPDX-License-Identifier: MIT
// Every program in the build's bin folder, run with --help and with an
// option it does not know, in an empty working folder and an empty home: the
// usage (exit 0), the refusal (exit 2), and nothing made anywhere.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <set>

namespace {

struct Expected {
    QString help;  // a part of the usage --help prints on standard output
    int bogusStatus = 2;
    bool usageOnStandardError = false;  // zizarer-mcp's own contract
};

// The programs and what their --help says. The benchmarks are in the bin
// folder only in a build with ZIZARER_BENCH; then they are checked too.
std::map<QString, Expected> programs() {
    std::map<QString, Expected> table;
    for (const char* name :
         {"agent_devhost", "agent_host", "ai_inventory", "app_inventory", "archive_smoke", "dashboard_smoke",
          "easy_move", "folder_insight", "kit_footer_client", "kit_gallery", "make_brand_icon",
          "make_illustrations", "model_smoke", "project_review", "quarryd", "schedule_smoke", "search_smoke",
          "sysprobe", "trash_inventory",
          // benchmarks
          "agent_access_bench", "agent_bench", "agent_http_bench", "ai_session_list_bench", "ai_sessions_page_bench",
          "apps_bench", "apps_page_bench", "apps_search_bench", "archive_prepare_bench", "archive_removal_bench",
          "bare_walk", "cleanup_bench", "compare_bench", "easymove_bench", "easymove_history_bench",
          "explore_panel_bench", "explorer_bench", "find_duplicates", "find_files_bench", "first_frame_floor_bench",
          "git_bench", "history_bench", "insight_bench", "kit_chart_bench", "kit_flow_bench", "kit_shadow_bench",
          "larkspool_history_gen", "mactools_screen_bench", "mactools_storage_bench", "map_bench",
          "measure_removal", "processes_page_bench", "projects_page_bench", "quarryd_bench", "runtime_bench",
          "scan_bench", "scan_block_bench", "staging_bench", "startup_bench", "switch_bench"}) {
        table[QString::fromLatin1(name)] = {QStringLiteral("usage: ") + QString::fromLatin1(name)};
    }
    table[QStringLiteral("larkspool")] = {QStringLiteral("Usage: larkspool [OPTIONS]")};
    table[QStringLiteral("mactools_cli")] = {QStringLiteral("[OPTIONS] SUBCOMMAND")};
    // It takes no options and ignores its arguments (the application starts
    // it with none); it answers its requests until the end of input.
    table[QStringLiteral("quarryd")] = {QStringLiteral("usage: quarryd"), 0};
    // Its contract with AI clients: usage and refusal on standard error, and
    // exit status 0 in every case.
    table[QStringLiteral("zizarer-mcp")] = {QStringLiteral("zizarer-mcp [--ephemeral]"), 0, true};
    return table;
}

// What a run left in `folder` (relative paths of everything below it).
QStringList contents(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    found.sort();
    return found;
}

struct ProgramRun {
    QString name;
    QStringList arguments;
    std::unique_ptr<QProcess> process;
};

}  // namespace

TEST(ProgramOptions, EveryProgramAnswersHelpAndRefusesAnUnknownOption) {
    const auto table = programs();
    const QDir bin(QStringLiteral(ZIZARER_BINARY_DIR));
    // The application itself reads its options in the shell (it ignores an
    // unknown one and opens its window); CliTests has its --help.
    const std::set<QString> elsewhere = {QStringLiteral("zizarer")};
    std::vector<QString> present;
    for (const QFileInfo& file : bin.entryInfoList(QDir::Files | QDir::Executable)) {
        if (elsewhere.count(file.fileName())) {
            continue;
        }
        EXPECT_TRUE(table.count(file.fileName())) << file.fileName().toStdString()
                                                  << " has no row here: give it its --help and a row";
        if (table.count(file.fileName())) {
            present.push_back(file.fileName());
        }
    }
    ASSERT_GE(present.size(), 20u);

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString work = scratch.path() + QStringLiteral("/work");
    const QString home = scratch.path() + QStringLiteral("/home");
    QDir().mkpath(work);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    const QStringList homeBefore = contents(home);

    // A few at a time: each sanitized program takes a moment to start.
    for (size_t first = 0; first < present.size(); first += 4) {
        std::vector<ProgramRun> runs;
        for (size_t i = first; i < std::min(present.size(), first + 4); ++i) {
            for (const QStringList& arguments : {QStringList{QStringLiteral("--help")},
                                                 QStringList{QStringLiteral("--bogus"), QStringLiteral("x")}}) {
                ProgramRun launch{present[i], arguments, std::make_unique<QProcess>()};
                launch.process->setProcessEnvironment(env);
                launch.process->setWorkingDirectory(work);
                launch.process->start(bin.filePath(present[i]), arguments);
                launch.process->closeWriteChannel();  // programs that read requests end at once
                runs.push_back(std::move(launch));
            }
        }
        for (ProgramRun& launch : runs) {
            const std::string what = (launch.name + QLatin1Char(' ') + launch.arguments.first()).toStdString();
            const bool finished = launch.process->waitForFinished(60000);
            if (!finished) {
                launch.process->kill();
                launch.process->waitForFinished();
            }
            ASSERT_TRUE(finished) << what << " did not end";
            const Expected& wanted = table.at(launch.name);
            const QString out = QString::fromUtf8(launch.process->readAllStandardOutput());
            const QString err = QString::fromUtf8(launch.process->readAllStandardError());
            EXPECT_EQ(launch.process->exitStatus(), QProcess::NormalExit) << what;
            const bool help = launch.arguments.first() == QStringLiteral("--help");
            EXPECT_EQ(launch.process->exitCode(), help ? 0 : wanted.bogusStatus)
                << what << "\n" << out.toStdString() << err.toStdString();
            if (help) {
                const QString& said = wanted.usageOnStandardError ? err : out;
                EXPECT_TRUE(said.contains(wanted.help)) << what << ": " << out.toStdString() << err.toStdString();
            } else {
                EXPECT_TRUE(out.isEmpty()) << what << ": " << out.toStdString();
            }
        }
        EXPECT_TRUE(contents(work).isEmpty()) << contents(work).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(contents(home), homeBefore) << contents(home).join(QLatin1Char(' ')).toStdString();
    }
}
