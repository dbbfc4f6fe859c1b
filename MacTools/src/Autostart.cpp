// SPDX-License-Identifier: MIT
#include "Autostart.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "DesktopEntry.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace mactools {

namespace {

// Lists XDG autostart entries from the owner's folder and the system's folders, and switches them
// by changing files in the owner's folder. The listing merges folders by file name, and the
// owner's file wins. An entry of the owner's own is rewritten in place, or the link it replaced is
// put back; a system entry stays untouched and is hidden by a file of the same name, which is
// deleted to show it again. Before a link is put back or a hiding file deleted, the file's text is
// compared with the expected one, and a differing file is kept.
constexpr size_t kMaximumDefinitionBytes = 1 << 20;
constexpr const char* kOwnEntry = "zizarer.desktop";
constexpr const char* kSuffix = ".desktop";

bool isEntryName(const std::string& name) { return name.ends_with(kSuffix) && name != kOwnEntry; }

// Cuts the 8 characters of ".desktop", so "foo.desktop" gives "foo". The name must have passed
// isEntryName; hidingEntryPath adds the suffix again, so label and file name have to stay
// convertible both ways.
std::string labelOf(const std::string& name) { return name.substr(0, name.size() - 8); }

// An unreadable file and one that does not parse both give nothing here; unreadableEntry is the
// call that finds the reason for a failed open.
std::optional<DesktopEntry> readEntry(const std::string& path) {
    auto bytes = readDefinition(path);
    return bytes ? DesktopEntry::parse(*bytes) : std::nullopt;
}

// Either marker is enough to be off. An absent key equals neither text, so an entry with none of
// the two counts as on.
bool switchedOff(const DesktopEntry& entry) {
    return entry.value("Hidden") == "true" || entry.value("X-GNOME-Autostart-enabled") == "false";
}

BackgroundItem itemOf(const std::string& name, const std::string& path, const DesktopEntry& entry,
                      const std::string& exec, bool systemWide) {
    BackgroundItem item;
    item.label = labelOf(name);
    item.plist = path;
    item.arguments = BackgroundItems::splitExec(exec);
    if (!item.arguments.empty()) item.program = item.arguments.front();
    item.name = entry.value("Name");
    item.systemWide = systemWide;
    return item;
}

// A desktop entry's list of strings ("a;b;"), empty parts dropped.
std::vector<std::string> listValue(const std::string& value) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < value.size()) {
        // The min turns "not found" into the end of the text, so a last part without a closing
        // semicolon still counts: "a;;b" gives "a" and "b".
        size_t end = std::min(value.find(';', start), value.size());
        if (end > start) parts.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isProgram(const std::string& path) {
    struct stat status {};
    // The regular-file test is needed because folders usually carry the execute bit too and would
    // pass access alone.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// An absolute path as it is; any other name in each folder of $PATH.
bool programExists(const std::string& name) {
    // The name must not be empty, since front() is undefined on an empty string; startsHere checks
    // that before it calls.
    if (name.front() == '/') return isProgram(name);
    const char* variable = std::getenv("PATH");
    std::string_view folders = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        auto colon = folders.find(':');
        auto folder = folders.substr(0, colon);
        // An empty part of $PATH is skipped, not taken as the current folder.
        if (!folder.empty() && isProgram(std::string(folder) + "/" + name)) return true;
        folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    }
    return false;
}

// Size and modification time are compared as well as the inode, because a file rewritten in place
// keeps its inode.
bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Puts the symbolic link `target` back at `path` in place of the file that
// switching off wrote there, while that file holds one of `written` (else
// it is the owner's now and is kept): made under a hidden temporary name
// beside it, then renamed over it. Nothing when done (or when nothing
// stands there any more), else the reason.
std::optional<std::string> restoreLink(const std::string& path, const std::string& target,
                                       const std::vector<std::string>& written) {
    auto slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The later steps all work relative to this descriptor, so they stay in one folder even if its
    // path is renamed meanwhile. O_NOFOLLOW makes the open fail when the folder itself is a
    // symbolic link.
    diskcore::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return diskcore::errnoDescription(errno);
    struct stat status {};
    if (::fstatat(dir.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return std::nullopt;  // a link stands there already
    }
    const std::string kept = path + " was changed since Zizarer switched the entry off, so it was kept.";
    auto file = diskcore::files::readStoredFile(diskcore::FileLayer::system(), dir.get(), name, kMaximumDefinitionBytes);
    if (file.missing()) return std::nullopt;  // the owner removed it
    if (!file.ok() || std::find(written.begin(), written.end(), file.bytes) == written.end()) return kept;
    // Still the file that was read: the same inode, size and modification time.
    struct stat now {};
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, file.status)) return kept;
    std::string temporary = "." + name + ".tmp-" + diskcore::files::temporarySuffix();
    // symlinkat fails on a name that exists, so the link cannot be made directly over the file;
    // the rename below swaps it in with no moment at which the name is absent.
    if (::symlinkat(target.c_str(), dir.get(), temporary.c_str()) != 0) return diskcore::errnoDescription(errno);
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        // Saved first, because unlinkat may overwrite errno before the reason is turned into text.
        int error = errno;
        ::unlinkat(dir.get(), temporary.c_str(), 0);
        return diskcore::errnoDescription(error);
    }
    ::fsync(dir.get());
    return std::nullopt;
}

}  // namespace

// Follows a final link, so a linked entry is read through to its target. Each failure, whatever
// its cause, becomes nothing.
std::optional<std::string> readDefinition(const std::string& path) {
    auto file = diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path,
                                                kMaximumDefinitionBytes, diskcore::files::FinalLink::follow);
    if (!file.ok()) return std::nullopt;
    return std::move(file.bytes);
}

// Sorted because readdir promises no order. A folder that cannot be opened looks the same as an
// empty one.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

namespace autostart {

Listing list(const Places& places) {
    Listing out;
    // What the owner's folder holds under each name besides its own items:
    // true for an entry that only hides, false for anything else (which
    // overrides the system's entry and starts nothing).
    std::map<std::string, bool> hides;
    if (!places.autostart.empty()) {
        for (const auto& name : sortedNames(places.autostart)) {
            if (!isEntryName(name)) continue;
            auto path = places.autostart + "/" + name;
            auto entry = readEntry(path);
            auto exec = entry ? entry->value("Exec") : std::nullopt;
            if (!exec) {
                // Without Exec there is nothing to list, but the name still matters: a file with
                // Hidden=true lets the system's entry be listed as off, while an unreadable one or
                // one without that marker drops the system's entry from the list.
                hides[name] = entry && entry->value("Hidden") == "true";
                continue;
            }
            hides[name] = false;
            out.items.push_back(itemOf(name, path, *entry, *exec, false));
            // An own entry that is off stays in the items, so that it can be switched on again.
            if (switchedOff(*entry)) out.off.insert(out.items.back().label);
        }
    }
    std::set<std::string> decided;  // by a more important folder
    for (const auto& folder : places.systemAutostart) {
        if (folder == places.autostart) continue;
        for (const auto& name : sortedNames(folder)) {
            // The name is claimed before the entry is read, so even an unreadable or unsuitable
            // entry blocks the same name in less important folders.
            if (!isEntryName(name) || !decided.insert(name).second) continue;
            auto own = hides.find(name);
            // False means the owner's file replaces the system's entry, which is then already
            // listed as an own item or starts nothing.
            if (own != hides.end() && !own->second) continue;
            auto path = folder + "/" + name;
            auto entry = readEntry(path);
            auto exec = entry ? entry->value("Exec") : std::nullopt;
            if (!exec || switchedOff(*entry) || !startsHere(*entry, places.desktops)) continue;
            out.items.push_back(itemOf(name, path, *entry, *exec, true));
            // Names marked false were skipped above, so a match here is a hiding file: with
            // Hidden=true alone in the owner's "foo.desktop" and an Exec in the system's, "foo" is
            // listed as system-wide and off.
            if (own != hides.end()) out.off.insert(out.items.back().label);
        }
    }
    return out;
}

bool startsHere(const DesktopEntry& entry, const std::vector<std::string>& desktops) {
    // Gives three answers: nothing for an absent key, else whether one of the desktops is in its
    // list.
    auto named = [&](const std::string& key) {
        auto value = entry.value(key);
        if (!value) return std::optional<bool>();
        auto list = listValue(*value);
        return std::optional(std::any_of(desktops.begin(), desktops.end(), [&](const auto& desktop) {
            return std::find(list.begin(), list.end(), desktop) != list.end();
        }));
    };
    // An absent key equals neither true nor false, so it blocks nothing. For the desktops "ubuntu"
    // and "GNOME", OnlyShowIn=GNOME;KDE; passes and NotShowIn=GNOME; blocks. With no desktop
    // names, a present OnlyShowIn always blocks.
    if (named("OnlyShowIn") == false || named("NotShowIn") == true) return false;
    auto program = entry.value("TryExec");
    return !program || program->empty() || programExists(*program);
}

std::optional<std::string> linkTarget(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    // readlink cuts a long target silently and adds no terminator, so a result that fills the
    // whole buffer may be incomplete and is refused.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
    target.resize(static_cast<size_t>(n));
    return target;
}

// Makes the same edit as switchOwn does when switching off, without writing it, so the result can
// be compared with the file later.
std::optional<std::string> offText(const BackgroundItem& item) {
    auto entry = readEntry(item.plist);
    if (!entry) return std::nullopt;
    entry->set("Hidden", "true");
    return entry->text();
}

// Returns the problems, an empty list on success. `link` is the target of the symbolic link that
// stood at the path; with it, switching on restores that link and does not edit the file.
std::vector<std::string> switchOwn(const BackgroundItem& item, bool off, const std::optional<std::string>& link,
                                   const std::optional<std::string>& written) {
    if (!off && link) {
        // What was written then, and what the link's target would give now
        // (a record written before the text was kept, or a later switch).
        std::vector<std::string> texts;
        if (written) texts.push_back(*written);
        const auto slash = item.plist.rfind('/');
        BackgroundItem target = item;
        // A relative target counts from the link's own folder: "../c.desktop" for "/a/b.desktop"
        // becomes "/a/../c.desktop".
        target.plist = link->starts_with('/') || slash == std::string::npos
                           ? *link
                           : item.plist.substr(0, slash + 1) + *link;
        if (auto now = offText(target)) texts.push_back(std::move(*now));
        if (auto problem = restoreLink(item.plist, *link, texts)) return {item.label + ": " + *problem};
        return {};
    }
    auto entry = readEntry(item.plist);
    if (!entry) return {item.label + ": the autostart entry could not be read."};
    if (off) {
        entry->set("Hidden", "true");
    } else {
        // Both markers have to go, since switchedOff accepts either one.
        entry->remove("Hidden");
        entry->remove("X-GNOME-Autostart-enabled", "false");
    }
    // A link is replaced by a file of its own, never written through.
    struct stat status {};
    mode_t mode = 0644;
    // lstat looks at the link itself, so a regular file keeps its own permission bits and a
    // replaced link gets 0644.
    if (::lstat(item.plist.c_str(), &status) == 0 && S_ISREG(status.st_mode)) mode = status.st_mode & 07777;
    try {
        diskcore::files::writeAtomically(item.plist, entry->text(), diskcore::files::Publish::Replace, mode);
    } catch (const diskcore::EngineError& error) {
        return {item.label + ": " + error.message()};
    }
    return {};
}

// Leaves out Exec on purpose of the listing: list treats an entry with Exec as an own item, and
// one without it but with Hidden=true as hiding the system's entry.
std::string hidingEntry(const BackgroundItem& item) {
    const std::string name = item.name && !item.name->empty() ? *item.name : item.label;
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nHidden=true\n";
}

std::string hidingEntryPath(const Places& places, const std::string& label) {
    return places.autostart + "/" + label + kSuffix;
}

std::optional<std::string> writeHidingEntry(const Places& places, const BackgroundItem& item,
                                            const std::string& text) {
    const auto path = hidingEntryPath(places, item.label);
    try {
        diskcore::files::createDirectories(places.autostart, 0700);
        // NoReplace keeps a file that turned up at this path after the listing; the EEXIST branch
        // below reports it.
        diskcore::files::writeAtomically(path, text, diskcore::files::Publish::NoReplace, 0644);
    } catch (const diskcore::EngineError& error) {
        if (error.isPosix() && error.code() == EEXIST) return item.label + ": " + path + " appeared meanwhile, so it was kept.";
        return item.label + ": " + error.message();
    }
    return std::nullopt;
}

std::optional<std::string> removeHidingEntry(const Places& places, const std::string& label,
                                             const std::string& text) {
    const auto path = hidingEntryPath(places, label);
    const std::string kept = label + ": " + path + " was changed since Zizarer switched the entry off, so it was kept.";
    diskcore::UniqueFd dir(::open(places.autostart.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // No folder means no hiding file, which is already the wanted result.
    if (!dir) return errno == ENOENT ? std::nullopt : std::optional(label + ": " + diskcore::errnoDescription(errno));
    const std::string name = label + kSuffix;
    // One byte beyond the expected text is enough to tell a longer file from an equal one.
    auto file = diskcore::files::readStoredFile(diskcore::FileLayer::system(), dir.get(), name, text.size() + 1);
    if (file.missing()) return std::nullopt;
    if (!file.ok() || file.bytes != text) return kept;
    // Still the file that was read: the same inode, size and modification time.
    struct stat now {};
    if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(now, file.status)) {
        return kept;
    }
    // ENOENT means that the file went away after the check, so the goal is reached all the same.
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
        return label + ": " + diskcore::errnoDescription(errno);
    }
    ::fsync(dir.get());
    return std::nullopt;
}

// Looks through the folders in order of importance, the owner's first. The first one that has the
// file decides: nothing when it opens, else its path and the reason.
std::optional<std::string> unreadableEntry(const Places& places, const std::string& label) {
    std::vector<std::string> folders;
    if (!places.autostart.empty()) folders.push_back(places.autostart);
    folders.insert(folders.end(), places.systemAutostart.begin(), places.systemAutostart.end());
    for (const auto& folder : folders) {
        const auto path = folder + "/" + label + kSuffix;
        auto file = diskcore::files::openStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path,
                                                    kMaximumDefinitionBytes, diskcore::files::FinalLink::follow);
        if (file.missing()) continue;
        if (file.ok()) return std::nullopt;
        return path + ": " + diskcore::errnoDescription(diskcore::files::faultErrno(file));
    }
    return std::nullopt;
}

void sweepLeftovers(const std::string& folder) {
    diskcore::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;
    diskcore::files::sweepStaleEntries(diskcore::FileLayer::system(), dir.get(), [](std::string_view entry) {
        // Limits the sweep to temporary names made for desktop entries. The stem must be longer
        // than the 8 characters of the suffix, so "foo.desktop" qualifies and a bare ".desktop"
        // does not.
        auto stem = diskcore::files::temporaryStem(entry);
        return stem && stem->size() > 8 && stem->ends_with(kSuffix);
    });
}

}  // namespace autostart
}  // namespace mactools
