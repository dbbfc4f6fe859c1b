// SPDX-License-Identifier: MIT
#include "mactools/LinuxMacPlatform.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string_view>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/monitoring/LinuxRuntimeProbe.h"
#include "diskcore/monitoring/RuntimeSampler.h"
#include "diskcore/trash/FreedesktopTrash.h"

namespace mactools {

namespace {

// Falls back to "/" when no home folder is found, so paths built from the result stay absolute.
std::string homeFolder() {
    return diskcore::paths::homeFolder(diskcore::paths::applicationHomeRule()).value_or("/");
}

// An unset, empty or relative value gives the fallback. The null test must come first, because
// value[0] reads through the pointer.
std::string xdg(const char* variable, const std::string& fallback) {
    const char* value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : fallback;
}

// The parts of a list variable ("a:b:c"); `absolute` keeps only absolute
// paths, as the base directory rules ask of a path list.
std::vector<std::string> listVariable(const char* variable, bool absolute) {
    std::vector<std::string> parts;
    const char* value = std::getenv(variable);
    std::string_view text = value ? value : "";
    // Takes one part off the front in each round. With absolute false, "a::b:" gives "a" and "b":
    // the empty middle part is dropped, and the final colon leaves an empty text that ends the
    // loop.
    while (!text.empty()) {
        auto colon = text.find(':');
        // For the last part colon is npos, and substr then takes the rest of the text.
        auto part = text.substr(0, colon);
        if (!part.empty() && (!absolute || part.front() == '/')) parts.emplace_back(part);
        // npos needs its own case: npos + 1 wraps to 0, so substr would return the same text and
        // the loop would never end.
        text = colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    }
    return parts;
}

}  // namespace

LinuxMacPlatform::LinuxMacPlatform() {
    auto home = homeFolder();
    m_places.home = home;
    m_places.journalFolder = xdg("XDG_DATA_HOME", home + "/.local/share") + "/Zizarer/MacTools";
    m_places.downloads = home + "/Downloads";
    m_places.cacheHome = xdg("XDG_CACHE_HOME", home + "/.cache");
    m_places.autostart = xdg("XDG_CONFIG_HOME", home + "/.config") + "/autostart";
    auto systemFolders = listVariable("XDG_CONFIG_DIRS", true);
    // Tested after the filter, so a variable that holds only relative paths counts as unset and
    // gives the default folder.
    if (systemFolders.empty()) systemFolders = {"/etc/xdg"};
    // Keeps the order of the variable, in which the base directory rules put the more important
    // folder first.
    for (const auto& folder : systemFolders) m_places.systemAutostart.push_back(folder + "/autostart");
    // These are desktop names and not paths, so the filter for absolute paths is off:
    // "ubuntu:GNOME" gives "ubuntu" and "GNOME".
    m_places.desktops = listVariable("XDG_CURRENT_DESKTOP", false);
}

// Takes the folders as given and reads no environment variable. trash may be null, and trash()
// then uses the standard one.
LinuxMacPlatform::LinuxMacPlatform(Places places, diskcore::TrashMover* trash)
    : m_places(std::move(places)), m_trash(trash) {}

Facilities LinuxMacPlatform::facilities() {
    Facilities f;
    f.backgroundItems = true;
    f.storage = true;
    return f;
}

uint32_t LinuxMacPlatform::uid() { return static_cast<uint32_t>(::getuid()); }

// Runs nothing and ignores its arguments. Callers get status -1 with a message, and the result is
// not marked as cancelled.
ShellResult LinuxMacPlatform::launchctl(const std::vector<std::string>&) {
    return {-1, "launchctl is not available on this system.", false};
}

// Compares the whole name, case included, so each variant needs its own entry: "kwin" does not
// cover "kwin_x11".
bool LinuxMacPlatform::isProtectedName(const std::string& name) {
    static const std::set<std::string> names{"systemd", "Xorg", "Xwayland", "gnome-shell",
                                             "kwin_x11", "kwin_wayland", "kwin", "plasmashell",
                                             "dbus-daemon", "dbus-broker", "pipewire"};
    return names.count(name) > 0;
}

// Signals each readable process with exactly this name and starts none itself. An empty or
// protected name returns before the process list is read.
void LinuxMacPlatform::restartProcess(const std::string& name) {
    if (name.empty() || isProtectedName(name)) return;
    const auto& probe = diskcore::LinuxRuntimeProbe::shared();
    for (int32_t pid : probe.processIDs()) {
        auto raw = probe.readProcess(pid);
        // A process can end between listing and reading, so a missing record is skipped like an
        // exited one.
        if (!raw || raw->exited || raw->name != name) continue;
        // The try stands inside the loop, so one refused process does not keep the others from
        // being signalled.
        try {
            // Refuses other users' and system processes, and signals through a
            // pidfd after reading the process again.
            diskcore::RuntimeSampler::sendSignal(diskcore::runtimeProcess(*raw), false, probe);
        } catch (const diskcore::EngineError&) {
            // Protected, gone or changed since the read: left alone.
        }
    }
}

// Gives the words that go before the script, so each form must end in "-c". Root needs no helper.
// sudo is chosen only outside the app with a terminal, where it can ask for the password.
std::vector<std::string> LinuxMacPlatform::adminCommand(bool root, bool inApp, bool terminal) {
    if (root) return {"/bin/sh", "-c"};
    if (inApp || !terminal) return {"/usr/bin/pkexec", "/bin/sh", "-c"};
    return {"/usr/bin/sudo", "/bin/sh", "-c"};
}

// An empty list returns before anything runs, so no password is asked for. Otherwise the commands
// go into one script and one run, and not into a run for each command.
ShellResult LinuxMacPlatform::admin(const std::vector<std::string>& commands, const std::string&) {
    if (commands.empty()) return {};
    auto command = adminCommand(::geteuid() == 0, Shell::inApp.load(), ::isatty(0) == 1);
    // The first word is the program and the rest are its arguments. With sudo, the program is
    // /usr/bin/sudo and the arguments are /bin/sh, -c and the script.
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

// Attempts no reset and returns the same message for whichever set is named.
std::optional<std::string> LinuxMacPlatform::resetAssetSet(const std::string&, double) {
    return std::string("tolvane 1 NSLocalizedDescription: asset service interface unavailable");
}

diskcore::FileLayer& LinuxMacPlatform::fileLayer() { return diskcore::FileLayer::system(); }

diskcore::TrashMover& LinuxMacPlatform::trash() {
    return m_trash ? *m_trash : diskcore::FreedesktopTrash::standard();
}

}  // namespace mactools
