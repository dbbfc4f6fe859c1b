// SPDX-License-Identifier: MIT
// This system's platform over a temporary home: the owner's autostart
// folder, two system autostart folders (the first the more important) and
// a GNOME desktop.
#pragma once

#include "mactools/BackgroundItems.h"
#include "mactools/LinuxMacPlatform.h"
#include "support/MacFixture.h"

namespace mactools::test {

// Builds a Linux platform over a temporary folder and stacks an engine and the background item
// list on it, so a test can write autostart entries and read back what a scan finds. The members
// are built in the order they are declared and each one uses the one before it, so that order must
// stay. Files go in through the folder at the paths user() and system() give.
struct AutostartHome {
    explicit AutostartHome(std::vector<std::string> desktops = {"ubuntu", "GNOME"})
        : platform(Places{folder.path("home"), folder.path("data/Zizarer/MacTools"), folder.path("dl"),
                          folder.path("cache"), folder.path("config/autostart"),
                          {folder.path("etc/xdg/autostart"), folder.path("usr/xdg/autostart")}, std::move(desktops)},
                   nullptr) {}

    TempFolder folder;
    LinuxMacPlatform platform;
    Engine engine{platform};
    BackgroundItems background{engine};

    std::string user(const std::string& name) const { return folder.path("config/autostart/" + name); }
    std::string system(const std::string& name) const { return folder.path("etc/xdg/autostart/" + name); }
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& item : background.scan()) out.push_back(item.label);
        return out;
    }
    // Asks for the real user id of the test process, such as "gui/1000" for user 1000.
    std::set<std::string> off() { return background.disabled("gui/" + std::to_string(::getuid())); }
    BackgroundItem item(const std::string& label) {
        for (const auto& item : background.scan()) {
            if (item.label == label) return item;
        }
        // Marks the test as failed but lets it run on, so the caller goes on with an empty item.
        ADD_FAILURE() << "no item " << label;
        return {};
    }
};

}  // namespace mactools::test
