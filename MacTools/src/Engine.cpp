// SPDX-License-Identifier: MIT
#include "mactools/Engine.h"

#include <algorithm>
#include <sys/stat.h>

#include <ctime>

#include "mactools/BackgroundItems.h"
#include "mactools/BinaryPlist.h"
#include "mactools/Plan.h"

namespace mactools {

namespace {

// Applies tweaks to the user's Mac and puts them back, with a journal holding what each change
// replaced. snapshot gathers the profile, disabled services and Dock apps, and state judges a
// tweak against it while reading preferences live. runLocal and revertAll take the shared lock,
// load one journal, pass it by reference to the helper for each kind of change, save it at the end
// and then ask for restarts. An applied change saves the journal before it touches the system, so
// the old value is on record if the run stops halfway. Problems come back as text and do not undo
// work already done.
const std::string kDock = "com.apple.dock";
const std::string kPersistentApps = "persistent-apps";

// Nothing when the tile has no tile-data dictionary or no string bundle-identifier in it. Removal
// keeps such a tile where it is, and restoring does not count it as an application already
// present.
std::optional<std::string> tileApplication(const PlistObject& tile) {
    const PlistObject* data = tile.find("tile-data");
    if (!data || !data->dictionary()) return std::nullopt;
    const PlistObject* id = data->find("bundle-identifier");
    if (!id || !id->string()) return std::nullopt;
    return *id->string();
}

std::vector<std::string> prefixed(const std::vector<std::string>& problems, const std::string& title) {
    std::vector<std::string> out;
    for (const auto& p : problems) out.push_back(title + ": " + p);
    return out;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

// The enum's integer value indexes the names, so their order must follow the declaration of
// TweakState; a state added there needs its name at the same position here.
std::string_view rawValue(TweakState state) {
    constexpr std::string_view names[] = {"applied", "notApplied", "partial", "managed", "unsupported"};
    return names[static_cast<int>(state)];
}

Engine::Engine(MacPlatform& platform) : m_platform(platform) {}

// One mutex serves every Engine in the process, because the journal they load and save is shared
// state. It is recursive, so code already holding it can call another method that locks it again.
std::recursive_mutex& Engine::lock() {
    static std::recursive_mutex engineLock;
    return engineLock;
}

int64_t Engine::now() const { return static_cast<int64_t>(::time(nullptr)); }

// A blocked journal carries its own message, which says more than the general one.
std::string Engine::saveProblem() const {
    return m_blocked ? *m_blocked : std::string("Could not save undo history.");
}

std::optional<std::string> Engine::takeWarning() {
    // Moving from an optional leaves it engaged with a moved-from string, so the reset is what
    // makes a second call return nothing.
    auto warning = std::move(m_warning);
    m_warning.reset();
    return warning;
}

// --- system reads

std::set<std::string> Engine::parseDisabled(const std::string& output) {
    std::set<std::string> labels;
    size_t start = 0;
    // The last line needs no newline: end becomes the text's size, start goes one past it and the
    // loop ends. Empty output gives a single empty line, which is skipped.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string_view line(output.data() + start, end - start);
        start = end + 1;
        size_t arrow = line.find("=>");
        // Only lines with exactly one arrow are entries; headings, braces and blank lines have
        // none.
        if (line.empty() || arrow == std::string_view::npos ||
            line.find("=>", arrow + 2) != std::string_view::npos) {
            continue;
        }
        auto trim = [](std::string_view s, std::string_view chars) {
            size_t a = s.find_first_not_of(chars);
            if (a == std::string_view::npos) return std::string_view();
            size_t b = s.find_last_not_of(chars);
            return s.substr(a, b - a + 1);
        };
        // Blanks go first and quotes second, since the quotes are at the ends only once the blanks
        // are gone. A line holding "com.example.agent" in quotes, then => disabled, adds
        // com.example.agent without its quotes.
        auto label = trim(trim(line.substr(0, arrow), " \t"), "\"");
        auto value = trim(line.substr(arrow + 2), " \t");
        // Both spellings mean that the service is disabled. Other values, such as enabled or
        // false, leave the label out of the set.
        if (value == "disabled" || value == "true") labels.insert(std::string(label));
    }
    return labels;
}

std::set<std::string> Engine::disabledServices() {
    auto result = m_platform.launchctl({"print-disabled", "gui/" + std::to_string(m_platform.uid())});
    return parseDisabled(result.output);
}

std::vector<PlistObject> Engine::dockTiles() {
    auto value = m_platform.readApp(kDock, kPersistentApps);
    std::vector<PlistObject> tiles;
    if (!value || !value->array()) return tiles;
    for (const auto& tile : *value->array()) {
        // One element that is not a dictionary empties the whole result, so removeFromDock finds
        // nothing to take out and leaves the Dock's list unwritten.
        if (!tile.dictionary()) return {};
        tiles.push_back(tile);
    }
    return tiles;
}

std::set<std::string> Engine::dockApps() {
    std::set<std::string> apps;
    for (const auto& tile : dockTiles()) {
        if (auto app = tileApplication(tile)) apps.insert(*app);
    }
    return apps;
}

// An unknown state counts as hidden, so applied does not report the folder as shown without
// evidence.
bool Engine::libraryHidden() { return m_platform.libraryHidden().value_or(true); }

// Holds the reads that do not depend on a single tweak, so one snapshot can serve many calls of
// state. It does not follow later changes: after an apply or revert a new one is needed to see the
// result.
Snapshot Engine::snapshot() {
    Snapshot snapshot;
    snapshot.profile = Profile::installed(m_platform);
    snapshot.disabledServices = disabledServices();
    snapshot.dockApps = dockApps();
    return snapshot;
}

// Applied needs the current label to be disabled and also not loaded. A zero status from print
// means launchd still knows the service, so a disabled but loaded one is only partial.
TweakState Engine::musicState(const std::set<std::string>& disabled) {
    try {
        auto label = MusicLaunch::label(m_platform);
        if (disabled.count(label)) {
            auto print = m_platform.launchctl(
                {"print", "gui/" + std::to_string(m_platform.uid()) + "/" + label});
            return print.status == 0 ? TweakState::partial : TweakState::applied;
        }
    } catch (const std::exception&) {
    }
    // Reached when the current label is not disabled or could not be found. Another disabled label
    // with the same prefix shows that the tweak was applied to a different entry, hence partial.
    for (const auto& label : disabled) {
        if (label.starts_with(MusicLaunch::kLabelPrefix)) return TweakState::partial;
    }
    return TweakState::notApplied;
}

// Tells whether one change is in effect now. Services and Dock apps are looked up in the snapshot,
// while preferences and the library's state are read from the platform on each call.
bool Engine::applied(const Snapshot& snapshot, const Change& change) {
    switch (change.kind) {
        case Change::Kind::restriction: {
            std::string domain(kRestrictionsDomain);
            // The value alone is not enough: a restriction counts only when it is forced, not when
            // an ordinary preference happens to hold false.
            if (!Prefs::isForced(m_platform, domain, change.key)) return false;
            auto value = m_platform.readApp(domain, change.key);
            if (!value) return false;
            // The restriction is in effect when its key is off, which may be stored as the boolean
            // false or the integer 0. Any other type counts as not applied.
            if (auto* flag = std::get_if<bool>(&value->storage())) return !*flag;
            if (auto* number = std::get_if<int64_t>(&value->storage())) return *number == 0;
            return false;
        }
        case Change::Kind::forced: {
            if (!Prefs::isForced(m_platform, change.domain, change.key)) return false;
            auto value = m_platform.readApp(Prefs::applicationID(change.domain), change.key);
            // A missing value is passed as a null pointer, so matches decides what absence means.
            // change.value must be set for the forced and pref kinds, as it is dereferenced
            // unchecked.
            return change.value->matches(value ? &*value : nullptr);
        }
        case Change::Kind::pref: {
            auto value = Prefs::read(m_platform, change.domain, change.key, change.currentHost);
            return change.value->matches(value ? &*value : nullptr);
        }
        case Change::Kind::service:
            return snapshot.disabledServices.count(change.key) > 0;
        case Change::Kind::dockRemove:
            // True once none of the listed applications is in the Dock, so a user who removed them
            // by hand also sees the change as applied.
            return std::none_of(change.ids.begin(), change.ids.end(),
                                [&](const std::string& id) { return snapshot.dockApps.count(id) > 0; });
        case Change::Kind::musicLaunches:
            return musicState(snapshot.disabledServices) == TweakState::applied;
        case Change::Kind::showLibrary:
            return !libraryHidden();
    }
    return false;
}

// Checks run from the strongest answer down: unsupported, then managed, and only then the count of
// changes in effect. An unreadable system version counts as unsupported.
TweakState Engine::state(const Snapshot& snapshot, const Tweak& tweak) {
    auto version = m_platform.systemVersion();
    if (!version || *version < tweak.since) return TweakState::unsupported;
    // A forced value normally means that someone else manages the setting. When the installed
    // profile lists this tweak, its forced values are the tweak's own work and must not be
    // reported as managed.
    bool ownProfile = snapshot.profile.on && snapshot.profile.tweaks.count(tweak.id) > 0;
    for (const auto& change : tweak.changes) {
        switch (change.kind) {
            case Change::Kind::pref:
                // A pref change is written as a user value, which a forced one overrides, so this
                // holds even when the tweak is in the installed profile.
                if (Prefs::isForced(m_platform, change.domain, change.key)) return TweakState::managed;
                break;
            case Change::Kind::forced:
                if (!ownProfile && Prefs::isForced(m_platform, change.domain, change.key)) {
                    return TweakState::managed;
                }
                break;
            case Change::Kind::restriction:
                if (!ownProfile && Prefs::isForced(m_platform, kRestrictionsDomain, change.key)) {
                    return TweakState::managed;
                }
                break;
            default:
                break;
        }
    }
    // A tweak with just this change takes musicState's answer directly, since applied returns only
    // yes or no and would turn partial into notApplied.
    if (tweak.changes.size() == 1 && tweak.changes[0].kind == Change::Kind::musicLaunches) {
        return musicState(snapshot.disabledServices);
    }
    size_t count = 0;
    for (const auto& change : tweak.changes) {
        if (applied(snapshot, change)) ++count;
    }
    // With three changes, 3 in effect give applied, 0 give notApplied, and 1 or 2 give partial.
    if (count == tweak.changes.size()) return TweakState::applied;
    if (count == 0) return TweakState::notApplied;
    return TweakState::partial;
}

// --- services

std::vector<std::string> Engine::disableService(const std::string& label, const std::string& tweak,
                                                Journal& journal) {
    auto key = serviceKey(label);
    // The first record wins. If a service was enabled and the tweak is applied twice, the second
    // run finds it disabled; recording that would make restoreService leave it disabled.
    if (!journal.entries.count(key)) {
        journal.entries[key] =
            JournalEntry{tweak, now(), Previous::service(disabledServices().count(label) > 0)};
    }
    // The record must be saved before launchctl changes anything, or a crash in between would lose
    // the way back.
    if (!save(journal)) return {saveProblem()};
    auto target = "gui/" + std::to_string(m_platform.uid()) + "/" + label;
    auto disable = m_platform.launchctl({"disable", target});
    if (disable.status != 0) return {"could not disable " + label + ": " + Shell::trimmed(disable.output)};
    // disable only affects later loads, so a running service also has to be booted out. A failing
    // print means it is not loaded and there is nothing to stop.
    if (m_platform.launchctl({"print", target}).status != 0) return {};
    auto bootout = m_platform.launchctl({"bootout", target});
    if (bootout.status == 0) return {};
    // The service stays disabled and its journal entry remains, so a revert can still enable it.
    return {"disabled " + label + ", but could not stop it: " + Shell::trimmed(bootout.output)};
}

std::vector<std::string> Engine::restoreService(const std::string& label, Journal& journal) {
    auto key = serviceKey(label);
    auto entry = journal.entries.find(key);
    // The service was already disabled before the tweak, so putting it back means leaving it alone
    // and dropping the record. Without any record it is enabled below.
    if (entry != journal.entries.end() && entry->second.previous.kind == Previous::Kind::service &&
        entry->second.previous.flag) {
        journal.entries.erase(entry);
        return {};
    }
    auto domain = "gui/" + std::to_string(m_platform.uid());
    auto target = domain + "/" + label;
    auto enable = m_platform.launchctl({"enable", target});
    if (enable.status != 0) return {"could not enable " + label + ": " + Shell::trimmed(enable.output)};
    std::string definition = "/System/Library/LaunchAgents/" + label + ".plist";
    struct stat status{};
    // Only a label with a system agent definition can be loaded again here; for any other,
    // enabling is the whole restore. The check uses the resolved path, while launchctl is given
    // the plain one.
    if (::lstat(m_platform.resolve(definition).c_str(), &status) == 0) {
        // Loading a service that is already loaded would fail, so bootstrap runs only when print
        // does not find it.
        if (m_platform.launchctl({"print", target}).status != 0) {
            auto bootstrap = m_platform.launchctl({"bootstrap", domain, definition});
            if (bootstrap.status != 0) {
                return {"could not start " + label + ": " + Shell::trimmed(bootstrap.output)};
            }
        }
    }
    // Erased only after the steps above succeeded. Each earlier return with a problem keeps the
    // record, so the revert can be tried again.
    journal.entries.erase(key);
    return {};
}

// Finds the labels that were really disabled, which may differ from the one MusicLaunch gives
// today. Sorting makes the order of the restores, and of their problems, independent of the
// container.
std::vector<std::string> Engine::recordedMusicLabels(const std::string& tweakID,
                                                     const Journal& journal) {
    std::vector<std::string> labels;
    for (const auto& [key, entry] : journal.entries) {
        if (entry.tweak == tweakID && key.starts_with("service:application.com.apple.Music.") &&
            entry.previous.kind == Previous::Kind::service) {
            // Drops the 8 characters of "service:", so "service:application.com.apple.Music.1"
            // gives "application.com.apple.Music.1". This must stay in step with serviceKey.
            labels.push_back(key.substr(8));
        }
    }
    std::sort(labels.begin(), labels.end());
    return labels;
}

// --- Dock

bool Engine::removeFromDock(const Tweak& tweak, const Change& change, Journal& journal) {
    std::vector<PlistObject> kept;
    std::vector<DockTile> removed;
    auto tiles = dockTiles();
    for (size_t position = 0; position < tiles.size(); ++position) {
        auto app = tileApplication(tiles[position]);
        if (app && std::find(change.ids.begin(), change.ids.end(), *app) != change.ids.end()) {
            if (auto bytes = BinaryPlist::encode(tiles[position])) {
                // The index is the place in the list before this removal. Taking B and D out of A,
                // B, C, D records 1 and 3, not 1 and 2, which is what restoreDock relies on.
                removed.push_back(DockTile{static_cast<int64_t>(position), std::move(*bytes)});
                continue;
            }
        }
        // Also reached by a listed application whose tile could not be encoded: it stays in the
        // Dock, because it could not be put back later.
        kept.push_back(tiles[position]);
    }
    if (removed.empty()) return true;
    auto key = dockKey(change.ids);
    std::vector<DockTile> recorded;
    if (auto entry = journal.entries.find(key);
        entry != journal.entries.end() && entry->second.previous.kind == Previous::Kind::dock) {
        recorded = entry->second.previous.tiles;
    }
    // New tiles join those of an earlier removal instead of replacing them. If the user put an
    // application back and the tweak ran again, both tiles are on record.
    recorded.insert(recorded.end(), removed.begin(), removed.end());
    journal.entries[key] = JournalEntry{tweak.id, now(), Previous::dock(std::move(recorded))};
    if (!save(journal)) return false;
    m_platform.writeUser(kDock, kPersistentApps, false,
                         PlistObject(PlistObject::Storage(PlistObject::Array(std::move(kept)))));
    return true;
}

// Puts the recorded tiles into the Dock as it is now, so tiles added since the removal stay. The
// journal is const here; revert erases the entry afterwards.
void Engine::restoreDock(const Change& change, const Journal& journal) {
    auto entry = journal.entries.find(dockKey(change.ids));
    if (entry == journal.entries.end() || entry->second.previous.kind != Previous::Kind::dock) return;
    auto tiles = dockTiles();
    std::set<std::string> present;
    for (const auto& tile : tiles) {
        if (auto app = tileApplication(tile)) present.insert(*app);
    }
    auto recorded = entry->second.previous.tiles;
    // Going from low to high index makes each insertion shift only later tiles. With A, C left and
    // B at 1 and D at 3 on record, B gives A, B, C, and D then fits at 3.
    std::stable_sort(recorded.begin(), recorded.end(),
                     [](const DockTile& a, const DockTile& b) { return a.index < b.index; });
    for (const auto& tile : recorded) {
        auto decoded = BinaryPlist::decode(tile.plist);
        if (!decoded || !decoded->dictionary()) continue;
        auto app = tileApplication(*decoded);
        // A tile recorded by two removals goes back once.
        if (!app || !present.insert(*app).second) continue;
        // The Dock may have become shorter since. An index of 7 in a list of 3 tiles becomes 3,
        // which is the end.
        auto at = static_cast<size_t>(std::clamp<int64_t>(tile.index, 0, static_cast<int64_t>(tiles.size())));
        tiles.insert(tiles.begin() + static_cast<std::ptrdiff_t>(at), std::move(*decoded));
    }
    m_platform.writeUser(kDock, kPersistentApps, false,
                         PlistObject(PlistObject::Storage(PlistObject::Array(std::move(tiles)))));
}

// --- preferences

std::vector<std::string> Engine::applyPref(const Tweak& tweak, const Change& change, Journal& journal,
                                           bool& stop) {
    auto key = prefKey(change.domain, change.key, change.currentHost);
    auto application = Prefs::applicationID(change.domain);
    // Kept from the first apply, so applying again does not record the tweak's own value as the
    // previous one.
    if (!journal.entries.count(key)) {
        // Reads the user's own value with the same application, key and host setting that the
        // write below uses, so a revert restores exactly that slot. No value is recorded as an
        // empty one.
        auto before = m_platform.readUser(application, change.key, change.currentHost);
        journal.entries[key] = JournalEntry{
            tweak.id, now(), Previous::pref(PlistValue::from(before ? &*before : nullptr))};
    }
    if (!save(journal)) {
        // Without a saved record no write may follow, and apply skips the rest of this tweak's
        // changes.
        stop = true;
        return {saveProblem()};
    }
    m_platform.writeUser(application, change.key, change.currentHost, change.value->object());
    // The write returns no result here, so the value is read back to see whether it took hold. A
    // mismatch is reported but does not set stop, and the entry stays for a revert.
    auto after = Prefs::read(m_platform, change.domain, change.key, change.currentHost);
    if (!change.value->matches(after ? &*after : nullptr)) {
        return {change.domain + " " + change.key + " did not change"};
    }
    return {};
}

void Engine::revertPref(const Change& change, Journal& journal) {
    auto key = prefKey(change.domain, change.key, change.currentHost);
    // Stays empty when the preference had no value before or has no record. The empty optional is
    // then what gets written in place of a value.
    std::optional<PlistObject> restored;
    auto entry = journal.entries.find(key);
    if (entry != journal.entries.end() && entry->second.previous.kind == Previous::Kind::pref &&
        entry->second.previous.value) {
        restored = entry->second.previous.value->object();
    }
    m_platform.writeUser(Prefs::applicationID(change.domain), change.key, change.currentHost, restored);
    journal.entries.erase(key);
}

// --- apply and revert

std::vector<std::string> Engine::apply(const Tweak& tweak, Journal& journal) {
    std::vector<std::string> problems;
    for (const auto& change : tweak.changes) {
        bool stop = false;
        switch (change.kind) {
            case Change::Kind::restriction:
            case Change::Kind::forced:
                // Nothing to do locally: these kinds count as applied only when their keys are
                // forced, which a user write does not achieve.
                break;
            case Change::Kind::pref:
                append(problems, applyPref(tweak, change, journal, stop));
                break;
            case Change::Kind::service:
                append(problems, disableService(change.key, tweak.id, journal));
                break;
            case Change::Kind::dockRemove:
                if (!removeFromDock(tweak, change, journal)) {
                    problems.push_back(saveProblem());
                    stop = true;
                }
                break;
            case Change::Kind::musicLaunches:
                // Finding the label may throw. The error becomes a problem of this tweak, so the
                // other changes still run.
                try {
                    append(problems, disableService(MusicLaunch::label(m_platform), tweak.id, journal));
                } catch (const std::exception& error) {
                    problems.push_back(std::string("could not identify Music's application launch entry: ") +
                                       error.what());
                }
                break;
            case Change::Kind::showLibrary:
                // The state is read before the folder is shown, and only when no record exists, so
                // a repeated apply cannot record visible as the original state.
                if (!journal.entries.count(std::string(kLibraryKey))) {
                    journal.entries[std::string(kLibraryKey)] =
                        JournalEntry{tweak.id, now(), Previous::hidden(libraryHidden())};
                }
                if (!save(journal)) {
                    problems.push_back(saveProblem());
                    stop = true;
                    // Leaves the switch only; the stop flag is what ends the loop over the
                    // changes.
                    break;
                }
                if (!m_platform.setLibraryHidden(false)) problems.push_back("could not show ~/Library");
                break;
        }
        if (stop) break;
    }
    return problems;
}

std::vector<std::string> Engine::revert(const Tweak& tweak, Journal& journal) {
    std::vector<std::string> problems;
    for (const auto& change : tweak.changes) {
        switch (change.kind) {
            case Change::Kind::restriction:
            case Change::Kind::forced:
                break;
            case Change::Kind::pref:
                revertPref(change, journal);
                break;
            case Change::Kind::service:
                append(problems, restoreService(change.key, journal));
                break;
            case Change::Kind::dockRemove:
                restoreDock(change, journal);
                // Erased after restoreDock, which still needs the tiles held in this entry.
                journal.entries.erase(dockKey(change.ids));
                break;
            case Change::Kind::musicLaunches: {
                auto labels = recordedMusicLabels(tweak.id, journal);
                // Without a record the current label is tried, so an entry disabled by other means
                // can be enabled too. If it cannot be found either, there is nothing to restore.
                if (labels.empty()) {
                    try {
                        labels.push_back(MusicLaunch::label(m_platform));
                    } catch (const std::exception&) {
                    }
                }
                for (const auto& label : labels) append(problems, restoreService(label, journal));
                break;
            }
            case Change::Kind::showLibrary: {
                // Hidden is assumed when there is no record, the same default that libraryHidden
                // uses.
                bool hidden = true;
                auto entry = journal.entries.find(std::string(kLibraryKey));
                if (entry != journal.entries.end() && entry->second.previous.kind == Previous::Kind::hidden) {
                    hidden = entry->second.previous.flag;
                }
                if (!m_platform.setLibraryHidden(hidden)) problems.push_back("could not hide ~/Library");
                journal.entries.erase(std::string(kLibraryKey));
                break;
            }
        }
    }
    return problems;
}

std::vector<std::string> Engine::runLocal(const Plan& plan) {
    std::lock_guard guard(lock());
    auto journal = loadJournal();
    // A blocked journal ends the run before any change, since nothing could be recorded for
    // undoing it.
    if (m_blocked) return {*m_blocked};
    std::vector<std::string> problems;
    // Reverts run before applies. If both touch the same key, the old value is back and its entry
    // erased by the time the apply records what it replaces.
    for (const auto& tweak : plan.revert) append(problems, prefixed(revert(tweak, journal), tweak.title));
    for (const auto& tweak : plan.apply) append(problems, prefixed(apply(tweak, journal), tweak.title));
    // Reverting only erases entries in memory, so this save is what makes the erasures last.
    if (!save(journal)) problems.push_back(saveProblem());
    std::vector<std::string> names;
    for (const auto* list : {&plan.apply, &plan.revert}) {
        for (const auto& tweak : *list) {
            // Tweaks without a local change altered nothing here, so their processes need no
            // restart.
            if (tweak.hasLocalChange()) names.insert(names.end(), tweak.restart.begin(), tweak.restart.end());
        }
    }
    Shell::restart(m_platform, names);
    return problems;
}

std::vector<std::string> Engine::revertAll() {
    std::lock_guard guard(lock());
    auto journal = loadJournal();
    if (m_blocked) return {*m_blocked};
    std::set<std::string> ids;
    // The ids are copied out first because revert erases entries, which would break a loop running
    // over the journal itself. The set also makes a tweak with several entries revert once.
    for (const auto& [key, entry] : journal.entries) ids.insert(entry.tweak);
    std::vector<std::string> problems, names;
    for (const auto& id : ids) {
        // An id unknown to Tweaks is either a background item, handled by its prefix below, or
        // left in the journal untouched.
        if (const Tweak* tweak = Tweaks::tweak(id)) {
            append(problems, revert(*tweak, journal));
            names.insert(names.end(), tweak->restart.begin(), tweak->restart.end());
        } else if (id.starts_with("background:")) {
            append(problems, BackgroundItems(*this).revert(id, journal));
        }
    }
    if (!save(journal)) problems.push_back(saveProblem());
    Shell::restart(m_platform, names);
    return problems;
}

}  // namespace mactools
