// SPDX-License-Identifier: MIT
#include "model/VantryAppUpdates.h"

#include <QByteArray>
#include <QUrl>

namespace zizarer {

VantryAppUpdates::VantryAppUpdates(std::string appName, std::string busyMessage,
                                   QVariantMap configuration, UpdaterFactory makeUpdater,
                                   QObject* parent)
    : QObject(parent),
      m_appName(std::move(appName)),
      m_busyMessage(std::move(busyMessage)),
      m_configuration(std::move(configuration)),
      m_makeUpdater(std::move(makeUpdater)) {}

VantryAppUpdates::~VantryAppUpdates() = default;

bool VantryAppUpdates::hasConfiguration(const QVariantMap& configuration) {
    const QVariant key = configuration.value(QString::fromLatin1(kPublicKey));
    if (key.typeId() != QMetaType::QString) {
        return false;
    }
    const auto decoded = QByteArray::fromBase64Encoding(key.toString().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32 || key.toString().contains(QLatin1Char(' '))) {
        return false;
    }
    const QVariant feed = configuration.value(QString::fromLatin1(kFeedURL));
    if (feed.typeId() != QMetaType::QString) {
        return false;
    }
    const QUrl url(feed.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
        return false;
    }
    for (const char* name : {kAutomaticallyUpdate, kAllowsAutomaticUpdates}) {
        const QVariant flag = configuration.value(QString::fromLatin1(name));
        if (flag.typeId() != QMetaType::Bool || flag.toBool()) {
            return false;
        }
    }
    return true;
}

void VantryAppUpdates::setAutomaticallyChecks(bool value) {
    m_automaticallyChecks = value;
    if (m_updater && m_updater->automaticallyChecks() != value) {
        m_updater->setAutomaticallyChecks(value);
    }
    emit changed();
}

void VantryAppUpdates::start(std::function<bool()> isIdle) {
    if (m_idle) {
        return;
    }
    m_idle = std::move(isIdle);
    if (!hasConfiguration(m_configuration) || !m_makeUpdater) {
        return;
    }
    m_updater = m_makeUpdater();
    if (!m_updater) {
        return;
    }
    m_updater->canCheckChanged = [this](bool value) {
        m_canCheck = value;
        emit changed();
    };
    m_canCheck = m_updater->canCheckForUpdates();
    m_automaticallyChecks = m_updater->automaticallyChecks();
    m_available = true;
    emit changed();
    m_updater->start();
}

void VantryAppUpdates::changeObserved() {
    resumeWhenIdle();
    emit changed();
}

bool VantryAppUpdates::mayCheckNow() const {
    return m_canCheck && idle();
}

void VantryAppUpdates::checkNow() {
    if (m_updater) {
        m_updater->checkForUpdates();
    }
}

std::optional<UpdateRefusal> VantryAppUpdates::mayPerformCheck(UpdateCheckKind kind) {
    if (idle()) {
        return std::nullopt;
    }
    if (kind == UpdateCheckKind::scheduled) {
        m_pendingCheck = true;
    }
    return UpdateRefusal{m_appName + ".Updates", 1, m_busyMessage};
}

bool VantryAppUpdates::shouldPostponeRelaunch(std::function<void()> proceed) {
    bool postpone = false;
    if (!idle()) {
        m_deferredInstall = std::make_unique<std::function<void()>>(std::move(proceed));
        postpone = true;
    }
    emit changed();
    return postpone;
}

void VantryAppUpdates::resumeWhenIdle() {
    if (idle()) {
        if (m_deferredInstall) {
            m_pendingCheck = false;
            auto proceed = std::move(m_deferredInstall);
            (*proceed)();
        } else if (m_pendingCheck) {
            m_pendingCheck = false;
            if (m_updater) {
                m_updater->checkInBackground();
            }
        }
    }
}

}  // namespace zizarer
