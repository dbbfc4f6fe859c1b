// SPDX-License-Identifier: MIT
#include "mactools/FolderMacPlatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "WordBuilder.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "mactools/Catalog.h"
#include "mactools/Profile.h"
#include "mactools/Tweaks.h"
#include "mactools/XmlPlist.h"

namespace mactools {

namespace {

using nlohmann::json;
using Dictionary = PlistObject::Dictionary;

// Plays a Mac out of a folder: preferences are property list files below the root, and launchd,
// snapshots, simulators, model assets and prompts live in one state.json there. A method that
// changes state reads a fresh copy, edits it and writes the whole document back with setState. A
// copy read before another method's setState must therefore not be written afterwards, or it
// undoes that change. Command lines given to admin are split into words and sent to launchctlAs or
// tool, which answer from the state; other lines run in a real shell. Installing a profile fills
// the managed preference files that readApp consults first.
constexpr size_t kMaximumFileBytes = 64u << 20;

// A file of the sample Mac; links are followed as the system's own readers
// follow them.
std::optional<std::string> readFile(const std::string& path) {
    // The limit passed here is 64 << 20 = 67,108,864 bytes. A result that is not ok becomes
    // nullopt, so callers see only that there are no bytes, not why.
    auto file =
        diskcore::files::readStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path,
                                        kMaximumFileBytes, diskcore::files::FinalLink::follow);
    if (!file.ok())
        return std::nullopt;
    return std::move(file.bytes);
}

// Returns the first entry with this key as a pointer into dict, so the dictionary must outlive the
// use of the result; readApp and readUser keep theirs in a local for that reason.
const PlistObject* lookup(const Dictionary& dict, const std::string& key) {
    for (const auto& [k, v] : dict) {
        if (k == key) return &v;
    }
    return nullptr;
}

// "gui/501/label" → ("gui/501", "label"); "system/label" → ("system", "label").
std::pair<std::string, std::string> splitTarget(const std::string& target) {
    auto slash = target.rfind('/');
    // Without a slash the whole target is the domain and the label is empty.
    if (slash == std::string::npos) return {target, ""};
    return {target.substr(0, slash), target.substr(slash + 1)};
}

// The words of one administrator line (single-quoted words as Shell::quoted
// writes them, bare words split at blanks).
std::vector<std::string> shellWords(const std::string& line) {
    // Pieces that touch join into one word, and only a space outside quotes separates words. For
    // 'it'\''s' the loop adds it, then the escaped quote, then s, giving the single word it's. An
    // empty pair of quotes still yields an empty word, because add marks the word as begun even
    // for empty text.
    WordBuilder builder;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\'') {
            size_t end = line.find('\'', i + 1);
            // An unclosed quote takes the rest of the line; setting i to the end then stops the
            // loop.
            if (end == std::string::npos) end = line.size();
            builder.add(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\' && i + 1 < line.size()) {
            builder.add(line[++i]);
        } else if (c == ' ') {
            builder.end();
        } else {
            builder.add(c);
        }
    }
    builder.end();
    return builder.words;
}

// Returns a reference into the caller's copy, with both lists created if absent so that callers
// can search them directly. Nothing reaches the disk until the caller passes that copy to
// setState.
json& domainState(json& state, const std::string& domain) {
    auto& d = state["launchd"][domain];
    if (!d.contains("disabled")) d["disabled"] = json::array();
    if (!d.contains("loaded")) d["loaded"] = json::array();
    return d;
}

bool contains(const json& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

void erase(json& list, const std::string& value) {
    // Removes duplicates too. The iterator advances only when nothing was erased, since erase
    // already returns the following element. A null list has no elements, so the loop does
    // nothing.
    for (auto it = list.begin(); it != list.end();) {
        it = (*it == value) ? list.erase(it) : it + 1;
    }
}

}  // namespace

// Trailing slashes go so that joined paths and the prefix test in resolve see exactly one:
// "/tmp/mac//" becomes "/tmp/mac". A lone "/" is kept.
FolderMacPlatform::FolderMacPlatform(std::string root) : m_root(std::move(root)) {
    while (m_root.size() > 1 && m_root.back() == '/') m_root.pop_back();
}

FolderMacPlatform::~FolderMacPlatform() = default;

// Reads the file anew on each call. A missing, malformed or non-object document gives an empty
// object, because value() in the callers throws on anything that is not an object.
json FolderMacPlatform::state() {
    auto text = readFile(m_root + "/state.json");
    if (!text) return json::object();
    try {
        auto value = json::parse(*text);
        return value.is_object() ? value : json::object();
    } catch (const std::exception&) {
        return json::object();
    }
}

void FolderMacPlatform::writeFile(const std::string& path, const std::string& bytes,
                                  const std::string& what) {
    // The hook runs before anything is touched, even before the folder is created, and gets a
    // short label for the write instead of its path.
    if (beforeWrite) beforeWrite(what);
    auto slash = path.rfind('/');
    diskcore::files::createDirectories(path.substr(0, slash), 0755);
    diskcore::files::writeAtomically(path, bytes, diskcore::files::Publish::Replace, 0644);
}

// Replaces the whole document, not just the changed keys.
void FolderMacPlatform::setState(const json& state) {
    writeFile(m_root + "/state.json", state.dump(2) + "\n", "state");
}

Facilities FolderMacPlatform::facilities() { return Facilities{true, true, true, true}; }

Places FolderMacPlatform::places() {
    Places p;
    p.home = m_root + "/Users/owner";
    p.journalFolder = p.home + "/Library/Application Support/Zizarer/MacTools";
    p.downloads = p.home + "/Downloads";
    return p;
}

uint32_t FolderMacPlatform::uid() { return state().value("uid", 501u); }

// One number is enough: "14.5" gives 14 and 5, while "15" gives 15 and 0. Absent or non-numeric
// text matches nothing and returns nullopt.
std::optional<OsVersion> FolderMacPlatform::systemVersion() {
    auto text = state().value("version", std::string());
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) < 1) return std::nullopt;
    return OsVersion{major, minor};
}

std::string FolderMacPlatform::resolve(std::string_view path) {
    // A path already below the root is returned unchanged, so resolving twice does no harm. The
    // added slash keeps a root of "/tmp/mac" from matching "/tmp/machine/file".
    if (path.starts_with(m_root + "/")) return std::string(path);
    return m_root + std::string(path);
}

std::string FolderMacPlatform::preferencesFile(const std::string& application, bool currentHost,
                                               bool forced) {
    // Managed preferences have no per-host variant here, so currentHost is ignored when forced is
    // set.
    if (forced) return m_root + "/Library/Managed Preferences/" + application + ".plist";
    return places().home + "/Library/Preferences/" + (currentHost ? "ByHost/" : "") + application + ".plist";
}

// A file that is missing, does not parse or holds something other than a dictionary reads as
// empty, so callers need no error path.
Dictionary FolderMacPlatform::readDictionary(const std::string& file) {
    auto bytes = readFile(file);
    if (!bytes) return {};
    auto plist = diskcore::PropertyList::parse(*bytes);
    if (!plist || !plist->dictionary()) return {};
    return *plist->dictionary();
}

std::optional<PlistObject> FolderMacPlatform::readApp(const std::string& application, const std::string& key) {
    // The managed file is searched first, so a forced value hides the user's own. The ByHost file
    // is not consulted.
    for (bool forced : {true, false}) {
        auto dict = readDictionary(preferencesFile(application, false, forced));
        if (const auto* value = lookup(dict, key)) return *value;
    }
    return std::nullopt;
}

std::optional<PlistObject> FolderMacPlatform::readUser(const std::string& application, const std::string& key,
                                                       bool currentHost) {
    auto dict = readDictionary(preferencesFile(application, currentHost, false));
    if (const auto* value = lookup(dict, key)) return *value;
    return std::nullopt;
}

bool FolderMacPlatform::isForced(const std::string& application, const std::string& key) {
    return lookup(readDictionary(preferencesFile(application, false, true)), key) != nullptr;
}

// Without a value the key is deleted. With one, the old entries are removed and the new one is
// appended, so the key occurs once and moves to the end. The file is rewritten even when the
// deleted key was not there.
bool FolderMacPlatform::writeUser(const std::string& application, const std::string& key, bool currentHost,
                                  const std::optional<PlistObject>& value) {
    auto file = preferencesFile(application, currentHost, false);
    auto dict = readDictionary(file);
    dict.erase(std::remove_if(dict.begin(), dict.end(), [&](const auto& e) { return e.first == key; }),
               dict.end());
    if (value) dict.emplace_back(key, *value);
    try {
        writeFile(file, XmlPlist::encode(PlistObject(PlistObject::Storage(std::move(dict)))),
                  "pref " + application + " " + key);
    } catch (const diskcore::EngineError&) {
        return false;
    }
    return true;
}

// Runs without root rights; admin calls launchctlAs with root set.
ShellResult FolderMacPlatform::launchctl(const std::vector<std::string>& arguments) {
    return launchctlAs(arguments, false);
}

// Works on a local copy of the state, and only successful changes reach setState. The refusals and
// the print verbs return earlier and leave state.json as it was.
ShellResult FolderMacPlatform::launchctlAs(const std::vector<std::string>& arguments, bool root) {
    if (arguments.empty()) return {64, "Usage: launchctl <subcommand> ...\n", false};
    const auto& verb = arguments[0];
    auto s = state();
    if (verb == "print-disabled" && arguments.size() == 2) {
        auto& d = domainState(s, arguments[1]);
        std::string out = "disabled services = {\n";
        for (const auto& label : d["disabled"]) out += "\t\"" + label.get<std::string>() + "\" => disabled\n";
        return {0, out + "}\n", false};
    }
    if ((verb == "disable" || verb == "enable" || verb == "print" || verb == "bootout") &&
        arguments.size() == 2) {
        auto [domain, label] = splitTarget(arguments[1]);
        auto& d = domainState(s, domain);
        // Only changes in the system domain need root; print works there for anyone.
        if (domain == "system" && !root && verb != "print") {
            return {1, "Not privileged to " + verb + " service.\n", false};
        }
        if (verb == "print") {
            if (contains(d["loaded"], label)) return {0, arguments[1] + " = {\n\tstate = running\n}\n", false};
            return {113, "Could not find service \"" + label + "\" in domain for user gui: " + domain + "\n",
                    false};
        }
        // Loaded and disabled are separate lists. Disabling a loaded label leaves it loaded until
        // bootout, but stops a later bootstrap; enabling does not load it.
        if (verb == "bootout") {
            if (!contains(d["loaded"], label)) return {3, "Boot-out failed: 3: No such process\n", false};
            erase(d["loaded"], label);
        } else if (verb == "disable") {
            // Disabling twice succeeds and keeps one entry.
            if (!contains(d["disabled"], label)) d["disabled"].push_back(label);
        } else {
            erase(d["disabled"], label);
        }
        setState(s);
        return {0, "", false};
    }
    if (verb == "bootstrap" && arguments.size() == 3) {
        const auto& domain = arguments[1];
        if (domain == "system" && !root) return {1, "Not privileged to bootstrap.\n", false};
        // The plist path is taken inside the root. An unreadable file, one that does not parse and
        // one without a Label string all end in the same status 5 as a disabled label.
        auto bytes = readFile(resolve(arguments[2]));
        auto plist = bytes ? diskcore::PropertyList::parse(*bytes) : std::nullopt;
        const auto* label = plist ? plist->find("Label") : nullptr;
        if (!label || !label->string()) return {5, "Bootstrap failed: 5: Input/output error\n", false};
        auto& d = domainState(s, domain);
        if (contains(d["disabled"], *label->string())) {
            return {5, "Bootstrap failed: 5: Input/output error\n", false};
        }
        if (!contains(d["loaded"], *label->string())) d["loaded"].push_back(*label->string());
        setState(s);
        return {0, "", false};
    }
    return {64, "Unrecognized subcommand: " + verb + "\n", false};
}

std::optional<bool> FolderMacPlatform::libraryHidden() {
    auto s = state();
    if (!s.contains("libraryHidden") || !s["libraryHidden"].is_boolean()) return std::nullopt;
    return s["libraryHidden"].get<bool>();
}

bool FolderMacPlatform::setLibraryHidden(bool hidden) {
    auto s = state();
    // The locked flag makes the change fail before anything is written.
    if (s.value("libraryLocked", false)) return false;
    s["libraryHidden"] = hidden;
    setState(s);
    return true;
}

void FolderMacPlatform::restartProcess(const std::string& name) {
    auto s = state();
    // A missing list starts as null, which push_back turns into an array.
    s["restarts"].push_back(name);
    setState(s);
}

ShellResult FolderMacPlatform::admin(const std::vector<std::string>& commands, const std::string& prompt) {
    if (commands.empty()) return {};
    auto s = state();
    // The prompt is recorded before the cancel check, so a dismissed request is counted too. It
    // must also be saved before the loop: launchctlAs and tool read and write the state
    // themselves, and saving this copy later would drop their changes.
    s["adminPrompts"].push_back(prompt);
    setState(s);
    if (s.value("adminCancel", false)) return {126, "Request dismissed\n", true};
    ShellResult result;
    for (const auto& line : commands) {
        auto words = shellWords(line);
        // A line of blanks has no words, and words[0] below needs at least one.
        if (words.empty()) continue;
        ShellResult one;
        std::vector<std::string> rest(words.begin() + 1, words.end());
        if (words[0] == "/bin/launchctl") {
            one = launchctlAs(rest, true);
        } else if (words[0] == "/usr/bin/tmutil" || words[0] == "/usr/bin/xcrun") {
            one = tool(words[0], rest);
        } else {
            // The shell gets the original line, not the split words, so it applies the quoting
            // itself.
            one = Shell::run("/bin/sh", {"-c", line});
        }
        result.output += one.output;
        // A failure does not stop the remaining commands. Statuses 0, 3, 0 give 1 overall, with
        // the output of all three joined in order.
        if (one.status != 0) result.status = 1;
    }
    return result;
}

// Answers a fixed set of path and argument shapes from the state; anything else falls through to
// status -1.
ShellResult FolderMacPlatform::tool(const std::string& path, const std::vector<std::string>& arguments) {
    auto s = state();
    if (path == "/usr/bin/tmutil" && arguments.size() == 2 && arguments[0] == "listlocalsnapshotdates") {
        std::string out = "Snapshot dates for all disks:\n";
        // If the list is absent, the lookup adds a null to the local copy and the loop prints no
        // dates.
        for (const auto& date : s["snapshots"]) out += date.get<std::string>() + "\n";
        return {0, out, false};
    }
    if (path == "/usr/bin/tmutil" && arguments.size() == 2 && arguments[0] == "deletelocalsnapshots") {
        // Reports success even when the date is not in the list.
        erase(s["snapshots"], arguments[1]);
        setState(s);
        return {0, "Deleted local snapshot '" + arguments[1] + "'\n", false};
    }
    if (path == "/usr/bin/xcode-select" && arguments == std::vector<std::string>{"-p"}) {
        if (!s.contains("developerDir")) return {2, "xcode-select: error: unable to get active developer directory\n", false};
        return {0, s["developerDir"].get<std::string>() + "\n", false};
    }
    if (path == "/usr/bin/xcrun" && arguments.size() == 5 && arguments[1] == "list") {
        json devices = json::object();
        devices["devices"] = s.value("unavailableSimulators", json::object());
        return {0, devices.dump(), false};
    }
    if (path == "/usr/bin/xcrun" && arguments.size() == 3 && arguments[1] == "delete") {
        auto& all = s["unavailableSimulators"];
        for (auto& [runtime, list] : all.items()) {
            for (auto it = list.begin(); it != list.end();) {
                auto dataPath = it->value("dataPath", std::string());
                // The slashes on both sides make the identifier match a whole path component: "AB"
                // matches "/x/AB/data" but not "/x/ABC/data". Cutting at the last slash then
                // removes "/x/AB", the folder that holds the data path.
                if (dataPath.find("/" + arguments[2] + "/") != std::string::npos) {
                    Shell::run("/bin/rm", {"-rf", dataPath.substr(0, dataPath.rfind('/'))});
                    it = list.erase(it);
                } else {
                    ++it;
                }
            }
        }
        setState(s);
        return {0, "", false};
    }
    return {-1, "The file \"" + path + "\" does not exist on this computer.", false};
}

std::optional<std::map<std::string, int64_t>> FolderMacPlatform::assetInventory() {
    auto s = state();
    // No inventory gives nullopt, which differs from an inventory that is present but empty.
    if (!s.contains("assets") || !s["assets"].contains("inventory")) return std::nullopt;
    return s["assets"]["inventory"].get<std::map<std::string, int64_t>>();
}

// Returns -1 both when the set is not listed and when there is no download table at all.
int64_t FolderMacPlatform::downloadedBytes(const std::string& setName) {
    auto s = state();
    const auto& downloaded = s["assets"]["downloaded"];
    return downloaded.is_object() ? downloaded.value(setName, int64_t(-1)) : -1;
}

// A type given in the state wins over the catalogue's; a set known to neither gives nullopt.
std::optional<std::string> FolderMacPlatform::assetType(const std::string& setName) {
    auto s = state();
    auto& types = s["assets"]["types"];
    if (types.is_object() && types.contains(setName)) return types[setName].get<std::string>();
    if (const auto* set = Catalog::modelSet(setName)) return set->assetType;
    return std::nullopt;
}

// Returns nullopt on success and the error text on failure. An answer listed under resets is
// returned before any change, so a failed reset leaves the state and the folder alone.
std::optional<std::string> FolderMacPlatform::resetAssetSet(const std::string& setName, double timeoutSeconds) {
    auto s = state();
    auto& resets = s["assets"]["resets"];
    if (resets.is_object() && resets.contains(setName)) {
        auto answer = resets[setName].get<std::string>();
        // Nothing waits here; the message is immediate. The cast drops the fraction, so 2.9 reads
        // as 2 seconds.
        if (answer == "hang") return "no answer in " + std::to_string(int64_t(timeoutSeconds)) + " seconds";
        return answer;
    }
    const auto* set = Catalog::modelSet(setName);
    // The inventory is keyed by asset type and the download table by set name. A set the catalogue
    // does not know loses only its download entry.
    if (set && s["assets"].contains("inventory")) s["assets"]["inventory"].erase(set->assetType);
    if (s["assets"]["downloaded"].is_object()) s["assets"]["downloaded"].erase(setName);
    setState(s);
    if (set) {
        std::string folder = set->assetType;
        // The folder name is the asset type with underscores for dots, as com.example.model
        // becomes com_example_model.
        std::replace(folder.begin(), folder.end(), '.', '_');
        Shell::run("/bin/rm", {"-rf", resolve("/System/Library/AssetsV2/" + folder)});
    }
    return std::nullopt;
}

bool FolderMacPlatform::applicationInstalled(const std::string& bundleIdentifier) {
    auto s = state();
    return s.contains("installedBundles") && contains(s["installedBundles"], bundleIdentifier);
}

void FolderMacPlatform::openProfileSettings() {
    auto s = state();
    // A missing counter counts as 0, so the first call stores 1.
    s["profileSettingsOpened"] = s.value("profileSettingsOpened", 0) + 1;
    setState(s);
}

void FolderMacPlatform::installProfile(const std::string& xml) {
    auto plist = diskcore::PropertyList::parse(xml);
    if (!plist || !plist->dictionary()) throw Failure("the profile is not a property list");
    const auto* content = plist->find("PayloadContent");
    if (!content || !content->array()) throw Failure("the profile has no payloads");
    // Comes after the checks that throw, so a malformed profile leaves the installed one in place.
    removeProfile();
    // Gathers the settings of all payloads by domain, so several payloads for one domain end up in
    // a single file.
    std::map<std::string, Dictionary> forced;
    for (const auto& payload : *content->array()) {
        const auto* type = payload.find("PayloadType");
        if (!type || !type->string()) continue;
        if (*type->string() == "com.apple.applicationaccess") {
            for (const auto& [key, value] : *payload.dictionary()) {
                // Keys such as PayloadType describe the payload itself and are not settings.
                if (!key.starts_with("Payload")) forced[std::string(kRestrictionsDomain)].emplace_back(key, value);
            }
        } else if (*type->string() == "com.apple.ManagedClient.preferences") {
            const auto* domains = payload.find("PayloadContent");
            if (!domains || !domains->dictionary()) continue;
            for (const auto& [domain, body] : *domains->dictionary()) {
                const auto* list = body.find("Forced");
                if (!list || !list->array()) continue;
                for (const auto& item : *list->array()) {
                    const auto* settings = item.find("mcx_preference_settings");
                    if (!settings || !settings->dictionary()) continue;
                    for (const auto& entry : *settings->dictionary()) forced[domain].push_back(entry);
                }
            }
        }
    }
    // The state is written before the preference files: whoever sees the
    // profile installed (a file appearing) then reads a state that already
    // holds this one's domains, and a change it makes is not overwritten by
    // a state read before it.
    auto s = state();
    s["profileDomains"] = json::array();
    // removeProfile uses these names to find the files it must delete.
    for (const auto& entry : forced) s["profileDomains"].push_back(entry.first);
    setState(s);
    for (auto& [domain, values] : forced) {
        writeFile(preferencesFile(domain, false, true),
                  XmlPlist::encode(PlistObject(PlistObject::Storage(std::move(values)))), "profile");
    }
}

void FolderMacPlatform::removeProfile() {
    auto s = state();
    // Without an installed profile this does nothing, so installProfile can call it
    // unconditionally.
    if (!s.contains("profileDomains")) return;
    for (const auto& domain : s["profileDomains"]) {
        if (beforeWrite) beforeWrite("profile");
        ::unlink(preferencesFile(domain.get<std::string>(), false, true).c_str());
    }
    // The list goes last, so it still names the files while they are being deleted.
    s.erase("profileDomains");
    setState(s);
}

diskcore::FileLayer& FolderMacPlatform::fileLayer() {
    return m_layer ? *m_layer : diskcore::FileLayer::system();
}

diskcore::TrashMover& FolderMacPlatform::trash() {
    // Built on first use and kept, so later calls return the same mover.
    if (!m_trash) {
        diskcore::FreedesktopTrashOptions options;
        options.homeTrash = places().home + "/.Trash";
        // This is the user id of the running process, not the one uid() reports from the state.
        options.uid = ::getuid();
        // Each path is given the root as its top directory. The lambda holds its own copy of the
        // string and does not depend on this object.
        options.topDirectory = [root = m_root](const std::string&) { return root; };
        options.now = [] { return diskcore::Date::now(); };
        m_trash = std::make_unique<diskcore::FreedesktopTrash>(std::move(options));
    }
    return *m_trash;
}

}  // namespace mactools
