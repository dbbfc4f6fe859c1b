// SPDX-License-Identifier: MIT
#include "support/Keyring.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace zizarermcp::testing {
namespace {

bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

}  // namespace

// A failed step records m_reason and returns instead of throwing, so the object is still built and
// available() turns false. The bus comes first because the keyring daemon needs its address.
PrivateBus::PrivateBus(bool keyring) {
    if (!executable("/usr/bin/dbus-daemon") || !executable("/usr/bin/dbus-send")) {
        m_reason = "dbus-daemon is not installed";
        return;
    }
    if (keyring && !executable("/usr/bin/gnome-keyring-daemon")) {
        m_reason = "gnome-keyring-daemon is not installed";
        return;
    }
    std::string conf = m_folder.path() + "/bus.conf";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before dbus-daemon reads it.
    std::ofstream(conf)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path="
        << m_folder.path()
        << "/bus</listen><policy context=\"default\"><allow send_destination=\"*\" "
           "eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    // --nofork keeps the daemon a direct child that Process can kill. The printed address serves
    // as the ready signal; its text is dropped because address() builds the same path from the
    // folder.
    m_bus = std::make_unique<Process>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"});
    if (!m_bus->readLine(std::chrono::seconds(10))) {
        m_reason = "the private session bus did not start";
        return;
    }
    if (!keyring) {
        return;
    }
    std::string home = m_folder.path() + "/home";
    ::mkdir(home.c_str(), 0700);
    // The home and XDG folders all point into the temporary folder, which keeps the test keyring
    // apart from the user's.
    m_keyring = std::make_unique<Process>(
        std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock",
                                 "--components=secrets"},
        std::vector<std::string>{"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
                                 "XDG_RUNTIME_DIR=" + m_folder.path(),
                                 "DBUS_SESSION_BUS_ADDRESS=" + address(),
                                 "XDG_CONFIG_HOME=" + home + "/.config"});
    m_keyring->write("test-password");
    // Closing the input marks the end of the password, which is sent without a line feed.
    m_keyring->closeInput();
    // A started daemon is not yet a usable one, so the name is polled up to 200 times at 50 ms,
    // about 10 seconds of sleeping.
    for (int i = 0; i < 200; ++i) {
        if (serviceOwned()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_reason = "gnome-keyring-daemon did not take the Secret Service name";
}

PrivateBus::~PrivateBus() {
    // The keyring is a client of the bus and goes first. Both end before m_folder, which is
    // destroyed after this body.
    m_keyring.reset();
    m_bus.reset();
}

std::vector<std::string> PrivateBus::environment() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + address()};
}

// Asks the bus daemon itself who is present, which does not involve the keyring. A failed or
// silent query lacks "boolean true" and counts as not owned.
bool PrivateBus::serviceOwned() {
    Process query({"/usr/bin/dbus-send", "--bus=" + address(), "--print-reply",
                   "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                   "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
    std::string reply;
    while (auto line = query.readLine(std::chrono::seconds(5))) {
        reply += *line;
    }
    query.wait();
    return reply.find("boolean true") != std::string::npos;
}

}  // namespace zizarermcp::testing
