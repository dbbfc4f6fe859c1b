// SPDX-License-Identifier: MIT
// Installing the application as a Linux desktop application: cmake --install
// into a temporary prefix puts the four programs side by side in bin/ and the
// desktop entry, the icons, the AppStream file, the manual pages, the
// copyright file and the changelog in share/; the validators of the desktop
// accept the entry and the metainfo, man reads every page, and the installed
// programs run from there and agree on their version.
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

    for (const QString& program : {QStringLiteral("zizarer"), QStringLiteral("zizarer-mcp")}) {
        const Ran version = runProgram(prefix.filePath(QStringLiteral("bin/") + program), {QStringLiteral("--version")});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.output, program + QStringLiteral(" " ZIZARER_PROJECT_VERSION "\n"));
    }

    // A manual page for each program, compressed, that man reads without a
    // warning; the Debian copyright file and changelog.
    for (const QString& program : programs) {
        const QString page = prefix.filePath(QStringLiteral("share/man/man1/") + program + QStringLiteral(".1.gz"));
        ASSERT_TRUE(QFileInfo::exists(page)) << page.toStdString();
        QProcess man;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        env.insert(QStringLiteral("MAN_KEEP_STDERR"), QStringLiteral("1"));
        man.setProcessEnvironment(env);
        man.start(QStringLiteral("/usr/bin/man"), {QStringLiteral("--warnings"), QStringLiteral("-l"), page});
        ASSERT_TRUE(man.waitForFinished(60000));
        const QString text = QString::fromUtf8(man.readAllStandardOutput());
        EXPECT_EQ(man.exitCode(), 0) << program.toStdString();
        EXPECT_EQ(QString::fromUtf8(man.readAllStandardError()), QString()) << program.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("NAME"))) << text.toStdString();
        EXPECT_TRUE(text.contains(program)) << text.toStdString();
    }
    QFile copyright(prefix.filePath(QStringLiteral("share/doc/zizarer/copyright")));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copyright.readLine().startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    EXPECT_TRUE(QFileInfo::exists(prefix.filePath(QStringLiteral("share/doc/zizarer/changelog.gz"))));

    // The desktop file is named after the AppStream component, whose
    // launchable names it.
    const QString entry = prefix.filePath(QStringLiteral("share/applications/com.brackenmoor.zizarer.desktop"));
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
    QFile component(metainfo);
    ASSERT_TRUE(component.open(QIODevice::ReadOnly));
    EXPECT_TRUE(component.readAll().contains(
        "<launchable type=\"desktop-id\">com.brackenmoor.zizarer.desktop</launchable>"));

    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString icon =
            prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/zizarer.png").arg(size));
        EXPECT_EQ(pngSize(icon), std::pair(size, size)) << icon.toStdString();
    }
}

// The Debian package, built by CPack from the build at hand, passes lintian
// with no error and no warning. The test build is made position-dependent
// on purpose (see CMakeLists.txt), so its programs alone carry
// hardening-no-pie; the optimised build that `make package` uses has none.
TEST(PackageTest, TheDebianPackageHasNoLintianErrorOrWarning) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/lintian")) || !QFileInfo::exists(QStringLiteral("/usr/bin/dpkg-deb"))) {
        GTEST_SKIP() << "lintian or dpkg-deb is not installed (scripts/setup-deps installs them)";
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString cpack = QFileInfo(QStringLiteral(ZIZARER_CMAKE_COMMAND)).dir().filePath(QStringLiteral("cpack"));
    const Ran packed = runProgram(cpack, {QStringLiteral("--config"),
                                          QStringLiteral(ZIZARER_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-G"),
                                          QStringLiteral("DEB"), QStringLiteral("-B"), out.path()});
    ASSERT_EQ(packed.status, 0) << packed.output.toStdString();
    const QStringList packages = QDir(out.path()).entryList({QStringLiteral("zizarer_*.deb")}, QDir::Files);
    ASSERT_EQ(packages.size(), 1) << packed.output.toStdString();

    const Ran lint = runProgram(QStringLiteral("/usr/bin/lintian"),
                                {QStringLiteral("--pedantic"), QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                                 out.filePath(packages.front())});
    QStringList complaints;
    for (const QString& line : lint.output.split(QLatin1Char('\n'))) {
        const bool serious = line.startsWith(QStringLiteral("E: ")) || line.startsWith(QStringLiteral("W: "));
        if (serious && !line.contains(QStringLiteral(": hardening-no-pie "))) {
            complaints << line;
        }
    }
    EXPECT_EQ(complaints, QStringList()) << lint.output.toStdString();
    EXPECT_NE(lint.status, -1) << "lintian ran to its end";
}
