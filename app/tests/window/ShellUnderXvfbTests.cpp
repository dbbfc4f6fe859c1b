// SPDX-License-Identifier: MIT
// The shell of the real program on a desktop without a tray (the test's own
// Xvfb, no window manager): every way of quitting ends the process, the
// quit review's answer decides, a minimised start still shows the window,
// and a second launch's relative "--scan" starts over a loaded scan.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <signal.h>
#include <xcb/xcb.h>

#include "WindowTestSupport.h"

namespace zizarer::windowtest {
namespace {

// What the review and the quit may take once answered or asked.
constexpr int kQuitLimitMs = 3000;

// Runs `xdotool` with `arguments`; its standard output.
std::optional<QString> xdotool(const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The mapped window of process `pid` titled exactly `title`
// (case-sensitive), or none.
std::optional<QString> windowId(const QString& title, qint64 pid) {
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display(), QStringLiteral("-root"),
                                            QStringLiteral("-tree")});
    if (!tree.waitForFinished(5000)) {
        return std::nullopt;
    }
    const QRegularExpression line(QStringLiteral("^\\s*(0x[0-9a-f]+) \"") + QRegularExpression::escape(title) +
                                  QStringLiteral("\": \\("));
    for (const QString& entry : QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto match = line.match(entry);
        if (!match.hasMatch()) {
            continue;
        }
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display(), QStringLiteral("-id"),
                                                match.captured(1)});
        if (!info.waitForFinished(5000) || !info.readAllStandardOutput().contains("IsViewable")) {
            continue;
        }
        QProcess owner;
        owner.start(QStringLiteral("xprop"), {QStringLiteral("-display"), display(), QStringLiteral("-id"),
                                              match.captured(1), QStringLiteral("_NET_WM_PID")});
        if (owner.waitForFinished(5000) &&
            owner.readAllStandardOutput().trimmed().endsWith(" = " + QByteArray::number(pid))) {
            return QString::number(match.captured(1).toUInt(nullptr, 16));
        }
    }
    return std::nullopt;
}

// Gives `window` the keyboard focus and types `keys` through XTest.
bool typeInto(const QString& window, const QStringList& keys) {
    return xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) &&
           xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150")} + keys);
}

// What the close button (and Alt+F4 through a window manager) sends: the
// WM_DELETE_WINDOW client message. True once the server has delivered it:
// a request still unread when its connection hangs up is dropped by the
// server, so the connection stays open until the request's check returns.
bool askToClose(const QString& window) {
    xcb_connection_t* connection = xcb_connect(display().toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.toUInt();
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&event)));
    const bool sent = error == nullptr && !xcb_connection_has_error(connection);
    std::free(error);
    xcb_disconnect(connection);
    return sent;
}

// One instance of the program in folders of its own.
class Instance {
public:
    explicit Instance(const QString& workingFolder = {}) {
        m_env = applicationEnvironment(m_root.path());
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!workingFolder.isEmpty()) {
            m_process.setWorkingDirectory(workingFolder);
        }
    }
    ~Instance() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QString root() const { return m_root.path(); }
    const QProcessEnvironment& environment() const { return m_env; }
    QProcess& process() { return m_process; }
    QString state() const { return readFile(m_root.path() + QStringLiteral("/state")); }
    QString scannedFolder() const { return readFile(m_root.path() + QStringLiteral("/state.scan")); }

    // Starts the program and waits until its main window is mapped (the
    // launch options ran when it was shown); the window's id.
    std::optional<QString> start(const QStringList& arguments) {
        m_process.start(zizarerBinary(), arguments);
        if (!m_process.waitForStarted(10000)) {
            return std::nullopt;
        }
        std::optional<QString> window;
        waitUntil([&] { return (window = windowId(QStringLiteral("zizarer"), m_process.processId())).has_value(); },
                  60000);
        if (!window || !waitUntil([&] { return !state().isEmpty(); }, 10000)) {
            return std::nullopt;
        }
        return window;
    }

    // True when the process has ended (QProcess learns it only while it
    // waits or runs an event loop).
    bool ended() {
        m_process.waitForFinished(0);
        return m_process.state() == QProcess::NotRunning;
    }

    // True when the process ended normally with status 0 within `ms`.
    bool exitsCleanlyWithin(int ms) {
        return (ended() || m_process.waitForFinished(ms)) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    QProcess m_process;
};

TEST(QuitWithoutTray, EveryEntryEndsTheProcess) {
    struct Entry {
        const char* name;
        std::function<bool(Instance&, const QString& window)> quit;
    };
    const std::vector<Entry> entries = {
        {"Ctrl+Q", [](Instance&, const QString& window) { return typeInto(window, {QStringLiteral("ctrl+q")}); }},
        {"the menu's Quit zizarer",
         [](Instance&, const QString& window) {
             // The "Zizarer" menu opens on its first item; Up wraps round to
             // its last, "Quit zizarer".
             return typeInto(window, {QStringLiteral("alt+z"), QStringLiteral("Up"), QStringLiteral("Return")});
         }},
        {"the close button", [](Instance&, const QString& window) { return askToClose(window); }},
        {"SIGTERM",
         [](Instance& instance, const QString&) {
             return ::kill(static_cast<pid_t>(instance.process().processId()), SIGTERM) == 0;
         }},
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        Instance instance;
        const auto window = instance.start({});
        ASSERT_TRUE(window) << "the window did not come up";
        ASSERT_TRUE(entry.quit(instance, *window));
        EXPECT_TRUE(instance.exitsCleanlyWithin(kQuitLimitMs))
            << "still running, or ended by the signal: " << instance.process().state() << " "
            << instance.process().exitStatus();
    }
}

TEST(QuitWithoutTray, TheReviewAnswerDecides) {
    Instance instance;
    const auto window = instance.start({QStringLiteral("--scan"), QStringLiteral("/usr")});
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return !instance.scannedFolder().isEmpty(); }, 120000));
    auto reviewWindow = [&] { return windowId(QStringLiteral("Zizarer"), instance.process().processId()); };

    // Rescan, and at once Ctrl+Q: the review asks; "Keep Running" (Escape)
    // keeps everything.
    ASSERT_TRUE(typeInto(*window, {QStringLiteral("ctrl+r"), QStringLiteral("ctrl+q")}));
    std::optional<QString> review;
    waitUntil([&] {
        return (review = reviewWindow()).has_value() || instance.ended();
    }, 10000);
    if (!review && instance.ended()) {
        // The rescan ended before the quit request arrived: with nothing
        // running there is nothing to review.
        EXPECT_EQ(instance.process().exitCode(), 0);
        GTEST_SKIP() << "the rescan ended before Ctrl+Q arrived";
    }
    ASSERT_TRUE(review) << "Ctrl+Q during a rescan neither asked nor quit";
    ASSERT_TRUE(typeInto(*review, {QStringLiteral("Escape")}));
    ASSERT_TRUE(waitUntil([&] { return !reviewWindow(); }, 5000));
    EXPECT_FALSE(instance.process().waitForFinished(1000)) << "Keep Running quit anyway";

    // Closing the window after that asks again while the scan runs, and
    // "Quit Anyway" ends the process; a scan that ended meanwhile leaves
    // nothing to ask, and the close itself ends it. One close request is
    // enough, however soon it follows the review's answer.
    ASSERT_TRUE(askToClose(*window));
    ASSERT_TRUE(waitUntil([&] { return (review = reviewWindow()).has_value() || instance.ended(); }, 10000))
        << "closing the window neither asked nor quit";
    if (review) {
        ASSERT_TRUE(typeInto(*review, {QStringLiteral("Tab"), QStringLiteral("space")}));
    }
    EXPECT_TRUE(instance.exitsCleanlyWithin(kQuitLimitMs))
        << (review ? "Quit Anyway" : "the close") << " left it " << instance.process().state() << " "
        << instance.process().exitStatus() << " " << instance.process().exitCode();
}

TEST(StartMinimised, WithoutATrayTheWindowStays) {
    Instance instance;
    const QString settings = instance.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + "/Zizarer";
    QDir().mkpath(settings);
    QFile file(settings + QStringLiteral("/defaults.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"startMinimized":true})");
    file.close();
    ASSERT_TRUE(instance.start({}));
    // The hiding would run on the event loop's first turns.
    QThread::msleep(1500);
    EXPECT_FALSE(findWindow().isEmpty()) << "the window was hidden with nothing to bring it back";
    instance.process().terminate();
    EXPECT_TRUE(instance.exitsCleanlyWithin(kQuitLimitMs));
}

TEST(SecondLaunch, RelativeScanStartsOverTheLoadedOne) {
    QTemporaryDir folders;
    for (const char* name : {"first/a", "second/b/inner"}) {
        QDir().mkpath(folders.path() + QLatin1Char('/') + QString::fromLatin1(name));
    }
    Instance first(folders.path() + QStringLiteral("/first"));
    ASSERT_TRUE(first.start({QStringLiteral("--scan"), QStringLiteral("a"), QStringLiteral("--workspace"),
                             QStringLiteral("Processes")}));
    ASSERT_TRUE(waitUntil([&] { return !first.scannedFolder().isEmpty(); }, 60000));
    EXPECT_EQ(first.scannedFolder(), folders.path() + QStringLiteral("/first/a"));
    ASSERT_TRUE(waitUntil([&] { return first.state() == QStringLiteral("Processes"); }, 10000));

    // From another folder, a relative path: it means that folder's "b".
    QProcess second;
    second.setProcessEnvironment(first.environment());
    second.setWorkingDirectory(folders.path() + QStringLiteral("/second"));
    second.start(zizarerBinary(), {QStringLiteral("--scan"), QStringLiteral("b")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return first.scannedFolder() == folders.path() + QStringLiteral("/second/b"); },
                          60000))
        << "the first instance scanned " << qPrintable(first.scannedFolder());
    EXPECT_EQ(first.state(), QStringLiteral("Explore"));
    EXPECT_FALSE(first.ended());
}

}  // namespace
}  // namespace zizarer::windowtest
