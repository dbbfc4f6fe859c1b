// SPDX-License-Identifier: MIT
// XDG autostart entries as background items: what the session starts (the
// owner's folder over the system's), switching the owner's own entries, and
// hiding a system entry for this user with a same-named entry.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mactools/BackgroundItems.h"
#include "mactools/MacPlatform.h"

namespace mactools {

class DesktopEntry;

// A definition file's bytes (an autostart entry, a launchd property list),
// following a final link (its target may be read, never written), regular
// files only, bounded.
std::optional<std::string> readDefinition(const std::string& path);
// A folder's entry names, ascending; nothing when it cannot be read.
std::vector<std::string> sortedNames(const std::string& folder);

namespace autostart {

struct Listing {
    std::vector<BackgroundItem> items;
    std::set<std::string> off;  // labels switched off for this user
};

// The owner's entries (file names ascending), then the system's folders in
// order: an entry the owner's folder or a more important folder holds under
// the same name is theirs; one that is deleted (Hidden), switched off for
// everyone or does not start on this desktop is not listed. A system entry
// hidden by a same-named entry of the owner's that starts nothing itself
// is listed as off.
Listing list(const Places& places);

// Whether the entry starts on a desktop of these names: OnlyShowIn names
// one of them, NotShowIn none, and TryExec names a program that exists.
bool startsHere(const DesktopEntry& entry, const std::vector<std::string>& desktops);

// The target text of the symbolic link at `path`; nothing for anything else.
std::optional<std::string> linkTarget(const std::string& path);

// What switching the owner's entry off writes: the entry (read through a
// link) with Hidden=true. Nothing when it cannot be read.
std::optional<std::string> offText(const BackgroundItem& item);

// Writes the owner's entry with its switch changed, a file of its own in
// place of a link; switching on, `link` (the target text recorded when it
// was switched off) puts the link back instead, only over the file that
// switching off wrote while it still holds what was written (`written`, as
// recorded then, or what switching off would write from the link's target
// now): a file the owner changed is kept and said so. Returns the problems.
std::vector<std::string> switchOwn(const BackgroundItem& item, bool off, const std::optional<std::string>& link,
                                   const std::optional<std::string>& written = std::nullopt);

// The entry that hides the system-wide `item` for this user, and its path.
std::string hidingEntry(const BackgroundItem& item);
std::string hidingEntryPath(const Places& places, const std::string& label);
// Writes it into the owner's folder (made 0700 when missing), never over a
// file already there. Nothing when done, else the problem.
std::optional<std::string> writeHidingEntry(const Places& places, const BackgroundItem& item,
                                            const std::string& text);
// Removes the hiding entry of `label` while it is the regular file that
// holds `text`, nothing else. Nothing when removed or already gone, else
// the problem (the file is kept).
std::optional<std::string> removeHidingEntry(const Places& places, const std::string& label,
                                             const std::string& text);

// Why the entry of `label` cannot be read, when the first of the owner's
// and the system's folders that holds one stands in the way (the entry or
// the folder may not be read, or it is no regular file): "PATH: reason".
// Nothing when no folder holds one, or it reads.
std::optional<std::string> unreadableEntry(const Places& places, const std::string& label);

// Removes the stale hidden temporaries that earlier switches of any entry
// in `folder` left when they could not finish.
void sweepLeftovers(const std::string& folder);

}  // namespace autostart
}  // namespace mactools
