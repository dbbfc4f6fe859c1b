// SPDX-License-Identifier: MIT
// Completion notices over a private D-Bus session bus: the test starts its
// own dbus-daemon and registers a notification service on it that records
// what it receives.
#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>

#include "ModelTestSupport.h"
#include "PrivateBus.h"
#include "UiTestSupport.h"
#include "shell/VantryCompletionNotices.h"
#include "shell/WidgetPlatform.h"

namespace zizarer::test {

// org.freedesktop.Notifications, enough to record Notify calls.
class RecordingNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString application;
        QString summary;
        QString body;
    };
    std::vector<Notice> notices;

public slots:
    // Qt picks the exported slot by the argument types of the incoming call, so the parameters
    // keep their types and order even where they are unnamed. Only the application, summary and
    // body are recorded. The returned id is the count after the push, so the first notice gets 1
    // and no caller receives 0.
    uint Notify(const QString& application, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        notices.push_back({application, summary, body});
        return static_cast<uint>(notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

namespace {

class NoticeBus : public ModelTest {};

TEST_F(NoticeBus, AScanThatEndsWithTheWindowHiddenPostsOneNotice) {
    // Two connections to the same private bus play the two sides: one will own the notification
    // name, the other belongs to the code under test. The user's real session bus is not involved.
    PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    QDBusConnection serviceSide = bus.connect(QStringLiteral("notice-service"));
    QDBusConnection appSide = bus.connect(QStringLiteral("notice-app"));
    ASSERT_TRUE(serviceSide.isConnected() && appSide.isConnected());
    WidgetPlatform desktop(appSide);
    EXPECT_FALSE(desktop.notificationsAvailable());
    // With nobody owning the name yet, switching on is refused, and the refusal is stored as well
    // as returned.
    EXPECT_FALSE(VantryCompletionNotices::setEnabled(true, *defaults, desktop))
        << "no service: stays off";
    EXPECT_EQ(defaults->boolValue(VantryCompletionNotices::kSetting), false);

    RecordingNotifications service;
    // The object goes onto the connection before the name is claimed, so whoever sees the name
    // finds an object that already answers.
    ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                           &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
    // The same desktop object now reports the service, so availability is not fixed when it is
    // constructed.
    EXPECT_TRUE(desktop.notificationsAvailable());
    EXPECT_TRUE(VantryCompletionNotices::setEnabled(true, *defaults, desktop));
    EXPECT_EQ(defaults->boolValue(VantryCompletionNotices::kSetting), true);

    // Two scans with no window shown: two notices, never merged.
    ExplorerModel m(services, desktop);
    for (int run = 0; run < 2; ++run) {
        TreeBuilder tree("/data");
        tree.file(0, "a.bin", 4096);
        scanner->result = tree.build();
        m.start("/data", std::nullopt, false, true, false);
        // Each scan has to end before the next begins, so that two separate completions occur.
        ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    }
    // Notices arrive over the bus after the scan has ended, so they are waited for. The assert
    // also protects the indexing below.
    ASSERT_TRUE(uitest::waitFor([&] { return service.notices.size() == 2; }, 5000));
    EXPECT_EQ(service.notices[0].application, QStringLiteral("Zizarer"));
    EXPECT_EQ(service.notices[0].summary, QStringLiteral("Storage scan complete"));
    EXPECT_EQ(service.notices[0].body, QStringLiteral("Open Zizarer to review the results."));

    // A body is escaped: notification servers read a subset of markup.
    desktop.postNotification("Done", "<b>a&b</b>");
    // Two notices came from the scans, so this one is the third, at index 2.
    ASSERT_TRUE(uitest::waitFor([&] { return service.notices.size() == 3; }, 5000));
    EXPECT_EQ(service.notices[2].body, QStringLiteral("&lt;b&gt;a&amp;b&lt;/b&gt;"));

    // Switching off asks nothing and stores false.
    EXPECT_FALSE(VantryCompletionNotices::setEnabled(false, *defaults, desktop));
    EXPECT_EQ(defaults->boolValue(VantryCompletionNotices::kSetting), false);
    m.start("/data", std::nullopt, false, true, false);
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    // An absence cannot be waited for, so a stray notice gets 200 ms to arrive before the count is
    // compared with the earlier 3.
    uitest::settle(200);
    EXPECT_EQ(service.notices.size(), 3u);
    serviceSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

}  // namespace
}  // namespace zizarer::test

#include "NoticeBusTests.moc"
