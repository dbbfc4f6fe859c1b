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

// One program's row for the first test below. The defaults describe the common case, so a row that
// gives only its help text also demands exit status 2 for an unknown option and the usage on
// standard output.
struct Expected {
    QString help;  // a part of the usage --help prints on standard output
    // The exit status expected after --bogus, not after --help, which must end with 0 for each
    // program. Two rows below set it to 0.
    int bogusStatus = 2;
    bool usageOnStandardError = false;  // zizarer-mcp's own contract
};

// The programs and what their --help says. The benchmarks are in the bin
// folder only in a build with ZIZARER_BENCH; then they are checked too.
std::map<QString, Expected> programs() {
    std::map<QString, Expected> table;
    // A name here is a claim about the usage text, not that the file exists: the test starts from
    // the files in the bin folder and looks them up, so a row without a program is harmless.
    // quarryd is in this list too, but its row is replaced further down.
    for (const char* name :
         {"agent_devhost", "agent_host", "ai_inventory", "app_inventory", "archive_smoke", "dashboard_smoke",
          "easy_move", "folder_insight", "kit_footer_client", "kit_gallery", "make_brand_icon",
          "make_illustrations", "model_smoke", "project_review", "quarryd", "schedule_smoke", "search_smoke",
          "sysprobe", "trash_inventory",
          // benchmarks
          "agent_access_bench", "agent_bench", "agent_http_bench", "ai_session_list_bench", "ai_sessions_page_bench",
          "apps_bench", "apps_page_bench", "apps_search_bench", "archive_prepare_bench", "archive_removal_bench",
          "bare_walk", "cleanup_bench", "compare_bench", "developer_page_bench", "easymove_bench",
          "easymove_floor", "easymove_history_bench", "insight_context_bench", "trash_page_bench",
          "explore_panel_bench", "explorer_bench", "find_duplicates", "find_files_bench", "first_frame_floor_bench",
          "git_bench", "history_bench", "insight_bench", "kit_chart_bench", "kit_flow_bench", "kit_shadow_bench",
          "larkspool_history_gen", "mactools_screen_bench", "mactools_storage_bench", "map_bench",
          "measure_removal", "processes_page_bench", "projects_page_bench", "quarryd_bench", "runtime_bench",
          "scan_bench", "scan_block_bench", "staging_bench", "startup_bench", "switch_bench"}) {
        // The usage line has to carry the program's own file name: scan_bench must print "usage:
        // scan_bench". The comparison is case-sensitive and accepts the text anywhere in the
        // output.
        table[QString::fromLatin1(name)] = {QStringLiteral("usage: ") + QString::fromLatin1(name)};
    }
    // The capital U matters, because the lower-case form built in the loop above would not match
    // this program's help.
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
    // Stays empty when the folder holds nothing, which is what the first test demands of the
    // working folder.
    QStringList found;
    // Hidden and System are needed to see dot files, sockets and broken links, which a plain
    // listing would leave out. Subdirectories goes down the whole tree but does not follow links
    // to folders.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(folder).relativeFilePath(it.next());
    }
    // The iterator promises no order, and the tests compare two of these lists with ==. Unsorted,
    // the same files could compare as different.
    found.sort();
    return found;
}

// One started process with what is needed to name it in a failure message. If a failed ASSERT
// leaves the test early, destroying the runs kills the processes still going and waits for them,
// before the scratch folder declared ahead of them is removed.
struct ProgramRun {
    QString name;
    QStringList arguments;
    // Held by pointer because a QProcess can be neither copied nor moved, while the vector of runs
    // has to move its elements.
    std::unique_ptr<QProcess> process;
};

}  // namespace

// Lists the bin folder, matches each file with its row, then runs the programs in batches and
// checks exit status, output streams and folders. The folder drives the test, so a newly built
// program without a row fails it instead of going unnoticed.
TEST(ProgramOptions, EveryProgramAnswersHelpAndRefusesAnUnknownOption) {
    const auto table = programs();
    const QDir bin(QStringLiteral(ZIZARER_BINARY_DIR));
    // The application itself reads its options in the shell (it ignores an
    // unknown one and opens its window); CliTests has its --help.
    const std::set<QString> elsewhere = {QStringLiteral("zizarer")};
    std::vector<QString> present;
    // Executable keeps data files in the bin folder out of the list, and Files keeps out its
    // subfolders.
    for (const QFileInfo& file : bin.entryInfoList(QDir::Files | QDir::Executable)) {
        if (elsewhere.count(file.fileName())) {
            continue;
        }
        // EXPECT rather than ASSERT, so one run reports each program that lacks a row and still
        // checks the others.
        EXPECT_TRUE(table.count(file.fileName())) << file.fileName().toStdString()
                                                  << " has no row here: give it its --help and a row";
        // Only names with a row go on, which is why table.at() further down cannot throw.
        if (table.count(file.fileName())) {
            present.push_back(file.fileName());
        }
    }
    // A wrong or empty bin folder would give no programs, and the loops below would then pass
    // without checking anything. The table has 22 rows apart from the benchmarks, so 20 leaves a
    // little room.
    ASSERT_GE(present.size(), 20u);

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString work = scratch.path() + QStringLiteral("/work");
    const QString home = scratch.path() + QStringLiteral("/home");
    QDir().mkpath(work);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer's report at exit would change the exit status and write to standard error,
    // both of which are checked here.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    // Lets the Qt programs with windows start on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Replaces the address inherited from the system environment, so the programs are not handed
    // the session bus of whoever runs the tests.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
    // TMPDIR is among them so that a temporary file left behind shows up under the home as well.
    // The folders are made here, before the snapshot, and owner-only because the XDG rules ask
    // that of the runtime folder.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString folder = home + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), folder);
    }
    // Taken after the folders above exist: the home is never empty, so it is compared with this
    // list, while the working folder must have no entries at all.
    const QStringList homeBefore = contents(home);

    // A few at a time: each sanitized program takes a moment to start.
    for (size_t first = 0; first < present.size(); first += 4) {
        // Four programs with two argument lists each make up to eight processes at once. With 22
        // programs the last batch starts at index 20 and holds two, which is what std::min allows
        // for.
        std::vector<ProgramRun> runs;
        for (size_t i = first; i < std::min(present.size(), first + 4); ++i) {
            for (const QStringList& arguments : {QStringList{QStringLiteral("--help")},
                                                 QStringList{QStringLiteral("--bogus"), QStringLiteral("x")}}) {
                ProgramRun launch{present[i], arguments, std::make_unique<QProcess>()};
                launch.process->setProcessEnvironment(env);
                launch.process->setWorkingDirectory(work);
                // start() returns without waiting for the program, so the whole batch runs side by
                // side and is collected in the loop below.
                launch.process->start(bin.filePath(present[i]), arguments);
                launch.process->closeWriteChannel();  // programs that read requests end at once
                runs.push_back(std::move(launch));
            }
        }
        for (ProgramRun& launch : runs) {
            const std::string what = (launch.name + QLatin1Char(' ') + launch.arguments.first()).toStdString();
            // The minute counts from this call, not from the start of the program, so later runs
            // in a batch have had more time. A program that could not be started also gives false
            // here and fails as one that did not end.
            const bool finished = launch.process->waitForFinished(60000);
            // Ends and reaps the process before the ASSERT below leaves the test, so that it does
            // not go on writing into folders about to be removed.
            if (!finished) {
                launch.process->kill();
                launch.process->waitForFinished();
            }
            ASSERT_TRUE(finished) << what << " did not end";
            const Expected& wanted = table.at(launch.name);
            const QString out = QString::fromUtf8(launch.process->readAllStandardOutput());
            const QString err = QString::fromUtf8(launch.process->readAllStandardError());
            // exitCode() means something only after a normal exit, so a crash is reported on its
            // own line.
            EXPECT_EQ(launch.process->exitStatus(), QProcess::NormalExit) << what;
            const bool help = launch.arguments.first() == QStringLiteral("--help");
            // For --bogus the row decides: 2 for most programs, 0 for quarryd and zizarer-mcp.
            EXPECT_EQ(launch.process->exitCode(), help ? 0 : wanted.bogusStatus)
                << what << "\n" << out.toStdString() << err.toStdString();
            if (help) {
                // Only the stream the row names is searched, so usage printed on the wrong one
                // fails. The message shows both streams to make that easy to see.
                const QString& said = wanted.usageOnStandardError ? err : out;
                EXPECT_TRUE(said.contains(wanted.help)) << what << ": " << out.toStdString() << err.toStdString();
            } else {
                // Whoever reads a program's standard output must not mistake a refusal for a
                // result, so nothing may be printed there, whatever the exit status.
                EXPECT_TRUE(out.isEmpty()) << what << ": " << out.toStdString();
            }
        }
        // Looked at only when the whole batch has ended, since a running program may hold files it
        // will still remove. A stray file therefore points to one of up to four programs.
        EXPECT_TRUE(contents(work).isEmpty()) << contents(work).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(contents(home), homeBefore) << contents(home).join(QLatin1Char(' ')).toStdString();
    }
}

namespace {

// A value a program cannot use, and the text its refusal must name (the
// value itself unless `named` says otherwise). In the arguments and in
// `named`, "@missing" stands for a path that does not exist, "@folder" for
// an existing folder and "@file" for an existing file.
struct BadValue {
    // Passed in this order after the placeholders are filled in. Apart from the one bad value the
    // rest of a row should be usable, or the program may refuse something other than what `named`
    // expects.
    QStringList arguments;
    // Goes through the same replacement as the arguments, so "@missing/a.zip" is looked for as the
    // full path the program was given.
    QString named;
};

// Each program's bad values. The benchmarks' rows are checked in a build
// with ZIZARER_BENCH, where they are in the bin folder.
std::map<QString, std::vector<BadValue>> badValues() {
    // Shorthand for the rows whose bad value is the missing path itself. Rows with a path below it
    // spell out the placeholder.
    const QString missing = QStringLiteral("@missing");
    return {
        {QStringLiteral("agent_devhost"),
         {{{"--http", "80x"}, "80x"},
          {{"--http", "70000"}, "70000"},
          {{"--approve", "nobody"}, "nobody"},
          // The socket's private folder is its own to make: only a path
          // that cannot name a socket file is refused.
          {{"--socket", "agent.sock"}, "agent.sock"}}},
        {QStringLiteral("agent_host"),
         {{{"--scan", "@missing"}, missing},
          {{"--scan", "@folder", "--http-port", "abc"}, "abc"},
          {{"--scan", "@folder", "--http-port", "65536"}, "65536"}}},
        {QStringLiteral("ai_inventory"),
         {{{"--max-entries", "12abc"}, "12abc"},
          {{"--max-sessions", "-1"}, "-1"},
          {{"--home", "@missing"}, missing}}},
        {QStringLiteral("app_inventory"), {{{"--remove", "@missing"}, missing}}},
        {QStringLiteral("archive_smoke"),
         {{{"--home", "@missing", "--to", "@folder/a.zip"}, missing},
          {{"--home", "@folder", "--to", "@missing/a.zip"}, "@missing/a.zip"},
          {{"--home", "@folder", "--to", "@folder/a.zip", "--cancel-after", "soon"}, "soon"},
          {{"--home", "@folder", "--to", "@folder/a.zip", "--before", "2024-13-45"}, "2024-13-45"},
          {{"--home", "@folder", "--to", "@folder/a.zip", "--provider", "Gemini"}, "Gemini"}}},
        {QStringLiteral("dashboard_smoke"), {{{"--samples", "abc"}, "abc"}, {{"--samples", "-3"}, "-3"}}},
        {QStringLiteral("easy_move"),
         {{{"move", "@missing", "@folder"}, missing},
          {{"move", "@file", "@missing"}, missing},
          {{"move", "@file", "@file"}, "@file"},
          {{"restore", "not-an-id"}, "not-an-id"}}},
        {QStringLiteral("folder_insight"),
         {{{"@missing"}, missing},
          {{"@folder", "--folder", "@missing"}, missing},
          {{"@folder", "--timeout", "abc"}, "abc"},
          {{"@folder", "--timeout", "-1"}, "-1"}}},
        {QStringLiteral("kit_footer_client"),
         {{{"--api", "http://127.0.0.1:9", "--times", "0", "subscribe", "a@example.org"}, "0"},
          {{"--api", "no url", "subscribe", "a@example.org"}, "no url"},
          {{"--api", "http://127.0.0.1:9", "feedback", "--title", "t", "--details", "d", "--screenshot", "@missing"},
           missing}}},
        {QStringLiteral("kit_gallery"),
         {{{"--width", "wide"}, "wide"},
          {{"--width", "100"}, "100"},
          {{"--screenshot", "@missing/x.png"}, "@missing/x.png"}}},
        {QStringLiteral("larkspool"),
         {{{"--max-message-chars", "abc"}, "abc"}, {{"--modified-before", "yesterday"}, "yesterday"}}},
        {QStringLiteral("mactools_cli"),
         {{{"clean", "@missing"}, missing},
          {{"install-profile", "@missing"}, missing},
          {{"--root", "@missing", "state"}, missing}}},
        {QStringLiteral("make_brand_icon"),
         {{{"@folder/icon.png", "big"}, "big"},
          {{"@folder/icon.png", "8"}, "8"},
          {{"@missing/icon.png"}, "@missing/icon.png"}}},
        {QStringLiteral("make_illustrations"),
         {{{"@missing"}, missing}, {{"@folder", "--preview", "@missing"}, missing}}},
        {QStringLiteral("model_smoke"),
         {{{"--scan", "@missing"}, missing},
          {{"--scan", "@folder", "--cancel-after", "later"}, "later"},
          {{"--clean-package-cache", "nosuchtool", "--yes"}, "nosuchtool"}}},
        {QStringLiteral("project_review"),
         {{{"evidence", "@missing"}, missing},
          {{"dependencies", "--dir-limit", "many", "@folder"}, "many"},
          {{"dependencies", "--dir-limit", "0", "@folder"}, "0"}}},
        {QStringLiteral("schedule_smoke"),
         {{{"--steps", "two"}, "two"},
          {{"--steps", "1", "--advance", "x"}, "x"},
          {{"--steps", "1", "--advance", "0"}, "0"},
          {{"--folder", "@missing", "--steps", "1"}, missing}}},
        {QStringLiteral("search_smoke"),
         {{{"--scan", "@missing"}, missing}, {{"--scan", "@folder", "--scope", "root"}, "root"}}},
        {QStringLiteral("sysprobe"),
         {{{"processes", "--samples", "many"}, "many"},
          {{"io", "--interval", "-1"}, "-1"},
          {{"signal", "--pid", "abc", "--started", "1"}, "abc"}}},
        // benchmarks
        {QStringLiteral("agent_access_bench"), {{{"abc"}, "abc"}, {{"1"}, "1"}}},
        {QStringLiteral("agent_bench"),
         {{{"--clients", "many"}, "many"}, {{"--seconds", "-1"}, "-1"}, {{"--http", "--clients", "x"}, "x"}}},
        {QStringLiteral("agent_http_bench"), {{{"--clients", "x"}, "x"}, {{"--seconds", "soon"}, "soon"}}},
        {QStringLiteral("ai_session_list_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("ai_sessions_page_bench"), {{{"1"}, "1"}, {{"5", "lots"}, "lots"}}},
        {QStringLiteral("apps_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("apps_page_bench"), {{{"0"}, "0"}}},
        {QStringLiteral("apps_search_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("archive_prepare_bench"),
         {{{"@missing", "@folder/a.zip"}, missing},
          {{"@folder", "@missing/a.zip"}, "@missing/a.zip"},
          {{"@folder", "@folder/a.zip", "x"}, "x"}}},
        {QStringLiteral("archive_removal_bench"), {{{"500", "x"}, "x"}}},
        {QStringLiteral("bare_walk"), {{{"@missing"}, missing}, {{"@folder", "notanumber"}, "notanumber"}}},
        {QStringLiteral("cleanup_bench"),
         {{{"@missing/work"}, "@missing/work"}, {{"@folder/work", "many"}, "many"}}},
        {QStringLiteral("compare_bench"),
         {{{"--synthetic", "x"}, "x"}, {{"--history", "@missing", "a", "b"}, missing}}},
        {QStringLiteral("developer_page_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("easymove_bench"),
         {{{"tree", "@folder/t", "lots"}, "lots"},
          {{"move", "@missing", "@folder", "@folder/j"}, missing},
          {{"plans", "@file", "@folder", "@folder/j", "x"}, "x"},
          {{"restore", "@missing", "id"}, missing},
          {{"forget", "@missing"}, missing}}},
        {QStringLiteral("easymove_floor"),
         {{{"@missing", "@folder/x"}, missing}, {{"@file", "@missing/x"}, "@missing/x"}}},
        {QStringLiteral("easymove_history_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("explore_panel_bench"), {{{"@missing"}, missing}}},
        {QStringLiteral("explorer_bench"), {{{"1"}, "1"}, {{"abc"}, "abc"}}},
        {QStringLiteral("find_duplicates"),
         {{{"@missing"}, missing}, {{"--scan", "@missing"}, missing}, {{"@folder", "--readers", "9"}, "9"}}},
        {QStringLiteral("find_files_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("first_frame_floor_bench"), {{{"x"}, "x"}, {{"3", "wide", "100"}, "wide"}}},
        {QStringLiteral("git_bench"), {{{"inspect", "@missing"}, missing}, {{"discover", "@missing"}, missing}}},
        {QStringLiteral("history_bench"),
         {{{"@missing"}, missing},
          {{"--synthetic", "x"}, "x"},
          {{"--synthetic", "10", "--repeat", "0"}, "0"}}},
        {QStringLiteral("insight_bench"), {{{"@missing"}, missing}}},
        {QStringLiteral("kit_shadow_bench"), {{{"x"}, "x"}}},
        {QStringLiteral("larkspool_history_gen"),
         {{{"@folder/h", "x", "1"}, "x"}, {{"@folder/h", "1", "1", "--sessions", "y"}, "y"}}},
        {QStringLiteral("mactools_screen_bench"), {{{"--entries", "x"}, "x"}}},
        {QStringLiteral("mactools_storage_bench"), {{{"@missing"}, missing}, {{"@folder", "x"}, "x"}}},
        {QStringLiteral("measure_removal"),
         {{{"--max-entries", "x", "@folder"}, "x"}, {{"--parallelism", "65", "@folder"}, "65"}}},
        {QStringLiteral("processes_page_bench"), {{{"--processes", "x"}, "x"}}},
        {QStringLiteral("projects_page_bench"), {{{"x"}, "x"}, {{"10", "0"}, "0"}}},
        {QStringLiteral("quarryd_bench"), {{{"@missing"}, missing}, {{"--synthetic", "x"}, "x"}}},
        {QStringLiteral("runtime_bench"), {{{"--children", "x"}, "x"}, {{"--rounds", "0"}, "0"}}},
        {QStringLiteral("scan_bench"),
         {{{"@missing"}, missing},
          {{"@folder", "--parallelism", "x"}, "x"},
          {{"@folder", "--backend", "fast"}, "fast"},
          {{"@folder", "--output", "@missing/o.json"}, "@missing/o.json"}}},
        {QStringLiteral("scan_block_bench"),
         {{{"--runs", "x", "@folder", "program"}, "x"}, {{"@missing", "program"}, missing}}},
        {QStringLiteral("staging_bench"), {{{"@missing/w"}, "@missing/w"}, {{"@folder/w", "x"}, "x"}}},
        {QStringLiteral("startup_bench"), {{{"x", "/bin/true"}, "x"}}},
        {QStringLiteral("switch_bench"),
         {{{"--rounds", "x"}, "x"}, {{"--scan", "@missing"}, missing}, {{"--only", "Nowhere"}, "Nowhere"}}},
        {QStringLiteral("trash_page_bench"), {{{"1"}, "1"}, {{"x"}, "x"}}},
    };
}

// The programs that take no value at all: only options and fixed words.
const std::set<QString> kWithoutValues = {
    QStringLiteral("quarryd"),       QStringLiteral("trash_inventory"),       QStringLiteral("zizarer-mcp"),
    QStringLiteral("zizarer"),       QStringLiteral("insight_context_bench"), QStringLiteral("kit_chart_bench"),
    QStringLiteral("kit_flow_bench"), QStringLiteral("map_bench")};

}  // namespace

// Each row is one run, which must end with status 2, print nothing on standard output, name the
// bad value on standard error and leave the scratch folder with the same entries as before.
TEST(ProgramOptions, EveryProgramRefusesAValueItCannotUseBeforeTouchingAnything) {
    const auto table = badValues();
    const QDir bin(QStringLiteral(ZIZARER_BINARY_DIR));
    // Rows of all programs in one flat list, so that a program with five rows and one with a
    // single row fill the batches evenly.
    std::vector<std::pair<QString, BadValue>> runs;
    for (const QFileInfo& file : bin.entryInfoList(QDir::Files | QDir::Executable)) {
        // These have no value to get wrong. Any other program without a row fails below, so a new
        // one needs either a row or a place in that set.
        if (kWithoutValues.count(file.fileName())) {
            continue;
        }
        EXPECT_TRUE(table.count(file.fileName()))
            << file.fileName().toStdString() << " has no row of bad values here: give it one";
        if (table.count(file.fileName())) {
            for (const BadValue& row : table.at(file.fileName())) {
                runs.emplace_back(file.fileName(), row);
            }
        }
    }
    // Guards against passing with nothing to run. The rows apart from the benchmarks come to 57,
    // so a few can go before this number has to change.
    ASSERT_GE(runs.size(), 40u);

    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString work = scratch.path() + QStringLiteral("/work");
    const QString home = scratch.path() + QStringLiteral("/home");
    const QString folder = scratch.path() + QStringLiteral("/folder");
    QDir().mkpath(work);
    // Makes the folder and something in it, so "@folder" stands for a folder that is not empty.
    QDir().mkpath(folder + QStringLiteral("/inside"));
    QFile file(folder + QStringLiteral("/file.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kept\n");
    file.close();
    const auto place = [&](QString text) {
        // The path lies inside the scratch folder but is never made here, so a program that
        // creates it instead of refusing it is caught by the comparison after the batch.
        text.replace(QStringLiteral("@missing"), scratch.path() + QStringLiteral("/missing"));
        text.replace(QStringLiteral("@folder"), folder);
        text.replace(QStringLiteral("@file"), folder + QStringLiteral("/file.txt"));
        return text;
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString());
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QString::fromLatin1(name), path);
    }
    // Covers the whole scratch folder, and so the working folder, the home, the prepared folder
    // and the missing path together. It has to come after all of them are set up, or the test's
    // own entries would count as changes.
    const QStringList before = contents(scratch.path());

    // A few at a time: each sanitized program takes a moment to start.
    for (size_t first = 0; first < runs.size(); first += 6) {
        std::vector<ProgramRun> started;
        for (size_t i = first; i < std::min(runs.size(), first + 6); ++i) {
            QStringList arguments;
            for (const QString& argument : runs[i].second.arguments) {
                arguments << place(argument);
            }
            // Keeps the filled-in arguments, so a failure message shows the command as it was
            // really run.
            ProgramRun launch{runs[i].first, arguments, std::make_unique<QProcess>()};
            launch.process->setProcessEnvironment(env);
            launch.process->setWorkingDirectory(work);
            launch.process->start(bin.filePath(launch.name), arguments);
            launch.process->closeWriteChannel();
            started.push_back(std::move(launch));
        }
        // Counts by index because the expected text is still in `runs`: entry i of this batch is
        // runs[first + i], so the third run of the second batch is runs[8].
        for (size_t i = 0; i < started.size(); ++i) {
            ProgramRun& launch = started[i];
            const std::string what = (launch.name + QLatin1Char(' ') + launch.arguments.join(QLatin1Char(' '))).toStdString();
            const bool finished = launch.process->waitForFinished(60000);
            if (!finished) {
                launch.process->kill();
                launch.process->waitForFinished();
            }
            ASSERT_TRUE(finished) << what << " did not end";
            const QString out = QString::fromUtf8(launch.process->readAllStandardOutput());
            const QString err = QString::fromUtf8(launch.process->readAllStandardError());
            EXPECT_EQ(launch.process->exitStatus(), QProcess::NormalExit) << what;
            // No row can ask for another status here. The two programs that answer an unknown
            // option with 0 are both in kWithoutValues.
            EXPECT_EQ(launch.process->exitCode(), 2) << what << "\n" << out.toStdString() << err.toStdString();
            EXPECT_TRUE(out.isEmpty()) << what << ": " << out.toStdString();
            const QString named = place(runs[first + i].second.named);
            // The value must stand in quotes or follow a colon and a space. Finding it just
            // anywhere would prove little for short values: "x" also occurs in "max", and "0" in
            // many numbers.
            EXPECT_TRUE(err.contains(QLatin1Char('"') + named + QLatin1Char('"')) ||
                        err.contains(QLatin1Char('\'') + named + QLatin1Char('\'')) || err.contains(QStringLiteral(": ") + named))
                << what << ": the refusal does not name " << named.toStdString() << ":\n" << err.toStdString();
        }
        // Shows, for example, that make_brand_icon given the size "big" did not first create
        // icon.png in the prepared folder. All six runs have ended by now, so nothing is still
        // changing.
        EXPECT_EQ(contents(scratch.path()), before) << contents(scratch.path()).join(QLatin1Char(' ')).toStdString();
    }
}
