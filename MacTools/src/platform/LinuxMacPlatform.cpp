// SPDX-License-Identifier: MIT
#include "mactools/LinuxMacPlatform.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/FreedesktopTrash.h"

namespace mactools {

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    if (auto* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string xdg(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : fallback;
}

// Field 22 of /proc/PID/stat (the start time in ticks) and the uid.
struct ProcessFacts {
    std::string comm;
    unsigned long long start = 0;
    uid_t uid = static_cast<uid_t>(-1);
};

std::optional<ProcessFacts> facts(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessFacts f;
    f.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && rest >> field; ++index) {
        if (index == 22) f.start = std::strtoull(field.c_str(), nullptr, 10);
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream fields(line.substr(4));
            unsigned long real = 0;
            fields >> real;
            f.uid = static_cast<uid_t>(real);
        }
    }
    return f;
}

}  // namespace

LinuxMacPlatform::LinuxMacPlatform() {
    auto home = homeFolder();
    m_places.home = home;
    m_places.journalFolder = xdg("XDG_DATA_HOME", home + "/.local/share") + "/Zizarer/MacTools";
    m_places.downloads = home + "/Downloads";
    m_places.cacheHome = xdg("XDG_CACHE_HOME", home + "/.cache");
    m_places.autostart = xdg("XDG_CONFIG_HOME", home + "/.config") + "/autostart";
}

LinuxMacPlatform::LinuxMacPlatform(Places places, diskcore::TrashMover* trash)
    : m_places(std::move(places)), m_trash(trash) {}

Facilities LinuxMacPlatform::facilities() {
    Facilities f;
    f.backgroundItems = true;
    f.storage = true;
    return f;
}

uint32_t LinuxMacPlatform::uid() { return static_cast<uint32_t>(::getuid()); }

ShellResult LinuxMacPlatform::launchctl(const std::vector<std::string>&) {
    return {-1, "launchctl is not available on this system.", false};
}

bool LinuxMacPlatform::isProtectedName(const std::string& name) {
    static const std::set<std::string> names{"systemd", "Xorg", "Xwayland", "gnome-shell",
                                             "kwin_x11", "kwin_wayland", "kwin", "plasmashell",
                                             "dbus-daemon", "dbus-broker", "pipewire"};
    return names.count(name) > 0;
}

void LinuxMacPlatform::restartProcess(const std::string& name) {
    if (name.empty() || isProtectedName(name)) return;
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    const pid_t self = ::getpid();
    std::vector<pid_t> pids;
    while (auto* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 1 && pid != self) pids.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    for (pid_t pid : pids) {
        auto before = facts(pid);
        if (!before || before->comm != name.substr(0, 15) || before->uid != ::getuid()) continue;
        int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (fd < 0) continue;
        // The pidfd holds this process; the start time proves it is the one checked.
        auto after = facts(pid);
        if (after && after->start == before->start && after->uid == before->uid) {
            ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
        }
        ::close(fd);
    }
}

std::vector<std::string> LinuxMacPlatform::adminCommand(bool root, bool inApp, bool terminal) {
    if (root) return {"/bin/sh", "-c"};
    if (inApp || !terminal) return {"/usr/bin/pkexec", "/bin/sh", "-c"};
    return {"/usr/bin/sudo", "/bin/sh", "-c"};
}

ShellResult LinuxMacPlatform::admin(const std::vector<std::string>& commands, const std::string&) {
    if (commands.empty()) return {};
    auto command = adminCommand(::geteuid() == 0, Shell::inApp.load(), ::isatty(0) == 1);
    std::vector<std::string> arguments(command.begin() + 1, command.end());
    arguments.push_back(Shell::adminScript(commands));
    auto result = Shell::run(command.front(), arguments, Shell::kAdminSeconds);
    // pkexec answers 126 when the owner dismissed the authentication dialog.
    if (command.front() == "/usr/bin/pkexec" && result.status == 126) result.cancelled = true;
    return result;
}

ShellResult LinuxMacPlatform::tool(const std::string& path, const std::vector<std::string>& arguments) {
    return Shell::run(path, arguments);
}

std::optional<std::string> LinuxMacPlatform::resetAssetSet(const std::string&, double) {
    return std::string("tolvane 1 NSLocalizedDescription: asset service interface unavailable");
}

diskcore::FileLayer& LinuxMacPlatform::fileLayer() { return diskcore::FileLayer::system(); }

diskcore::TrashMover& LinuxMacPlatform::trash() {
    return m_trash ? *m_trash : diskcore::FreedesktopTrash::standard();
}

}  // namespace mactools
