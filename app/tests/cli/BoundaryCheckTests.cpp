// SPDX-License-Identifier: MIT
// scripts/check-boundaries on the application's own folders and on a copy of
// them with one include or declaration added: the tree as it is keeps its
// boundaries (and app/README.md shows its graph); an include into a feature
// the including feature does not declare, a shared layer's include of a
// feature, a model's include of a page, a declaration of an unknown feature
// and a cycle are refused, each named by file and include.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString kScript = QStringLiteral(ZIZARER_SOURCE_DIR "/scripts/check-boundaries");
const QString kApp = QStringLiteral(ZIZARER_SOURCE_DIR "/app");

struct Checked {
    int status = -1;
    QString output;
    QString errors;
};

Checked check(const QStringList& arguments) {
    QProcess process;
    process.start(kScript, arguments);
    Checked checked;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return checked;
    }
    checked.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    checked.output = QString::fromUtf8(process.readAllStandardOutput());
    checked.errors = QString::fromUtf8(process.readAllStandardError());
    return checked;
}

// model/ and pages/ of the application, copied below `to`.
bool copyLayers(const QString& to) {
    for (const char* layer : {"model", "pages"}) {
        const QString from = kApp + QLatin1Char('/') + QString::fromLatin1(layer);
        QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString source = files.next();
            const QString target = to + QLatin1Char('/') + QString::fromLatin1(layer) + source.mid(from.size());
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
                return false;
            }
        }
    }
    return true;
}

// Adds `line` after the first line of `path` (below `app`).
bool addLine(const QString& app, const QString& path, const QByteArray& line) {
    QFile file(app + QLatin1Char('/') + path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray text = file.readAll();
    file.close();
    const qsizetype end = text.indexOf('\n');
    if (end < 0) {
        return false;
    }
    text.insert(end + 1, line + '\n');
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Adds a DEPENDS line to the declarations of model/FeatureList.h.
bool declare(const QString& app, const QByteArray& line) {
    QFile file(app + QStringLiteral("/model/FeatureList.h"));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray text = file.readAll();
    file.close();
    const QByteArray head = "#define ZIZARER_FEATURE_DEPENDS(DEPENDS)";
    const qsizetype at = text.indexOf(head);
    const qsizetype end = at < 0 ? -1 : text.indexOf('\n', at);
    if (end < 0) {
        return false;
    }
    text.insert(end + 1, "    " + line + " \\\n");
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

// The checkout's own tree: nothing crosses, and each line of the graph
// printed with a dependency stands in app/README.md as it is printed.
TEST(BoundaryCheck, TheTreeKeepsItsBoundariesAndTheReadmeShowsItsGraph) {
    const Checked checked = check({QStringLiteral("--graph"), kApp});
    EXPECT_EQ(checked.status, 0) << checked.errors.toStdString();
    EXPECT_TRUE(checked.errors.isEmpty()) << checked.errors.toStdString();
    QFile readme(kApp + QStringLiteral("/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString shown = QString::fromUtf8(readme.readAll());
    int declared = 0;
    for (const QString& line : checked.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.endsWith(QStringLiteral("(none)"))) {
            ++declared;
            EXPECT_TRUE(shown.contains(QStringLiteral("\n    ") + line + QLatin1Char('\n'))) << line.toStdString();
        }
    }
    EXPECT_GT(declared, 0) << checked.output.toStdString();
}

// Each case adds one include to one file of a copy, or one declaration, and
// expects the check to pass or to refuse naming what it says.
TEST(BoundaryCheck, RefusesAnIncludeThatCrossesIntoAnUndeclaredFeature) {
    struct Case {
        const char* name;
        const char* file;  // a file to add `include` to, or none for a declaration
        const char* line;
        const char* refusal;  // none: the check passes
    };
    const Case cases[] = {
        {"a page includes another feature's page", "pages/findFiles/FilenameSearchView.cpp",
         "#include \"pages/agents/AgentAccessView.h\"",
         "pages/findFiles/FilenameSearchView.cpp: includes pages/agents/AgentAccessView.h: findFiles does not "
         "declare agents"},
        {"a page includes another feature's model", "pages/dashboard/DashboardView.cpp",
         "#include \"model/easyMove/EasyMoveModel.h\"",
         "pages/dashboard/DashboardView.cpp: includes model/easyMove/EasyMoveModel.h: dashboard does not declare "
         "easyMove"},
        {"a model includes another feature's model", "model/schedule/ScanScheduleModel.h",
         "#include \"model/processes/ProcessesModule.h\"",
         "model/schedule/ScanScheduleModel.h: includes model/processes/ProcessesModule.h: schedule does not declare "
         "processes"},
        {"a part of a feature includes another feature", "pages/map/MapTexts.cpp",
         "#include \"pages/duplicates/DuplicateReviewView.h\"",
         "pages/map/MapTexts.cpp: includes pages/duplicates/DuplicateReviewView.h: explore does not declare "
         "duplicates"},
        {"a shared widget includes a feature", "pages/common/StorageItemMenu.cpp",
         "#include \"model/easyMove/EasyMoveModel.h\"",
         "pages/common/StorageItemMenu.cpp: includes model/easyMove/EasyMoveModel.h: a shared layer includes no "
         "feature"},
        {"the session includes a feature it does not hold", "model/FeatureSet.cpp",
         "#include \"model/dashboard/DashboardModel.h\"",
         "model/FeatureSet.cpp: includes model/dashboard/DashboardModel.h: a shared layer includes no feature"},
        {"a model includes a page", "model/processes/ProcessesModule.cpp",
         "#include \"pages/processes/ProcessesView.h\"",
         "model/processes/ProcessesModule.cpp: includes pages/processes/ProcessesView.h: a model/ file includes no "
         "pages/ header"},
        {"a page includes the shell", "pages/common/Divider.cpp", "#include \"shell/SidebarView.h\"",
         "pages/common/Divider.cpp: includes shell/SidebarView.h: a pages/ file includes no shell/ header"},
        {"a declared feature", "pages/processes/ProcessesView.cpp",
         "#include \"pages/schedule/ScanScheduleSettingsView.h\"", nullptr},
        {"a feature's own folders and a shared layer", "pages/dashboard/DashboardView.cpp",
         "#include \"model/dashboard/DashboardModel.h\"\n#include \"pages/inspector/InspectorView.h\"", nullptr},
        {"a declaration that closes a cycle", nullptr, "DEPENDS(developer, cleanup)",
         "the declared dependencies have a cycle: "},
        {"a declaration of an unknown feature", nullptr, "DEPENDS(dashboard, sample)",
         "DEPENDS(dashboard, …) names sample, which is not a feature"},
        {"a feature that declares itself", nullptr, "DEPENDS(dashboard, dashboard)",
         "DEPENDS(dashboard, …) names the feature itself"},
    };
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString app = scratch.path() + QStringLiteral("/app");
    ASSERT_TRUE(copyLayers(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits one file of the copy and puts it back after.
        const QString edited = app + QLatin1Char('/') + QString::fromLatin1(c.file ? c.file : "model/FeatureList.h");
        QFile original(edited);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        if (c.file) {
            ASSERT_TRUE(addLine(app, QString::fromLatin1(c.file), c.line));
        } else {
            ASSERT_TRUE(declare(app, c.line));
        }
        const Checked checked = check({app});
        if (!c.refusal) {
            EXPECT_EQ(checked.status, 0) << checked.errors.toStdString();
        } else {
            EXPECT_EQ(checked.status, 1) << checked.errors.toStdString();
            EXPECT_TRUE(checked.errors.contains(QString::fromUtf8(c.refusal))) << checked.errors.toStdString();
        }
        ASSERT_TRUE(original.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(original.write(before), before.size());
        original.close();
    }
    // The copy with every edit undone passes again.
    EXPECT_EQ(check({app}).status, 0);
}
