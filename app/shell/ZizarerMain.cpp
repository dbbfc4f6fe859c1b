// SPDX-License-Identifier: MIT
#include "shell/ZizarerMain.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include "diskcore/foundation/Threads.h"
#include "model/ExplorerModel.h"
#include "pages/common/StorageStyle.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/DecorationImages.h"
#include "pages/common/StorageUIResources.h"
#include "pages/common/SessionBus.h"
#include "diskcore/foundation/Threads.h"
#include "shell/LaunchOptions.h"
#include "shell/PaintingThreads.h"
#include "shell/SingleInstance.h"
#include "shell/StorageStartupCheck.h"
#include "shell/WorkspaceScreenshots.h"
#include "shell/ZizarerApp.h"

#ifndef ZIZARER_VERSION
#define ZIZARER_VERSION ""
#endif

namespace zizarer {
namespace {

bool hasArgument(int argc, char** argv, const char* option) {
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == option) {
            return true;
        }
    }
    return false;
}

bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Without a display, Qt draws offscreen (unless a platform was chosen).
void drawOffscreenWithoutDisplay() {
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

void describeApplication() {
    QApplication::setStyle(new StorageStyle);
    QCoreApplication::setApplicationName(QStringLiteral("Zizarer"));
    QCoreApplication::setOrganizationName(QStringLiteral("Zizarer"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZIZARER_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brackenmoor.zizarer"));
}

int checkResources(int argc, char** argv) {
    drawOffscreenWithoutDisplay();
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Zizarer"));
    if (StorageUIResources::loaded()) {
        std::fputs("Zizarer UI resources loaded\n", stdout);
        return 0;
    }
    std::fputs("Zizarer UI resources missing or invalid\n", stderr);
    return 1;
}

// No thread of Qt's painting pool started: the pool's teardown would wait
// for the threads it counts as running, so the process ends at once, having
// said why.
[[noreturn]] void endWithoutPaintingThreads() {
    std::fprintf(stderr, "zizarer: %s\n", PaintingThreads::kRefusedNotice);
    std::fflush(stderr);
    ::_exit(1);
}

int screenshots(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The run shows first-run states and may scan: keep it away from the
    // owner's settings, history and Trash.
    QTemporaryDir sandbox;
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = sandbox.path() + QLatin1Char('/') + QString::fromLatin1(variable);
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
    QApplication app(argc, argv);
    describeApplication();
    if (PaintingThreads::prepare() == 0) {
        sandbox.remove();
        endWithoutPaintingThreads();
    }
    return WorkspaceScreenshots::run(QCoreApplication::arguments());
}

QStringList argumentList(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// A termination signal (the session's end, `kill`) is carried into the event
// loop through a pipe; a second one acts as if unhandled.
int g_terminationPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
}

void routeTerminationSignal(QObject* owner, std::function<void()> handler) {
    if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;  // SIGTERM keeps its default action
    }
    auto* notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [handler = std::move(handler)] {
        char buffer[16];
        while (::read(g_terminationPipe[0], buffer, sizeof buffer) > 0) {
        }
        handler();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
}

// The main loop has ended; what is left is teardown, where the models cancel
// their work and wait for it. A worker blocked in a call that never returns
// (a file system that stopped answering, a peer that never replies) must not
// keep the process alive: past the grace the process ends with the loop's
// status. Arms a detached timer thread; a normal end comes first. Without a
// thread for it the teardown simply runs unguarded.
void endWithinGrace(int status) {
    auto timer = diskcore::tryStartThread("zz.teardown", [status] {
        std::this_thread::sleep_for(ZizarerMain::kTeardownGrace);
        static const char kLine[] = "zizarer: background work did not end; quitting without it\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
        ::_exit(status);
    });
    if (timer) {
        timer->detach();
    }
}

}  // namespace

int ZizarerMain::main(int argc, char** argv) {
    // Help and version start nothing, with or without a display.
    if (hasArgument(argc, argv, "--help") || hasArgument(argc, argv, "-h")) {
        std::fputs(LaunchOptions::usage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (hasArgument(argc, argv, "--version")) {
        const QByteArray line = LaunchOptions::versionLine(QStringLiteral(ZIZARER_VERSION)).toLocal8Bit();
        std::fprintf(stdout, "%s\n", line.constData());
        return 0;
    }
    if (auto notice = LaunchOptions::unknownWorkspaceNotice(argumentList(argc, argv))) {
        std::fprintf(stderr, "%s\n", notice->toLocal8Bit().constData());
    }
    if (hasArgument(argc, argv, "--check-ui-resources")) {
        return checkResources(argc, argv);
    }
    if (hasArgument(argc, argv, "--screenshot-workspaces")) {
        return screenshots(argc, argv);
    }
    bool selfTest = hasArgument(argc, argv, StorageStartupCheck::kOption);
    bool headlessFallback = false;
    if (!hasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (!selfTest) {
            std::fputs("zizarer: no display (DISPLAY and WAYLAND_DISPLAY are unset); running the start-up self-test "
                       "instead\n",
                       stderr);
            headlessFallback = true;
        }
        selfTest = true;
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    StorageStartupCheck::setEnabled(selfTest);

    QApplication application(argc, argv);
    describeApplication();
    // Qt's D-Bus connections live on a thread of their own, which the first
    // connection starts and then waits for: it is started first, while
    // threads are there to be had, then the painter's. Refused, the features
    // that need the bus go without it (Qt's native menu bar asks the bus for
    // a global menu: the window keeps its own).
    if (SessionBus::start()) {
        SessionBus::connection();
    } else {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
        std::fprintf(stderr, "zizarer: %s\n", SessionBus::kRefusedNotice);
    }
    if (PaintingThreads::prepare() == 0) {
        endWithoutPaintingThreads();
    }

    SingleInstance instance;
    // The running instance reads the paths against its own folder: they
    // leave absolute.
    if (!selfTest && instance.forwardOrListen(LaunchOptions::forHandOver(QCoreApplication::arguments()))) {
        return 0;
    }
    DecorationImages::prepare();
    ZizarerApp app;
    if (!selfTest) {
        routeTerminationSignal(&app, [&app] { app.endSession(); });
    }
    QObject::connect(&instance, &SingleInstance::argumentsReceived, &app, &ZizarerApp::handleArguments);
    app.setSelfTestFinish([&app, headlessFallback](int status) {
        if (headlessFallback) {
            std::fprintf(stdout, "%s\n", app.model().progress().c_str());
            std::fflush(stdout);
        }
        QCoreApplication::exit(status);
    });
    app.showMainWindow();
    const int status = QApplication::exec();
    endWithinGrace(status);
    return status;
}

}  // namespace zizarer
