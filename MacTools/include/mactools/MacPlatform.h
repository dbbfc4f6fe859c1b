// SPDX-License-Identifier: MIT
// What Mac Controls needs of the system, behind one interface: the real
// Linux side (LinuxMacPlatform) and a folder-backed fake (FolderMacPlatform).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mactools/PlistValue.h"
#include "mactools/Shell.h"

namespace diskcore {
class FileLayer;
class TrashMover;
}  // namespace diskcore

namespace mactools {

// A system version: major and minor (the patch number is ignored).
struct OsVersion {
    int major = 0;
    int minor = 0;
    friend auto operator<=>(const OsVersion&, const OsVersion&) = default;
};

// The facilities that exist on this system, for the screens and `state`.
struct Facilities {
    bool tweaks = false;              // preference domains, launchd, the Dock
    bool backgroundItems = false;     // other applications' start-up items
    bool storage = false;             // system storage cleanup
    bool appleIntelligence = false;   // the asset service and profiles
};

// How other applications' background items are kept on this system.
enum class BackgroundKind {
    launchd,    // property lists in LaunchAgents/LaunchDaemons, launchctl
    autostart,  // XDG autostart desktop entries
};

// Places the engine reads and writes.
struct Places {
    std::string home;           // the owner's home folder
    std::string journalFolder;  // the undo journal's folder
    std::string downloads;      // where the configuration profile is written
    std::string cacheHome;      // $XDG_CACHE_HOME, or empty where none applies
    std::string autostart;      // $XDG_CONFIG_HOME/autostart, or empty
    // The system's autostart folders ($XDG_CONFIG_DIRS/autostart), most
    // important first; an entry of the user's folder overrides theirs.
    std::vector<std::string> systemAutostart;
    // The names of this desktop ($XDG_CURRENT_DESKTOP), which decide what
    // an entry's OnlyShowIn and NotShowIn start here.
    std::vector<std::string> desktops;
};

// One system as Mac Controls sees it. Implementations say how they may be
// shared between threads; the engine calls one at a time.
class MacPlatform {
public:
    MacPlatform() : m_instance(s_next.fetch_add(1) + 1) {}
    virtual ~MacPlatform() = default;
    MacPlatform(const MacPlatform&) = delete;
    MacPlatform& operator=(const MacPlatform&) = delete;

    // A number no other platform object of this process has had (answers
    // kept per platform are keyed by it, never by an address reused later).
    uint64_t instance() const { return m_instance; }

    virtual Facilities facilities() = 0;
    virtual BackgroundKind backgroundKind() = 0;
    virtual Places places() = 0;
    virtual uint32_t uid() = 0;

    // The running macOS version; nothing where there is none.
    virtual std::optional<OsVersion> systemVersion() = 0;

    // Where the absolute macOS path `path` lies on this system ("/Library/…",
    // "/System/…", "/Applications/…").
    virtual std::string resolve(std::string_view path) = 0;

    // Preferences; `application` is already mapped (".GlobalPreferences" for
    // the global domain). `readApp` is the normal search (a forced value
    // wins, then the user's value); `readUser` the user-level value alone,
    // for this computer only with `currentHost`.
    virtual std::optional<PlistObject> readApp(const std::string& application,
                                               const std::string& key) = 0;
    virtual std::optional<PlistObject> readUser(const std::string& application,
                                                const std::string& key, bool currentHost) = 0;
    virtual bool isForced(const std::string& application, const std::string& key) = 0;
    // Writes (or, with nothing, deletes) the user-level value; false when the
    // store could not be written.
    virtual bool writeUser(const std::string& application, const std::string& key,
                           bool currentHost, const std::optional<PlistObject>& value) = 0;

    // The service manager, answering launchctl's verbs in its output shape.
    virtual ShellResult launchctl(const std::vector<std::string>& arguments) = 0;

    // The hidden flag of the home folder's Library; nothing when unreadable.
    virtual std::optional<bool> libraryHidden() = 0;
    virtual bool setLibraryHidden(bool hidden) = 0;

    // Ends the owner's processes of that name so that they start again.
    virtual void restartProcess(const std::string& name) = 0;

    // Runs the command lines (every word quoted for the shell) with
    // administrator rights under one prompt, as Shell::adminScript joins
    // them: each runs even when an earlier one failed.
    virtual ShellResult admin(const std::vector<std::string>& commands, const std::string& prompt) = 0;

    // Other tools of the system (xcrun, xcode-select, tmutil), by macOS path.
    virtual ShellResult tool(const std::string& path, const std::vector<std::string>& arguments) = 0;

    // The asset service: the inventory (asset type → bytes present), the
    // downloaded bytes of a set (negative: unavailable), the asset type of a
    // set, and a reset of one set (nothing on success, else the error text).
    virtual std::optional<std::map<std::string, int64_t>> assetInventory() = 0;
    virtual int64_t downloadedBytes(const std::string& setName) = 0;
    virtual std::optional<std::string> assetType(const std::string& setName) = 0;
    virtual std::optional<std::string> resetAssetSet(const std::string& setName,
                                                     double timeoutSeconds) = 0;

    // Whether an application with that bundle identifier is installed.
    virtual bool applicationInstalled(const std::string& bundleIdentifier) {
        (void)bundleIdentifier;
        return false;
    }

    // Opens the settings where configuration profiles are installed.
    virtual void openProfileSettings() = 0;

    // The file calls of the journal, and the Trash of the owner.
    virtual diskcore::FileLayer& fileLayer() = 0;
    virtual diskcore::TrashMover& trash() = 0;

private:
    inline static std::atomic<uint64_t> s_next{0};
    uint64_t m_instance;
};

}  // namespace mactools
