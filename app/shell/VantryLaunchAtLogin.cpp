// SPDX-License-Identifier: MIT
#include "shell/VantryLaunchAtLogin.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "model/AppLog.h"

namespace zizarer {
namespace {

// Keeps launch at login as a desktop entry in the user's autostart folder. xdgAutostart() bundles
// three calls that read, write and remove that file, and VantryLaunchAtLogin works through such a
// bundle without touching files itself. The switch state is taken from status(), at construction
// and again after each set(), so it shows what the platform holds rather than what was asked for.
std::string configFolder(const std::string& configHome) {
    if (!configHome.empty()) {
        return configHome;
    }
    // An empty or relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && value[0] == '/') {
        return value;
    }
    return diskcore::paths::homeDirectory() + "/.config";
}

std::string thisProgram() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read, the bare name is left for the desktop to find on its search
    // path.
    return error ? std::string("zizarer") : path.string();
}

// A value of Exec: quoted when it holds a reserved character, with the four
// characters that must be escaped inside quotes escaped, and "%" doubled.
std::string execArgument(const std::string& argument) {
    std::string escaped;
    bool needsQuotes = argument.empty();
    for (char c : argument) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) {
            needsQuotes = true;
        }
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            escaped += '\\';
        }
        escaped += c;
        if (c == '%') {
            escaped += '%';
        }
    }
    // The desktop entry format escapes backslashes once more in string values.
    std::string value;
    // Two layers of escaping meet here: /opt/my $app first becomes "/opt/my \$app" with its
    // quotes, and doubling the backslash then gives "/opt/my \\$app".
    for (char c : needsQuotes ? "\"" + escaped + "\"" : escaped) {
        value += c;
        if (c == '\\') {
            value += '\\';
        }
    }
    return value;
}

bool entryIsActive(const std::string& text) {
    for (const char* off : {"\nHidden=true", "\nX-GNOME-Autostart-enabled=false"}) {
        // The line break put in front lets a key on the very first line match too.
        if (("\n" + text).find(off) != std::string::npos) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string VantryLaunchAtLogin::Service::autostartPath(const std::string& configHome) {
    return configFolder(configHome) + "/autostart/zizarer.desktop";
}

std::string VantryLaunchAtLogin::Service::desktopEntry(const std::string& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=zizarer\n"
           "Comment=Disk space, storage cleanup and system health\n"
           "Exec=" +
           execArgument(executable) +
           "\n"
           "Icon=zizarer\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

VantryLaunchAtLogin::Service VantryLaunchAtLogin::Service::xdgAutostart(std::string configHome,
                                                                        std::string executable) {
    Service service;
    service.status = [configHome] {
        try {
            const std::string text =
                diskcore::files::readRegularFile(autostartPath(configHome), 1 << 16);
            return entryIsActive(text) ? Status::enabled : Status::notRegistered;
        } catch (const diskcore::EngineError&) {
            // An EngineError from the read counts as not registered, so the switch shows off
            // instead of the error reaching the caller.
            return Status::notRegistered;
        }
    };
    service.registerItem = [configHome, executable] {
        const std::string path = autostartPath(configHome);
        diskcore::files::createDirectories(std::filesystem::path(path).parent_path().string(),
                                           0700);
        // An empty `executable` is resolved now, not when the service was built, so the entry
        // names the program running at the time of registration.
        diskcore::files::writeAtomically(
            path, desktopEntry(executable.empty() ? thisProgram() : executable),
            diskcore::files::Publish::Replace, 0644);
    };
    service.unregisterItem = [configHome] {
        // A missing file, or a path component that is not a folder, means there is no entry to
        // remove, which is the state asked for.
        if (::unlink(autostartPath(configHome).c_str()) != 0 && errno != ENOENT &&
            errno != ENOTDIR) {
            throw diskcore::EngineError::posix(errno, autostartPath(configHome));
        }
    };
    return service;
}

VantryLaunchAtLogin::VantryLaunchAtLogin(Service service, QObject* parent)
    : QObject(parent), m_service(std::move(service)) {
    const Status status = m_service.status();
    m_enabled = status == Status::enabled;
    if (status == Status::requiresApproval) {
        m_message = kApprovalText;
    }
}

void VantryLaunchAtLogin::set(bool enabled) {
    try {
        if (enabled) {
            m_service.registerItem();
        } else {
            m_service.unregisterItem();
        }
        m_message.reset();
    } catch (...) {
        logFailure(lcShell, enabled ? "Could not register the launch at login" : "Could not remove the launch at login");
        m_message = kFailureText;
    }
    // The status is read after a failure as well, and the approval text replaces the failure text
    // when both apply.
    const Status status = m_service.status();
    m_enabled = status == Status::enabled;
    if (status == Status::requiresApproval) {
        m_message = kApprovalText;
    }
    // Sent even when the state stayed the same, so a switch the user has flipped can go back after
    // a failure.
    emit changed();
}

}  // namespace zizarer
