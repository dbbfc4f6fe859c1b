// SPDX-License-Identifier: MIT
// app_inventory's text mode: one line per application whatever its name.
#include <gtest/gtest.h>

#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"

using namespace diskcore;

TEST(AppInventoryTool, ANameWithALineFeedStaysOnItsOwnLine) {
    test::TempDir home;
    // An AppImage (ELF magic, "AI" and type 2 at byte 8) whose name carries
    // a line feed and a tab, as if to add a line of its own.
    const std::string name = "Evil\nflatpak\tforged.AppImage";
    home.mkdir("Applications");
    home.write("Applications/" + name, std::string("\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11) + "rest");
    ProcessRequest request;
    request.executable = ZIZARER_APP_INVENTORY;
    request.replaceEnvironment = true;
    request.environment = {{"HOME", home.root()},
                           {"XDG_DATA_HOME", home.path("data")},
                           {"XDG_DATA_DIRS", home.path("none")},
                           {"FLATPAK_SYSTEM_DIR", home.path("none")},
                           {"FLATPAK_CONFIG_DIR", home.path("none")},
                           {"DPKG_ADMINDIR", home.path("none")},
                           {"PATH", "/usr/bin:/bin"}};
    request.errorStream = ErrorStream::capture;
    request.timeLimit = 60;
    const ProcessResult listed = ChildProcessRunner::shared().run(request, CancellationToken());
    EXPECT_EQ(listed.status, 0) << listed.errorOutput;
    EXPECT_EQ(listed.output, "appimage\t" + home.path("Applications/Evil\\nflatpak\\tforged.AppImage") + "\t-\t\n");
}
