// SPDX-License-Identifier: MIT
#include "mactools/BackgroundItems.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "Autostart.h"
#include "WordBuilder.h"
#include "diskcore/foundation/Error.h"
#include "mactools/BinaryPlist.h"

namespace mactools {

namespace {

// Programs whose own name says nothing about what they run; owner() looks past them to the script.
// The whole file name must match, so "python3" counts and "python3.12" does not.
const std::set<std::string> kInterpreters{"sh",   "bash", "zsh",  "python3", "python",
                                          "node", "osascript", "perl", "ruby"};

// A path without a slash comes back whole, and one ending in a slash gives an empty string, which
// owner() allows for.
std::string lastComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// plain char can hold for bytes above 127.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Empty parts are dropped, so "/a//b" gives "a" and "b". When no separator is left, end becomes
// s.size() and start moves one past it, which ends the loop.
std::vector<std::string> split(const std::string& s, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(separator, start);
        if (end == std::string::npos) end = s.size();
        if (end > start) parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The leading bytes choose the decoder: "bplist00" marks a binary property list, anything else
// goes to the other parser. An unreadable file gives nothing, and scan() then skips it.
std::optional<PlistObject> readPlist(const std::string& path) {
    auto bytes = readDefinition(path);
    if (!bytes) return std::nullopt;
    if (bytes->starts_with("bplist00")) return BinaryPlist::decode(*bytes);
    return diskcore::PropertyList::parse(*bytes);
}

}  // namespace

// Journal records are keyed by this string, and revert() cuts "background:gui/" off it to get the
// label back, so the two must change together. The systemWide flag is not part of it: an owner's
// entry and a system-wide one of the same label share a key, which record() has to allow for.
std::string BackgroundItem::id() const {
    return std::string("background:") + (system ? "system/" : "gui/") + label;
}

// Looks for "update" in any letter case, in the label or the program's file name. Folders do not
// count: "/opt/update/tool" matches through its label or not at all.
bool BackgroundItem::isUpdater() const {
    return lower(label).find("update") != std::string::npos ||
           lower(lastComponent(program)).find("update") != std::string::npos;
}

// Tries the most telling source first: the given name, then the outermost .app folder on the
// program's path ("/Applications/Foo.app/Contents/MacOS/x" gives "Foo"), then the program's or
// script's file name, and last a part of the label.
std::string BackgroundItem::owner() const {
    if (name && !name->empty()) return *name;
    for (const auto& part : split(program, '/')) {
        if (part.size() >= 4 && part.ends_with(".app")) return part.substr(0, part.size() - 4);
    }
    std::string found = lastComponent(program);
    // For an interpreter, the first argument with a slash is taken as the script: "/bin/sh -e
    // /opt/foo/run.sh" gives "run.sh", the option being passed over. If no argument has a slash,
    // the interpreter's name stays.
    if (kInterpreters.count(found) && arguments.size() >= 2) {
        for (size_t i = 1; i < arguments.size(); ++i) {
            if (arguments[i].find('/') != std::string::npos) {
                found = lastComponent(arguments[i]);
                break;
            }
        }
    }
    // A file name equal to the label adds nothing, so the label is taken apart instead:
    // "com.acme.helper" gives "helper", while a label of fewer than three parts is used whole.
    if (!found.empty() && found != label) return found;
    auto parts = split(label, '.');
    return parts.size() >= 3 ? parts[2] : label;
}

std::optional<std::string> BackgroundItem::warning() const {
    if (isUpdater()) return std::nullopt;
    return "Not an updater. Turning it off can stop " + owner() + " working.";
}

// The caller must have checked that Label exists and is text, as scan() does; it is dereferenced
// here without a test.
BackgroundItem BackgroundItems::fromLaunchdPlist(const PlistObject& plist, const std::string& path,
                                                 bool system) {
    BackgroundItem item;
    item.label = *plist.find("Label")->string();
    item.plist = path;
    item.system = system;
    if (const auto* arguments = plist.find("ProgramArguments"); arguments && arguments->array()) {
        std::vector<std::string> list;
        bool allText = true;
        for (const auto& a : *arguments->array()) {
            if (!a.string()) allText = false;
            else list.push_back(*a.string());
        }
        // One argument that is not text discards the whole list, since a list with a gap would
        // shift the later arguments and could name the wrong program.
        if (allText) item.arguments = std::move(list);
    }
    // Program wins over the first argument when both are given, as it does in launchd.
    if (const auto* program = plist.find("Program"); program && program->string()) {
        item.program = *program->string();
    } else if (!item.arguments.empty()) {
        item.program = item.arguments.front();
    }
    return item;
}

// Works in two passes: first quotes and blanks are resolved into words, then field codes are
// handled word by word. A quote may open inside a word, so a"b c"d is the single word "ab cd". A
// backslash escapes only within quotes and is an ordinary character outside them.
std::vector<std::string> BackgroundItems::splitExec(const std::string& exec) {
    WordBuilder builder;
    bool quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                builder.add(exec[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                builder.add(c);
            }
        } else if (c == '"') {
            // The word is marked as begun at the quote itself, before any character has been
            // added, so that "" can count as a word.
            quoted = builder.inWord = true;
        } else if (c == ' ' || c == '\t') {
            builder.end();
        } else {
            builder.add(c);
        }
    }
    builder.end();
    const auto& words = builder.words;
    // Field codes: "%%" is a percent sign, a lone "%f"-style code is dropped.
    std::vector<std::string> out;
    // Only a word that is nothing but a code goes: "%f" is dropped, "--file=%f" stays as it is.
    // "50%%" becomes "50%", because the first percent sign of a pair is skipped and the second is
    // added.
    for (const auto& w : words) {
        if (w.size() == 2 && w[0] == '%' && w[1] != '%') continue;
        std::string unescaped;
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] == '%' && i + 1 < w.size() && w[i + 1] == '%') ++i;
            unescaped += w[i];
        }
        out.push_back(std::move(unescaped));
    }
    return out;
}

BackgroundItems::BackgroundItems(Engine& engine) : m_engine(engine), m_platform(engine.platform()) {}

// For user id 501 this is "gui/501", used both to ask launchctl what is disabled and as the prefix
// of its targets.
std::string BackgroundItems::userDomain() { return "gui/" + std::to_string(m_platform.uid()); }

// The flag beside each folder becomes the item's system field, which decides between the user's
// domain and the system one. Agents in /Library/LaunchAgents carry false: they are switched for
// this user, without a password. Files that do not parse, have no text Label or belong to
// com.apple are passed over without a message.
std::vector<BackgroundItem> BackgroundItems::scan() {
    std::vector<BackgroundItem> items;
    if (m_platform.backgroundKind() == BackgroundKind::autostart) return autostart::list(m_platform.places()).items;
    const std::pair<std::string, bool> folders[] = {
        {m_platform.places().home + "/Library/LaunchAgents", false},
        {m_platform.resolve("/Library/LaunchAgents"), false},
        {m_platform.resolve("/Library/LaunchDaemons"), true},
    };
    for (const auto& [folder, system] : folders) {
        for (const auto& name : sortedNames(folder)) {
            if (!name.ends_with(".plist")) continue;
            auto path = folder + "/" + name;
            auto plist = readPlist(path);
            if (!plist || !plist->dictionary()) continue;
            const auto* label = plist->find("Label");
            if (!label || !label->string() || label->string()->starts_with("com.apple.")) continue;
            items.push_back(fromLaunchdPlist(*plist, path, system));
        }
    }
    return items;
}

// Autostart entries have a single set of switched-off labels, that of this user, so the "system"
// domain is empty there.
std::set<std::string> BackgroundItems::disabled(const std::string& domain) {
    if (m_platform.backgroundKind() == BackgroundKind::autostart) {
        if (domain == "system") return {};
        return autostart::list(m_platform.places()).off;
    }
    return Engine::parseDisabled(m_platform.launchctl({"print-disabled", domain}).output);
}

// Must run before the switch, because it captures the state to go back to. An existing record is
// kept, so switching off twice does not replace the original state with the "off" left by the
// first time; only a stale record is overwritten.
void BackgroundItems::record(Journal& journal, const BackgroundItem& item, bool wasOff) {
    const bool entries = m_platform.backgroundKind() == BackgroundKind::autostart;
    auto found = journal.entries.find(item.id());
    // A system-wide entry switched off here is recorded with the entry that
    // hides it; an older record without one described an entry of the
    // owner's of that name that has gone since.
    const bool stale = found != journal.entries.end() && item.systemWide && !wasOff &&
                       !found->second.previous.hidingEntry;
    if (found != journal.entries.end() && !stale) return;
    std::optional<std::string> link, hiding, replacement;
    if (entries && item.systemWide && !wasOff) hiding = autostart::hidingEntry(item);
    if (entries && !item.systemWide) link = autostart::linkTarget(item.plist);
    // The text that switching off will write is recorded with the link, so that switching on can
    // later tell an untouched replacement from a file the owner has edited.
    if (link) replacement = autostart::offText(item);
    journal.entries[item.id()] =
        JournalEntry{item.id(), static_cast<int64_t>(::time(nullptr)),
                     Previous::background(wasOff, std::move(link), std::move(hiding), std::move(replacement))};
}

// The owner's entries are rewritten in place, while a system-wide one is switched by adding or
// removing the entry that hides it. `recorded` may be null when the journal has no record of the
// item.
std::vector<std::string> BackgroundItems::switchAutostart(const BackgroundItem& item, bool off, bool wasOff,
                                                          const Previous* recorded) {
    if (!item.systemWide) {
        return autostart::switchOwn(item, off, recorded ? recorded->link : std::nullopt,
                                    recorded ? recorded->replacement : std::nullopt);
    }
    // Already in the wanted state. Going on when switching off would meet the hiding file that is
    // already there, which writeHidingEntry() refuses to replace.
    if (off == wasOff) return {};
    const auto places = m_platform.places();
    std::optional<std::string> problem;
    if (off) {
        // The recorded text is preferred over a newly made one, because removeHidingEntry() later
        // compares the file with the record and keeps it if they differ.
        problem = autostart::writeHidingEntry(places, item, recorded && recorded->hidingEntry
                                                                ? *recorded->hidingEntry
                                                                : autostart::hidingEntry(item));
    } else if (recorded && recorded->hidingEntry) {
        problem = autostart::removeHidingEntry(places, item.label, *recorded->hidingEntry);
    } else {
        problem = item.label + ": " + autostart::hidingEntryPath(places, item.label) +
                  " switches it off and was not written by Zizarer, so it was kept.";
    }
    if (problem) return {*problem};
    return {};
}

// Takes the engine's lock for the whole change. revert() already holds that lock and so calls
// setLocked() directly.
std::vector<std::string> BackgroundItems::set(const std::vector<BackgroundItem>& items, bool off) {
    std::lock_guard guard(Engine::lock());
    return setLocked(items, off);
}

// Expects the engine's lock to be held. Each item is recorded before it is switched, and the
// outcome is judged by reading the state again, not by the commands' results alone. An empty
// result means that everything worked.
std::vector<std::string> BackgroundItems::setLocked(const std::vector<BackgroundItem>& items, bool off) {
    auto journal = m_engine.loadJournal();
    if (auto blocked = m_engine.journalBlocked()) return {*blocked};
    auto fresh = scan();
    // The items come from an earlier scan. If one no longer matches in full, the call ends here,
    // before any item has been touched.
    for (const auto& item : items) {
        if (std::find(fresh.begin(), fresh.end(), item) == fresh.end()) return {kChanged};
    }
    auto user = userDomain();
    auto disabledUser = disabled(user), disabledSystem = disabled("system");
    std::vector<std::string> adminLines, problems;
    const bool entries = m_platform.backgroundKind() == BackgroundKind::autostart;
    if (entries)
        autostart::sweepLeftovers(m_platform.places().autostart);
    for (const auto& item : items) {
        const bool wasOff = (item.system ? disabledSystem : disabledUser).count(item.label) > 0;
        if (off) record(journal, item, wasOff);
        // Saved before the item is switched, so that the way back is on record even if the work
        // stops halfway. If saving fails, this item is left alone.
        if (!m_engine.save(journal)) return {m_engine.saveProblem()};
        if (entries) {
            auto recorded = journal.entries.find(item.id());
            auto more = switchAutostart(item, off, wasOff,
                                        recorded == journal.entries.end() ? nullptr : &recorded->second.previous);
            problems.insert(problems.end(), more.begin(), more.end());
            continue;
        }
        std::string target = item.system ? "system/" + item.label : user + "/" + item.label;
        std::vector<std::vector<std::string>> commands;
        // The order matters: disable keeps the item from loading again and bootout then unloads
        // the running one. The other way, enable must come first, since launchd refuses to
        // bootstrap a disabled service.
        if (off) {
            commands = {{"disable", target}, {"bootout", target}};
        } else {
            commands = {{"enable", target}, {"bootstrap", item.system ? "system" : user, item.plist}};
        }
        for (const auto& words : commands) {
            // Commands for the system domain are collected and run together after the loop, so one
            // password request covers all of them. Each word is quoted because the line passes
            // through a shell.
            if (item.system) {
                std::string line = Shell::quoted("/bin/launchctl");
                for (const auto& w : words) {
                    line += ' ';
                    line += Shell::quoted(w);
                }
                adminLines.push_back(line);
                continue;
            }
            auto result = m_platform.launchctl(words);
            // A failing bootout is ignored, as it also fails when the item is not loaded, which is
            // the state wanted.
            if (result.status != 0 && words[0] != "bootout") {
                problems.push_back(item.label + ": " + Shell::trimmed(result.output));
            }
        }
    }
    if (!adminLines.empty()) {
        auto result = Shell::admin(m_platform, adminLines,
                                   "Zizarer needs your password to change background items for all users.");
        if (result.status != 0 || result.cancelled) problems.push_back(Shell::adminProblem(result));
    }
    // Read again after all commands, including the administrator's, since the sets from before the
    // loop describe the old state.
    disabledUser = disabled(user);
    disabledSystem = disabled("system");
    // Records are dropped only after switching on without a single problem, and then only for
    // items that really are on. Otherwise they stay, so the undo can be tried again.
    if (!off && !items.empty() && problems.empty()) {
        for (const auto& item : items) {
            const auto& set = item.system ? disabledSystem : disabledUser;
            if (!set.count(item.label)) journal.entries.erase(item.id());
        }
    }
    if (!m_engine.save(journal)) problems.push_back(m_engine.saveProblem());
    // Catches items whose commands reported success without the state having changed.
    for (const auto& item : items) {
        bool isOff = (item.system ? disabledSystem : disabledUser).count(item.label) > 0;
        if (off && !isOff) problems.push_back(item.label + " is still on");
        if (!off && isOff) problems.push_back(item.label + " is still off");
    }
    return problems;
}

// Takes one of three ways, by what was recorded: remove the hiding entry, put back a replaced link
// of an item that was already off, or switch the item on. The record is kept when a problem is
// returned, and a key without a record is no problem. The caller's journal is changed in place.
std::vector<std::string> BackgroundItems::revert(const std::string& key, Journal& journal) {
    std::lock_guard guard(Engine::lock());
    auto entry = journal.entries.find(key);
    if (entry == journal.entries.end()) return {};
    const std::string gui = "background:gui/";
    // An entry the listing left out because this user may not read it.
    auto unreadable = [&]() -> std::optional<std::string> {
        if (m_platform.backgroundKind() != BackgroundKind::autostart || !key.starts_with(gui)) return std::nullopt;
        auto why = autostart::unreadableEntry(m_platform.places(), key.substr(gui.size()));
        if (!why) return std::nullopt;
        return "The background item " + key + " cannot be read (" + *why + "); its undo history was retained.";
    };
    if (const auto& hiding = entry->second.previous.hidingEntry; hiding && key.starts_with(gui)) {
        // Only the entry that switching off wrote goes, while it is as written.
        if (auto problem = autostart::removeHidingEntry(m_platform.places(), key.substr(gui.size()), *hiding))
            return {*problem};
        journal.entries.erase(entry);
        return {};
    }
    if (entry->second.previous.kind == Previous::Kind::background && entry->second.previous.flag) {
        // Already off before: only the link that switching off replaced
        // comes back (its target keeps the item off).
        std::vector<std::string> problems;
        // Without a recorded link there is nothing to put back, and the record is simply dropped.
        // The same happens when the item has gone and its entry is not merely unreadable.
        if (auto link = entry->second.previous.link) {
            auto items = scan();
            auto found = std::find_if(items.begin(), items.end(),
                                      [&](const auto& i) { return i.id() == key; });
            if (found != items.end())
                problems = autostart::switchOwn(*found, false, link, entry->second.previous.replacement);
            else if (auto problem = unreadable())
                problems = {*problem};
        }
        if (problems.empty())
            journal.entries.erase(entry);
        return problems;
    }
    auto items = scan();
    auto found = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.id() == key; });
    if (found == items.end()) {
        if (auto problem = unreadable()) return {*problem};
        return {"The background item " + key + " is missing; its undo history was retained."};
    }
    // setLocked() loads a journal of its own, so changes held only in the caller's copy must be
    // stored first. The reload afterwards brings back what setLocked() saved, such as the erased
    // record, and invalidates `entry`.
    if (!m_engine.save(journal)) return {m_engine.saveProblem()};
    auto problems = setLocked({*found}, false);
    journal = m_engine.loadJournal();
    return problems;
}

}  // namespace mactools
