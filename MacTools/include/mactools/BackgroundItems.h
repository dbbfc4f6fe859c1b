// SPDX-License-Identifier: MIT
// Other applications' background items: listing them, switching them off
// and on, and undoing a switch-off from the journal. On a launchd system
// they are launchd jobs; on Linux the XDG autostart entries of the owner's
// folder and of the system's folders.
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
    // autostart: an entry of the system's folders, which starts for every
    // user; switching it changes it for this user alone, through an entry
    // of the same name in the user's folder.
    bool systemWide = false;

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
    // Records the state before the first switch-off of `item` in `journal`.
    void record(Journal& journal, const BackgroundItem& item, bool wasOff);
    // Switches an autostart entry: the owner's own in its file (switching on
    // puts back the link `recorded` names), a system-wide one by writing or
    // removing the entry that hides it for this user.
    std::vector<std::string> switchAutostart(const BackgroundItem& item, bool off, bool wasOff,
                                             const Previous* recorded);
    std::vector<std::string> setLocked(const std::vector<BackgroundItem>& items, bool off);

    Engine& m_engine;
    MacPlatform& m_platform;
};

}  // namespace mactools
