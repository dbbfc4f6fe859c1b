// SPDX-License-Identifier: MIT
// The idle reading on a private session bus, started by the test, with a
// fake Mutter idle monitor.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include "shell/DesktopIdleTime.h"

namespace zizarer {
namespace {

// GNOME's idle monitor as the desktop answers it, in milliseconds.
class FakeMutter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    quint64 idleMilliseconds = 0;
    int calls = 0;

public slots:
    quint64 GetIdletime() {
        ++calls;
        return idleMilliseconds;
    }
};

// A dbus-daemon of the test's own, ended with the test.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        daemon.setProgram(QStringLiteral("dbus-daemon"));
        daemon.setArguments({QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        daemon.start();
        ASSERT_TRUE(daemon.waitForStarted(5000));
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("zz-mutter"));
        QDBusConnection::disconnectFromBus(QStringLiteral("zz-client"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }

    QProcess daemon;
    QString address;
};

TEST_F(PrivateBus, ReadsMutterWithoutBlocking) {
    QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("zz-mutter"));
    ASSERT_TRUE(service.isConnected());
    FakeMutter mutter;
    mutter.idleMilliseconds = 42'500;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &mutter,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.gnome.Mutter.IdleMonitor")));

    DesktopIdleTime idle(QDBusConnection::connectToBus(address, QStringLiteral("zz-client")));
    // The constructor only asked: no answer has been waited for.
    EXPECT_FALSE(idle.secondsSinceInput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.source() == DesktopIdleTime::Source::mutter; }, 5000));
    auto seconds = idle.secondsSinceInput();
    ASSERT_TRUE(seconds);
    EXPECT_GE(*seconds, 42.5);
    EXPECT_LT(*seconds, 45.0);
    EXPECT_TRUE(idle.isAvailable());
    mutter.idleMilliseconds = 1'000;
    const int before = mutter.calls;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        idle.secondsSinceInput();
        return mutter.calls > before && idle.secondsSinceInput() < 5.0;
    }, 5000));
}

TEST_F(PrivateBus, NothingAnsweringIsUnknown) {
    DesktopIdleTime idle(QDBusConnection::connectToBus(address, QStringLiteral("zz-client")));
    // No Mutter, no screen saver, no X11 on the offscreen platform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return idle.source() == DesktopIdleTime::Source::none; }, 10000));
    EXPECT_FALSE(idle.isAvailable());
    EXPECT_FALSE(idle.secondsSinceInput());
}

}  // namespace
}  // namespace zizarer

#include "DesktopIdleTimeTests.moc"
