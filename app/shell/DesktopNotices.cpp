// SPDX-License-Identifier: MIT
#include "shell/DesktopNotices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "pages/common/UiText.h"

namespace zizarer {

namespace {

const QString kNoticeService = QStringLiteral("org.freedesktop.Notifications");
const QString kNoticePath = QStringLiteral("/org/freedesktop/Notifications");

QDBusMessage noticeCall(const QString& method) { return QDBusMessage::createMethodCall(kNoticeService, kNoticePath, kNoticeService, method); }

}  // namespace

DesktopNotices::DesktopNotices(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus)) {}

// Passes true once the capability list is held, even an empty one, and false when the request
// failed. With a cached list the callback runs before this returns, otherwise later from the
// reply.
void DesktopNotices::withCapabilities(std::function<void(bool)> then) {
    if (m_capabilities) {
        then(true);
        return;
    }
    m_waiting.push_back(std::move(then));
    // An earlier entry means a request is already under way, and its reply will serve this caller
    // too.
    if (m_waiting.size() > 1) {
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(noticeCall(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        const bool answered = !reply.isError();
        if (answered) {
            m_capabilities = reply.value();
        }
        // The queue is emptied before the callbacks run, so one that calls back in after a failure
        // starts a new request instead of waiting on a finished one.
        for (auto& waiting : std::exchange(m_waiting, {})) {
            waiting(answered);
        }
    });
}

void DesktopNotices::requestPermission(std::function<void(std::optional<bool>)> answer) {
    m_capabilities.reset();  // ask again: the service may have come or gone
    withCapabilities([answer = std::move(answer)](bool answered) {
        // The answer is true or unknown, never false: a failed call does not show that notices
        // were denied.
        answer(answered ? std::optional<bool>(true) : std::nullopt);
    });
}

void DesktopNotices::post(const RuntimeNotice& notice, std::function<void()> done) {
    // The notice is sent even if the capability request failed, with the body then left as plain
    // text. The notice is captured by copy because this may run after post() has returned.
    withCapabilities([this, notice, done = std::move(done)](bool) {
        const bool markup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));
        QDBusMessage notify = noticeCall(QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.brackenmoor.zizarer"));
        hints.insert(QStringLiteral("x-zizarer-event"), qs(notice.identifier));
        // The 0u asks for a new notification rather than replacing one, and -1 leaves the display
        // time to the server. Escaping keeps characters such as a less-than sign literal where the
        // body is parsed as markup.
        notify << QStringLiteral("Zizarer") << 0u << QStringLiteral("zizarer") << qs(notice.title)
               << (markup ? qs(notice.body).toHtmlEscaped() : qs(notice.body)) << QStringList() << hints << -1;
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            // Runs on an error reply as well, so done means the attempt ended, not that the notice
            // was shown.
            done();
        });
    });
}

}  // namespace zizarer
