// SPDX-License-Identifier: MIT
// Installing the application as a Linux desktop application: cmake --install
// into a temporary prefix puts the four programs side by side in bin/ and the
// desktop entry, the icons and the AppStream file in share/; the validators
// of the desktop accept the entry and the metainfo, and the installed program
// runs from there.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Ran {
    int status = -1;
    QString output;
};

Ran runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    env.remove(QStringLiteral("DESTDIR"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Ran ran;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.output = QString::fromUtf8(process.readAll());
    return ran;
}

// The width and height of a PNG file, from its header; 0 × 0 when it is none.
std::pair<int, int> pngSize(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {0, 0};
    }
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n")) {
        return {0, 0};
    }
    auto number = [&](int at) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(head.constData() + at);
        return (bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
    };
    return {number(16), number(20)};
}

}  // namespace

TEST(Installation, AnInstalledPrefixHoldsTheDesktopApplicationAndRuns) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const Ran install = runProgram(QStringLiteral(ZIZARER_CMAKE_COMMAND),
                                   {QStringLiteral("--install"), QStringLiteral(ZIZARER_BUILD_DIR),
                                    QStringLiteral("--prefix"), prefix.path()});
    ASSERT_EQ(install.status, 0) << install.output.toStdString();

    // The four programs, side by side, and nothing else: no benchmark, no
    // developer tool, no test program.
    QStringList programs = QDir(prefix.filePath(QStringLiteral("bin"))).entryList(QDir::Files);
    programs.sort();
    EXPECT_EQ(programs, (QStringList{QStringLiteral("larkspool"), QStringLiteral("quarryd"), QStringLiteral("zizarer"),
                                     QStringLiteral("zizarer-mcp")}));
    for (const QString& program : programs) {
        EXPECT_TRUE(QFileInfo(prefix.filePath(QStringLiteral("bin/") + program)).isExecutable()) << program.toStdString();
    }

    const Ran version = runProgram(prefix.filePath(QStringLiteral("bin/zizarer")), {QStringLiteral("--version")});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, QStringLiteral("zizarer " ZIZARER_PROJECT_VERSION "\n"));

    const QString entry = prefix.filePath(QStringLiteral("share/applications/zizarer.desktop"));
    ASSERT_TRUE(QFileInfo::exists(entry));
    const Ran entryCheck = runProgram(QStringLiteral("/usr/bin/desktop-file-validate"), {entry});
    EXPECT_EQ(entryCheck.status, 0) << entryCheck.output.toStdString();
    EXPECT_EQ(entryCheck.output, QString()) << "no hint either";

    const QString metainfo = prefix.filePath(QStringLiteral("share/metainfo/com.brackenmoor.zizarer.metainfo.xml"));
    ASSERT_TRUE(QFileInfo::exists(metainfo));
    const Ran metainfoCheck = runProgram(
        QStringLiteral("/usr/bin/appstreamcli"),
        {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict"), metainfo});
    EXPECT_EQ(metainfoCheck.status, 0) << metainfoCheck.output.toStdString();

    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon =
            prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/zizarer.png").arg(size));
        EXPECT_EQ(pngSize(icon), std::pair(size, size)) << icon.toStdString();
    }
}
