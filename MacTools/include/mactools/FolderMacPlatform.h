// SPDX-License-Identifier: MIT
// A Mac kept in a folder: the system's state, the macOS folders, the
// journal and Downloads are files under DIR. It never touches the owner's
// files, and every change is a whole-file atomic write, so a killed process
// leaves a readable state that the next process continues from.
#pragma once

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "mactools/MacPlatform.h"

namespace diskcore {
class FreedesktopTrash;
}

namespace mactools {

// Layout under DIR:
//   state.json                         version, uid, launchd domains, Library
//                                      flag, restarts, assets, tools, admin
//   Users/owner/                       the home folder (Library, Downloads…)
//   Users/owner/Library/Preferences/<domain>.plist, ByHost/<domain>.plist
//   Library/Managed Preferences/<domain>.plist   forced values
//   System/…, Library/…, Applications/…          the macOS folders
// One instance is used by one thread at a time; several processes may use
// one folder one after the other.
class FolderMacPlatform final : public MacPlatform {
public:
    explicit FolderMacPlatform(std::string root);
    ~FolderMacPlatform() override;

    const std::string& root() const { return m_root; }

    // Called before every change of the fake's files with a short name of
    // the change; a crash test ends the process there.
    std::function<void(const std::string& what)> beforeWrite;
    // The journal's file calls (the system's by default).
    void setFileLayer(diskcore::FileLayer* layer) { m_layer = layer; }

    // Lays out a sample Mac (macOS 26.0, a Dock, Music, launchd items,
    // caches, installers, models) in an empty or missing folder.
    static void layOutSample(const std::string& root);

    // Acts as System Settings: installs the profile's forced values (its
    // restrictions and managed preferences) or removes them again.
    void installProfile(const std::string& xml);
    void removeProfile();

    // The state document, and its atomic replacement.
    nlohmann::json state();
    void setState(const nlohmann::json& state);

    Facilities facilities() override;
    BackgroundKind backgroundKind() override { return BackgroundKind::launchd; }
    Places places() override;
    uint32_t uid() override;
    std::optional<OsVersion> systemVersion() override;
    std::string resolve(std::string_view path) override;
    std::optional<PlistObject> readApp(const std::string& application, const std::string& key) override;
    std::optional<PlistObject> readUser(const std::string& application, const std::string& key,
                                        bool currentHost) override;
    bool isForced(const std::string& application, const std::string& key) override;
    bool writeUser(const std::string& application, const std::string& key, bool currentHost,
                   const std::optional<PlistObject>& value) override;
    ShellResult launchctl(const std::vector<std::string>& arguments) override;
    std::optional<bool> libraryHidden() override;
    bool setLibraryHidden(bool hidden) override;
    void restartProcess(const std::string& name) override;
    ShellResult admin(const std::vector<std::string>& commands, const std::string& prompt) override;
    ShellResult tool(const std::string& path, const std::vector<std::string>& arguments) override;
    std::optional<std::map<std::string, int64_t>> assetInventory() override;
    int64_t downloadedBytes(const std::string& setName) override;
    std::optional<std::string> assetType(const std::string& setName) override;
    std::optional<std::string> resetAssetSet(const std::string& setName, double timeoutSeconds) override;
    bool applicationInstalled(const std::string& bundleIdentifier) override;
    void openProfileSettings() override;
    diskcore::FileLayer& fileLayer() override;
    diskcore::TrashMover& trash() override;

private:
    std::string preferencesFile(const std::string& application, bool currentHost, bool forced);
    PlistObject::Dictionary readDictionary(const std::string& file);
    void writeFile(const std::string& path, const std::string& bytes, const std::string& what);
    ShellResult launchctlAs(const std::vector<std::string>& arguments, bool root);

    std::string m_root;
    diskcore::FileLayer* m_layer = nullptr;
    std::unique_ptr<diskcore::FreedesktopTrash> m_trash;
};

}  // namespace mactools
