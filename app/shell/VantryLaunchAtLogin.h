// SPDX-License-Identifier: MIT
// Launch at login: the state of the application's XDG autostart entry
// (`$XDG_CONFIG_HOME/autostart/zizarer.desktop`) and the switch for it. The
// entry is the setting: the application reads it instead of remembering a
// choice.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <string>

namespace zizarer {

// Interface thread only.
class VantryLaunchAtLogin : public QObject {
    Q_OBJECT

public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // The calls to the platform's login-item service; `registerItem` and
    // `unregisterItem` throw on failure.
    struct Service {
        std::function<Status()> status;
        std::function<void()> registerItem;
        std::function<void()> unregisterItem;

        // The XDG autostart entry under `configHome` (`$XDG_CONFIG_HOME`, else
        // ~/.config, when empty) that starts `executable` (this program when
        // empty). Registering writes the entry atomically (replacing ours);
        // unregistering removes it (an absent entry is fine). The status is
        // enabled when the entry exists and is not hidden or disabled.
        static Service xdgAutostart(std::string configHome = {}, std::string executable = {});
        // The entry's path for `configHome` (see above).
        static std::string autostartPath(const std::string& configHome = {});
        // The entry's text for `executable`, its Exec value quoted as desktop
        // entries require. Pure.
        static std::string desktopEntry(const std::string& executable);
    };

    static constexpr const char* kApprovalText =
        "Allow it in system settings → Startup Applications.";
    static constexpr const char* kFailureText =
        "Couldn’t change the login setting. Check system settings → Startup Applications.";

    explicit VantryLaunchAtLogin(Service service, QObject* parent = nullptr);

    bool isEnabled() const { return m_enabled; }
    const std::optional<std::string>& message() const { return m_message; }
    // Registers or unregisters, then reads the status again.
    void set(bool enabled);

signals:
    void changed();

private:
    Service m_service;
    bool m_enabled = false;
    std::optional<std::string> m_message;
};

}  // namespace zizarer
