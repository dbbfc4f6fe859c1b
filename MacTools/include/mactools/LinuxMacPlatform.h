// SPDX-License-Identifier: MIT
// The real platform on Linux: no macOS, so no preference domains, launchd,
// Dock or asset service (the engine's failure rules give empty and
// "unavailable"); background items are the owner's XDG autostart entries,
// system storage uses the freedesktop Trash, restarts signal by pidfd.
#pragma once

#include "mactools/MacPlatform.h"

namespace mactools {

// Stateless apart from the places read at construction; any thread.
class LinuxMacPlatform final : public MacPlatform {
public:
    LinuxMacPlatform();
    // Other places and another Trash (tests); `trash` outlives the platform.
    LinuxMacPlatform(Places places, diskcore::TrashMover* trash);

    Facilities facilities() override;
    BackgroundKind backgroundKind() override { return BackgroundKind::autostart; }
    Places places() override { return m_places; }
    uint32_t uid() override;
    std::optional<OsVersion> systemVersion() override { return std::nullopt; }
    std::string resolve(std::string_view path) override { return std::string(path); }
    std::optional<PlistObject> readApp(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<PlistObject> readUser(const std::string&, const std::string&, bool) override {
        return std::nullopt;
    }
    bool isForced(const std::string&, const std::string&) override { return false; }
    bool writeUser(const std::string&, const std::string&, bool,
                   const std::optional<PlistObject>&) override {
        return false;
    }
    ShellResult launchctl(const std::vector<std::string>& arguments) override;
    std::optional<bool> libraryHidden() override { return std::nullopt; }
    bool setLibraryHidden(bool) override { return false; }
    void restartProcess(const std::string& name) override;
    ShellResult admin(const std::vector<std::string>& commands, const std::string& prompt) override;
    ShellResult tool(const std::string& path, const std::vector<std::string>& arguments) override;
    std::optional<std::map<std::string, int64_t>> assetInventory() override { return std::nullopt; }
    int64_t downloadedBytes(const std::string&) override { return -1; }
    std::optional<std::string> assetType(const std::string&) override { return std::nullopt; }
    std::optional<std::string> resetAssetSet(const std::string&, double) override;
    void openProfileSettings() override {}
    diskcore::FileLayer& fileLayer() override;
    diskcore::TrashMover& trash() override;

    // The processes of the owner named `name` that may be restarted: never
    // PID 1, this process, or the session's protected processes.
    static bool isProtectedName(const std::string& name);

    // How the administrator batch is run: the program and its arguments
    // before the script ("/bin/sh -c" as root, pkexec in the application or
    // without a terminal, sudo in a terminal).
    static std::vector<std::string> adminCommand(bool root, bool inApp, bool terminal);

private:
    Places m_places;
    diskcore::TrashMover* m_trash = nullptr;
};

}  // namespace mactools
