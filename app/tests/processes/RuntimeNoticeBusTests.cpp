// SPDX-License-Identifier: MIT
// Drive notices over a private session bus: the test starts its own
// dbus-daemon and a notification service that records what it receives.
#include <gtest/gtest.h>
#include <QDBusConnectionInterface>
#include <QSignalSpy>

#include "PrivateBus.h"
#include "RuntimeFakes.h"
#include "shell/DesktopNotices.h"

namespace zizarer::runtimetest {

// org.freedesktop.Notifications with a chosen capability list.
class RecordingService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Keeps just the three values the test compares. The other Notify arguments are left unnamed
    // and dropped.
    struct Notice {
        QString summary;
        QString body;
        QString event;
    };
    QStringList capabilities;
    std::vector<Notice> notices;

public slots:
    // The parameter types and their order make up the D-Bus signature of the standard Notify call.
    // If one of them changes, a caller using the standard signature no longer finds a matching
    // method.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        notices.push_back({summary, body, hints.value(QStringLiteral("x-zizarer-event")).toString()});
        // The count is taken after the push, so the first id is 1. The notification standard does
        // not allow 0 as an id.
        return static_cast<uint>(notices.size());
    }
    QStringList GetCapabilities() { return capabilities; }
};

namespace {

const int64_t GB = 1'000'000'000;

TEST(RuntimeNoticeBus, PermissionAndNoticesFollowTheService) {
    test::PrivateBus bus;
    ASSERT_TRUE(bus.running()) << "dbus-daemon did not start";
    // Two connections to the same daemon stand for two programs, so the notices really cross the
    // bus.
    QDBusConnection serviceSide = bus.connect(QStringLiteral("runtime-service"));
    QDBusConnection appSide = bus.connect(QStringLiteral("runtime-app"));
    ASSERT_TRUE(serviceSide.isConnected() && appSide.isConnected());

    RuntimeRig rig;
    // Stored before the model is constructed, so the value is in place whenever the model reads
    // it.
    rig.defaults->set(RuntimeModel::kEnabledKey, true);
    RuntimeServices services = rig.services();
    auto desktop = std::make_shared<DesktopNotices>(appSide);
    // Puts the real DesktopNotices in place of the rig's own. The lambda holds a shared pointer,
    // which keeps the object alive for the model while the test can still post to it directly.
    services.notices = [desktop] { return desktop; };
    RuntimeModel m(std::move(services));

    // No service: the request fails, the switch stays off with the sentence.
    m.requestAlerts(true);
    ASSERT_TRUE(waitUntil([&] { return m.error().has_value(); }));
    EXPECT_EQ(*m.error(), RuntimeModel::kNoticesFailed);
    EXPECT_FALSE(m.alertsEnabled());

    // Both passes use the same model and the same DesktopNotices, while the service and its
    // capabilities change. The second pass therefore fails if the plain-text answer of the first
    // one is still applied.
    for (const bool markup : {false, true}) {
        RecordingService service;
        if (markup) {
            service.capabilities << QStringLiteral("body") << QStringLiteral("body-markup");
        } else {
            service.capabilities << QStringLiteral("body");
        }
        // The object is exported before the name is claimed, so a client that sees the name appear
        // also finds the object behind it.
        ASSERT_TRUE(serviceSide.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                               QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serviceSide.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // Clears the failure left by the request made without a service, which would otherwise
        // still be set at the check below.
        m.setError(std::nullopt);
        m.requestAlerts(true);
        ASSERT_TRUE(waitUntil([&] { return m.alertsEnabled(); }));
        EXPECT_FALSE(m.error());

        // A 3 GB drop and a fall to low pressure in one poll: two notices,
        // in event order, one after another.
        const int64_t MB = 1'000'000;
        // The next poll takes u1 from 50 GB to 10 GB free, a drop of 40 GB. On u2 it takes away
        // 600 MB, from 15.5% to 14.9% free.
        rig.setDrives({drive("u1", 100 * GB, 50 * GB, "Data <1>"), drive("u2", 100 * GB, 15'500 * MB, "Media")});
        m.setMonitoringIntervalMinutes(1);  // new baselines
        spin(200);
        rig.setDrives({drive("u1", 100 * GB, 10 * GB, "Data <1>"), drive("u2", 100 * GB, 14'900 * MB, "Media")});
        QSignalSpy drives(&m, &RuntimeModel::drivesChanged);
        m.refreshDrives();
        ASSERT_TRUE(waitUntil([&] { return service.notices.size() == 2; })) << service.notices.size();
        const auto& events = m.driveHistory().events;
        ASSERT_GE(events.size(), 2u);
        // New events go to the end of the history. Counting back from there finds this poll's two
        // events even when older ones come before them.
        EXPECT_EQ(service.notices[0].event.toStdString(), events[events.size() - 2].id.text());
        EXPECT_EQ(service.notices[1].event.toStdString(), events.back().id.text());
        // The title keeps its angle brackets as they are in both passes, with or without markup
        // support.
        EXPECT_EQ(service.notices[0].summary, QStringLiteral("Data <1>: 10 GB free"));
        const QString body = QStringLiteral("Available space dropped by 40 GB. Review drive activity in Zizarer.");
        EXPECT_EQ(service.notices[0].body, body);

        // A body that would read as markup is escaped only for a service
        // that reads markup.
        bool done = false;
        // Posts without going through the model, so the body arrives exactly as written here. The
        // callback writes to a local variable, so the wait below also keeps that variable alive
        // until the callback has run.
        desktop->post({"ID", "Title", "<b>a & b</b>"}, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(service.notices.size(), 3u);
        EXPECT_EQ(service.notices[2].body,
                  markup ? QStringLiteral("&lt;b&gt;a &amp; b&lt;/b&gt;") : QStringLiteral("<b>a & b</b>"));

        // Gives up the name and the path, so the next pass can register its own service under the
        // same ones.
        serviceSide.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        serviceSide.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }
}

}  // namespace
}  // namespace zizarer::runtimetest

#include "RuntimeNoticeBusTests.moc"
