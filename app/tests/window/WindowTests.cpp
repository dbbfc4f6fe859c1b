// SPDX-License-Identifier: MIT
// The real application in a real X server: the test starts its own Xvfb on a
// free display, runs build/bin/zizarer there, waits for the main window,
// captures the screen and checks that the frame is drawn; a second launch
// hands its workspace to the first and exits 0.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WindowTestSupport.h"

extern char** environ;

namespace {

using namespace zizarer::windowtest;

QString g_display;

using zizarer::realprogram::startXvfb;

bool isMintish(QRgb pixel) {
    // The prominent scan button's fill: dark-appearance mint (107, 201, 158).
    return qAbs(qRed(pixel) - 107) < 30 && qAbs(qGreen(pixel) - 201) < 30 && qAbs(qBlue(pixel) - 158) < 30;
}

TEST(WindowUnderXvfb, MainWindowIsDrawnAndASecondLaunchHandsOver) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QProcessEnvironment env = applicationEnvironment(root.path());

    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(zizarerBinary(), {});
    ASSERT_TRUE(first.waitForStarted(10000)) << qPrintable(first.errorString());

    QRect frame;
    ASSERT_TRUE(waitUntil([&] { return !(frame = findWindow()).isEmpty(); }, 60000)) << "no window titled zizarer";
    EXPECT_GE(frame.width(), 880);
    EXPECT_GE(frame.height(), 600);

    // The frame is drawn once the sidebar's prominent button and the footer
    // text show; a blank or unpainted window has neither.
    QImage image;
    auto drawn = [&] {
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect sidebar(frame.x(), frame.y(), 200, frame.height() / 2);
        int mint = 0;
        for (int y = sidebar.top(); y < sidebar.bottom() && y < image.height(); y += 2) {
            for (int x = sidebar.left(); x < sidebar.right() && x < image.width(); x += 2) {
                mint += isMintish(image.pixel(x, y)) ? 1 : 0;
            }
        }
        const int footerY = frame.bottom() - 14;
        int lit = 0;
        for (int x = frame.x() + 220; x < frame.right() && x < image.width() && footerY < image.height(); ++x) {
            lit += qGray(image.pixel(x, footerY)) > 60 ? 1 : 0;
        }
        return mint > 200 && lit > 20;
    };
    EXPECT_TRUE(waitUntil(drawn, 30000)) << "sidebar or footer not drawn";
    image.save(root.path() + QStringLiteral("/../zizarer-window.png"));

    // The second launch hands its workspace to the first and exits 0.
    ASSERT_TRUE(waitUntil([&] { return readFile(root.path() + QStringLiteral("/state")) == "Dashboard"; }, 10000));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(zizarerBinary(), {QStringLiteral("--workspace"), QStringLiteral("Processes")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(root.path() + QStringLiteral("/state")) == "Processes"; }, 10000))
        << "the first instance did not switch its workspace";
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance keeps running";

    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const pid_t server = startXvfb(g_display);
    if (server < 0) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", g_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The in-process tests get their own home, settings (their own and the
    // system's) and runtime folders.
    QTemporaryDir environment;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                             "XDG_CONFIG_DIRS"}) {
        const QString folder = environment.path() + QLatin1Char('/') + QString::fromLatin1(name);
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, QFile::encodeName(folder));
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    zizarer::realprogram::stopProcess(server);
    return status;
}
