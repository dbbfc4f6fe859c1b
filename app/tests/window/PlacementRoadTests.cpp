// SPDX-License-Identifier: MIT
// Where the settings window opens in the real window under twm on the
// test's own X server: inside the screen of a main window that sits low on
// it, centred on that window; Escape closes it; it comes back where the
// owner left it, but not to a place partly off the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "RealProgram.h"
#include "UiTestSupport.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

namespace zizarer {
namespace {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 15000) {
    return uitest::waitFor(condition, milliseconds);
}

// twm on the test program's own display for one test: windows go where
// they ask, framed with a title bar.
class WindowManager {
public:
    WindowManager() {
        const QString rc = m_root.path() + QStringLiteral("/twmrc");
        QFile file(rc);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("RandomPlacement\nUsePPosition \"on\"\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                       "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n");
        }
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("twm"),
                        {QStringLiteral("-display"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-f"), rc});
        m_started = m_process.waitForStarted(5000);
    }
    ~WindowManager() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    bool started() const { return m_started; }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    bool m_started = false;
};

// The settings window's frame as the X server has it (twm's frame included).
QRect settingsOnScreen() { return realprogram::findWindow(qEnvironmentVariable("DISPLAY"), QStringLiteral("Settings")); }

TEST(PlacementUnderXvfb, SettingsOpensOnTheMainWindowsScreenAndComesBackOnlyToAPlaceOnIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WindowManager twm;
    if (!twm.started()) {
        GTEST_SKIP() << "twm is not installed";
    }
    ZizarerApp app;
    app.window().view()->setIntroductionSeen();
    app.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    const QRect screen = app.window().screen()->availableGeometry();
    // Low on the screen, as the owner left it: its bottom part is off it.
    app.window().move(screen.left() + 200, screen.bottom() - 500);
    ASSERT_TRUE(waitFor([&] { return app.window().frameGeometry().top() > screen.bottom() - 560; }));

    QPointer<QWidget> settings = app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    QRect frame;
    ASSERT_TRUE(waitFor([&] { return !(frame = settingsOnScreen()).isEmpty(); }));
    EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    EXPECT_LE(qAbs(frame.center().x() - app.window().frameGeometry().center().x()), 20) << "centred on the window";

    // Escape closes it; it comes back where the owner moved it.
    settings->move(screen.left() + 100, screen.top() + 80);
    ASSERT_TRUE(waitFor([&] { return settings->frameGeometry().topLeft() == screen.topLeft() + QPoint(100, 80); }));
    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !settings; })) << "Escape closes Settings (it is deleted on close)";
    settings = app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    EXPECT_TRUE(waitFor([&] { return settings->frameGeometry().topLeft() == screen.topLeft() + QPoint(100, 80); }));

    // Left partly off the screen, it comes back inside it.
    settings->move(screen.right() - 300, screen.bottom() - 200);
    ASSERT_TRUE(waitFor([&] { return settings->frameGeometry().left() > screen.right() - 320; }));
    settings->close();
    ASSERT_TRUE(waitFor([&] { return !settings; }));
    settings = app.showSettings();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    ASSERT_TRUE(waitFor([&] { return !(frame = settingsOnScreen()).isEmpty() && screen.contains(frame); }))
        << frame.x() << "," << frame.y();
    settings->close();
}

}  // namespace
}  // namespace zizarer
