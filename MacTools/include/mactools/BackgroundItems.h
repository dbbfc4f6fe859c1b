// SPDX-License-Identifier: MIT
// Other applications' background items: listing them, switching them off
// and on, and undoing a switch-off from the journal. On a launchd system
// they are launchd jobs; on Linux the owner's XDG autostart entries.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mactools/Engine.h"

namespace mactools {

struct BackgroundItem {
    std::string label;    // launchd: Label; autostart: the desktop-file id
    std::string plist;    // the definition file's full path
    std::string program;
    std::vector<std::string> arguments;
    bool system = false;  // launchd's system domain (administrator)
    // autostart: the entry's Name, which names the owner when set.
    std::optional<std::string> name;

    // "background:" + "system/" or "gui/" + label: the journal key too.
    std::string id() const;
    bool isUpdater() const;
    std::string owner() const;
    std::optional<std::string> warning() const;

    friend bool operator==(const BackgroundItem&, const BackgroundItem&) = default;
};

// Operations run on the caller's thread and block on launchctl and the
// password prompt. `set` and `revert` take the engine lock.
class BackgroundItems {
public:
    explicit BackgroundItems(Engine& engine);

    // The items in folder order, file names ascending within a folder.
    std::vector<BackgroundItem> scan();
    // Labels switched off in a domain ("gui/<uid>" or "system").
    std::set<std::string> disabled(const std::string& domain);
    // Switches the items off (`off`) or on; returns the problems.
    std::vector<std::string> set(const std::vector<BackgroundItem>& items, bool off);
    // Undoes the switch-off recorded under `key`; `journal` is the caller's.
    std::vector<std::string> revert(const std::string& key, Journal& journal);

    static inline const std::string kChanged =
        "Background items changed since review. Refresh and review again.";

    // The launchd listing of a domain as print-disabled prints it, parsed.
    static BackgroundItem fromLaunchdPlist(const PlistObject& plist, const std::string& path,
                                           bool system);
    // Splits a desktop entry's Exec value into program and arguments (quoted
    // arguments, escapes, field codes dropped).
    static std::vector<std::string> splitExec(const std::string& exec);

private:
    std::string userDomain();
    // Writes the entry with the switch changed, a file of its own in place
    // of a link; switching on, `link` (the target text recorded when it was
    // switched off) puts the link back instead.
    std::vector<std::string> switchAutostart(const BackgroundItem& item, bool off,
                                             const std::optional<std::string>& link);
    std::vector<std::string> setLocked(const std::vector<BackgroundItem>& items, bool off);

    Engine& m_engine;
    MacPlatform& m_platform;
};

}  // namespace mactools
