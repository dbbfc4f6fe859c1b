// SPDX-License-Identifier: MIT
// The update coordinator: switches updating on only for a complete signed
// release configuration, mirrors the updater's state, and keeps every check
// and every installing relaunch away from moments when work could be lost.
// On Linux the packages update the program: the application's updater is
// disabled (no configuration), and the gate runs all the same.
#pragma once

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zizarer {

// The operations the coordinator relies on of an updater.
class Updater {
public:
    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool value) = 0;
    // The owner's check (the controller's check action).
    virtual void checkForUpdates() = 0;
    virtual void checkInBackground() = 0;
    // Called by the updater whenever canCheckForUpdates changes.
    std::function<void(bool)> canCheckChanged;
};

// What the coordinator answers an updater.
enum class UpdateCheckKind { userInitiated = 0, scheduled = 1, probing = 2 };

// A refused check: domain appName + ".Updates", code 1, the busy message.
struct UpdateRefusal {
    std::string domain;
    int code = 1;
    std::string message;
};

// Interface thread only.
class VantryAppUpdates : public QObject {
    Q_OBJECT

public:
    // The configuration keys of the update framework, by role.
    static constexpr const char* kPublicKey = "SUPublicEDKey";
    static constexpr const char* kFeedURL = "SUFeedURL";
    static constexpr const char* kAutomaticallyUpdate = "SUAutomaticallyUpdate";
    static constexpr const char* kAllowsAutomaticUpdates = "SUAllowsAutomaticUpdates";
    // The line shown wherever updating is offered while it is off.
    static constexpr const char* kUnavailableLine = "Updates require a configured signed release.";

    using UpdaterFactory = std::function<std::unique_ptr<Updater>()>;

    // `configuration` is the build's update configuration (empty on Linux);
    // `makeUpdater` creates the updater once it is valid.
    VantryAppUpdates(std::string appName, std::string busyMessage, QVariantMap configuration = {},
                     UpdaterFactory makeUpdater = {}, QObject* parent = nullptr);
    ~VantryAppUpdates() override;

    bool isAvailable() const { return m_available; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    // Also writes the updater's setting when it differs.
    void setAutomaticallyChecks(bool value);
    bool waitingForIdle() const { return m_deferredInstall != nullptr; }
    bool pendingCheck() const { return m_pendingCheck; }

    // Effective once: keeps `isIdle`, resumes on every later call of
    // changeObserved() (made on a later turn of the event loop by the
    // caller's signal), and creates and starts the updater when the
    // configuration is complete.
    void start(std::function<bool()> isIdle);
    // The change signal: resume what the gate holds when idle, then announce.
    void changeObserved();

    // canCheck, an idle predicate set, and idle now.
    bool mayCheckNow() const;
    void checkNow();

    // The updater's question before a check: none allows it; a refusal
    // otherwise (a scheduled check is then owed until idle).
    std::optional<UpdateRefusal> mayPerformCheck(UpdateCheckKind kind);
    // The updater's question before the installing relaunch: true to wait
    // (`proceed` is kept, replacing an earlier one, and runs once idle).
    bool shouldPostponeRelaunch(std::function<void()> proceed);

    // The four entries all present and valid: a public key of strict base64
    // decoding to 32 bytes, an https feed address with a host, and both
    // automatic-update entries Booleans set to false. Pure.
    static bool hasConfiguration(const QVariantMap& configuration);

signals:
    void changed();

private:
    bool idle() const { return m_idle && m_idle(); }
    void resumeWhenIdle();

    std::string m_appName;
    std::string m_busyMessage;
    QVariantMap m_configuration;
    UpdaterFactory m_makeUpdater;
    std::unique_ptr<Updater> m_updater;
    std::function<bool()> m_idle;
    bool m_canCheck = false;
    bool m_available = false;
    bool m_automaticallyChecks = true;
    bool m_pendingCheck = false;
    std::unique_ptr<std::function<void()>> m_deferredInstall;
};

}  // namespace zizarer
