// SPDX-License-Identifier: MIT
#include "diskcore/insight/FolderArchetypes.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <vector>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/SensitivePaths.h"
#include "support/PathText.h"

namespace diskcore {
namespace {

// Names the likely role of a scanned folder and gives the evidence for it, advice on cleaning it
// up and a note on how complete the scan was. assess() prepares a Subject with the path, its
// components, their lower-case form and the part below the home folder, then tries earlyRule(),
// storageRule() and lateRule(); the first match wins. The rules judge by paths, names, scanned
// children and the category passed in, and open no file. virtualMachinePlace() leaves a flag in
// the Subject that storageRule() reads, so earlyRule() has to run first.
struct ArchetypeText {
    // The text form that rawValue() gives out and folderArchetype() looks up; it has to differ
    // from row to row, as the lookup stops at the first match.
    std::string_view raw;
    std::string label;
    std::string guidance;
};

// Indexed by the numeric value of FolderArchetype, so the rows must stand in the order of its
// enumerators; a row put in the wrong place would give other archetypes the wrong text. The table
// is built on the first call and lives until the program ends, so references into it stay valid.
const std::array<ArchetypeText, 14>& texts() {
    static const std::array<ArchetypeText, 14> table{{
        {"project", "Source project",
         "Keep source, local changes and configuration. Review dependencies and build outputs separately; inspect Git "
         "status and unpublished work before removing a whole project. A manifest does not prove the project is "
         "abandoned."},
        {"gitMetadata", "Git repository metadata",
         "This can hold repository history, branches, worktree links and unpublished commits. Inspect Git status, "
         "worktrees and remotes before cleanup; deleting Git metadata can lose history and break the checkout."},
        {"dependencies", "Installed dependencies",
         "Check the parent project's manifest, lockfile and local changes. Dependencies are often reinstallable, but "
         "required versions or offline packages may be unavailable. Stop tools using them before cleanup."},
        {"buildOutputs", "Build output",
         "Check the owning project and build inputs, then prefer its clean command. The folder may contain exports or "
         "hand-edited files; its name does not prove every item can be rebuilt."},
        {"cache", "Cache storage",
         "Prefer the owning tool's cache cleanup after stopping it. Some cached data is needed offline or cannot be "
         "downloaded again. A cache location does not establish that the data is unused."},
        {"models", "Model storage",
         "Review model versions through the owning tool. Downloads may be replaceable, while fine-tunes and local "
         "checkpoints may be original work. Removing models can disable offline inference or require large "
         "downloads."},
        {"virtualMachines", "Virtual machine / container storage",
         "Review images, machines and volumes in the owning app. Virtual disks can contain databases and original "
         "work. Deleting files inside the backing store can damage it; deleting guest data may require the app's "
         "compaction process before host disk space falls."},
        {"application", "Application bundle",
         "Use the app's uninstaller or review the complete app footprint. Removing a bundle does not account for "
         "support data elsewhere, and editing its contents can break the app."},
        {"appData", "Persistent app data",
         "This location can hold databases, documents, settings and shared app state. Identify the owning app and "
         "use its storage controls; do not treat the whole folder as a cache."},
        {"personalFiles", "Personal files",
         "Review original files and backups individually. Age and size do not establish that a document, photo, "
         "download or archive is unused. Check cloud sync and whether another copy exists before cleanup."},
        {"systemStorage", "System-managed storage",
         "Use system settings or the owning system tool's storage controls. Protected folders and APFS volumes may "
         "not expand into ordinary files; missing access is not evidence of unused space."},
        {"agentHistory", "AI conversation history",
         "Archive conversations before cleanup. Reinstalling the agent cannot regenerate prompts and replies, and a "
         "conversation export may not restore a resumable session."},
        {"appSigningCopies", "Chrome signing copies",
         "Chrome creates temporary app copies at startup so its code-signature checks keep working while updates are "
         "staged. APFS copies share blocks with Chrome and other copies; their logical sizes do not add up to "
         "physical storage. These are app binaries, separate from your browser profile and browsing history. Quit "
         "every Chrome window and background process first. Review whole signing copies older than 24 hours; keep "
         "recent or unverified copies. Each copy is checked again before it moves to Trash. Shared blocks may remain "
         "in Chrome, other copies or snapshots, so recovered space can be small."},
        {"unknown", "Folder type unconfirmed",
         "The scanned metadata does not establish this folder's role. Inspect its owner and contents before deciding "
         "what can be regenerated or removed."},
    }};
    return table;
}

// Written in lower case because names are lower-cased before they are compared with these; an
// entry with a capital letter would not match anything.
constexpr std::array<std::string_view, 13> kProjectMarkers{
    "package.json", "package.swift", "cargo.toml",   "go.mod",       "pyproject.toml",
    "composer.json", "gemfile",      "podfile",      "pubspec.yaml", "build.gradle",
    "build.gradle.kts", "pom.xml",   "cmakelists.txt"};

// Must grow with the list above: isMarkerName() refuses longer ASCII names before it compares
// them, so a longer marker would go unnoticed.
constexpr size_t kLongestMarker = 16;  // "build.gradle.kts"

using Components = std::vector<std::string>;

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name lower-cased as every rule compares names; ASCII names (nearly
// all of them) without a trip through ICU.
std::string lowered(std::string_view name) {
    if (utf8::isAscii(name)) {
        std::string out(name);
        std::transform(out.begin(), out.end(), out.begin(), asciiLower);
        return out;
    }
    return sensitive::lowercasedName(name);
}

// Folds the first argument alone, so the second must already be in lower case: "Go.mod" matches
// "go.mod", but not the other way round.
bool equalsIgnoringAsciiCase(std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        if (asciiLower(name[i]) != lower[i]) {
            return false;
        }
    }
    return true;
}

// A folder may hold a million children: names are told apart by length
// first and ASCII names compared in place; only other names go through the
// Unicode lower-casing.
bool isMarkerName(std::string_view name, bool gitOnly) {
    // Four bytes is the length of ".git", the shortest name looked for. The upper bound of 48
    // bytes leaves room for characters that take three bytes and lower-case to a single one, as
    // the Kelvin sign does to "k".
    if (name.size() < 4 || name.size() > 3 * kLongestMarker) {
        return false;
    }
    if (name.size() <= kLongestMarker && utf8::isAscii(name)) {
        // Accepted whatever gitOnly says, because ".git" may be a folder or, in a linked worktree,
        // a file.
        if (equalsIgnoringAsciiCase(name, ".git")) {
            return true;
        }
        return !gitOnly && std::any_of(kProjectMarkers.begin(), kProjectMarkers.end(), [&](std::string_view marker) {
                   return equalsIgnoringAsciiCase(name, marker);
               });
    }
    // An ASCII name that gets here has more than 16 characters, so it cannot equal a marker and
    // needs no Unicode lower-casing.
    if (utf8::isAscii(name)) {
        return false;
    }
    const std::string lower = sensitive::lowercasedName(name);
    return lower == ".git" ||
           (!gitOnly && std::find(kProjectMarkers.begin(), kProjectMarkers.end(), lower) != kProjectMarkers.end());
}

// A node id is used as an index into scan.nodes, so ids are checked here before they are used for
// a lookup.
bool validID(const ScanResult& scan, int64_t id) { return id >= 0 && id < static_cast<int64_t>(scan.nodes.size()); }

// The immediate children that mark a project: ".git" of any kind, or a
// file named like a manifest; links are never markers. Stored names, sorted.
std::vector<std::string> projectMarkers(const DiskNode& node, const ScanResult& scan) {
    std::vector<std::string> out;
    for (int64_t childID : scan.children(node)) {
        // A child id outside the node list is passed over, so one bad entry does not spoil the
        // whole assessment.
        if (!validID(scan, childID)) {
            continue;
        }
        const DiskNode& child = scan.nodes[static_cast<size_t>(childID)];
        if (child.isSymlink) {
            continue;
        }
        const std::string_view name = child.name;
        // For a directory gitOnly is true: a folder called "package.json" is no marker, while a
        // ".git" folder is.
        if (isMarkerName(name, child.isDirectory)) {
            out.emplace_back(name);
        }
    }
    // Sorted so that the evidence text does not depend on the order in which the children were
    // scanned.
    std::sort(out.begin(), out.end());
    return out;
}

// Compares whole components from the start: {"library", "caches"} matches library/caches/x but not
// library/caches2. Case counts, so callers pass lower-case words when they test the lower-cased
// home components.
bool startsWith(const Components& parts, std::initializer_list<std::string_view> run) {
    if (parts.size() < run.size()) {
        return false;
    }
    size_t i = 0;
    for (std::string_view part : run) {
        if (parts[i++] != part) {
            return false;
        }
    }
    return true;
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), text) != choices.end();
}

// The components below the user's home folder: below the current user's
// home wherever it lies, else below /Users/<name>, /home/<name> or /root.
Components homeComponents(std::string_view path, const Components& parts, const FolderPlaces& places) {
    // A home of "/" is left out, since every path would then count as lying in the home folder.
    if (!places.home.empty() && places.home != "/" && paths::isSameOrDescendant(path, places.home)) {
        // For a home of /home/user this is 2, so /home/user/a/b leaves a and b. The home folder
        // itself leaves nothing.
        const size_t skip = splitComponents(places.home).size();
        return Components(parts.begin() + static_cast<std::ptrdiff_t>(skip), parts.end());
    }
    // Three components are needed for anything to lie below the user's folder: /Users/name/Music
    // leaves Music, while /Users/name has no components to return.
    if (parts.size() >= 3 && (parts[0] == "Users" || parts[0] == "home")) {
        return Components(parts.begin() + 2, parts.end());
    }
    if (parts.size() >= 2 && parts[0] == "root") {
        return Components(parts.begin() + 1, parts.end());
    }
    return {};
}

bool isModelFolder(std::string_view name) {
    return oneOf(name, {"huggingface", "torch", "whisper", "transformers", "diffusers", "sentence-transformers"});
}

struct Rule {
    FolderArchetype archetype;
    std::string evidence;
};

// Everything the rules read, prepared once.
struct Subject {
    // The references borrow from the arguments of assess(), so a Subject must not outlive that
    // call; the path and the component lists are its own.
    const ScanResult& scan;
    const DiskNode& node;
    std::optional<DeveloperCategory> category;
    const FolderPlaces& places;
    std::string path;
    Components parts;
    Components lowerParts;
    Components home;  // lower-cased
    std::string name;
    // Set by virtualMachinePlace() and read by storageRule().
    bool libraryLocation = false;
};

// False when the caller gave no category, so the rules then rest on paths and names alone.
bool isCategory(const Subject& s, std::initializer_list<DeveloperCategory> categories) {
    return s.category && std::find(categories.begin(), categories.end(), *s.category) != categories.end();
}

bool virtualMachinePlace(Subject& s) {
    const Components& h = s.home;
    // Worked out before the tests below can return, and kept for storageRule(). It is broader than
    // macLibrary, as it also takes in the Linux places for settings and app data.
    s.libraryLocation = startsWith(h, {"library", "group containers"}) || startsWith(h, {"library", "containers"}) ||
                        startsWith(h, {"library", "application support"}) || startsWith(h, {".config"}) ||
                        startsWith(h, {".local", "share"}) || startsWith(h, {".local", "state"}) ||
                        startsWith(h, {".var", "app"});
    const bool macLibrary = startsWith(h, {"library", "group containers"}) || startsWith(h, {"library", "containers"}) ||
                            startsWith(h, {"library", "application support"});
    // The size test guards h[2]. Library/Containers/com.docker.docker/Data in the home folder
    // matches at its third component, while Library/Containers itself does not and is left to
    // later rules.
    if (macLibrary && h.size() >= 3 &&
        oneOf(h[2], {"huaq24hbr6.dev.orbstack", "orbstack", "com.docker.docker", "group.com.docker",
                     "com.podman.desktop", "com.utmapp.utm", "com.parallels.desktop", "com.vmware.fusion"})) {
        return true;
    }
    if (!h.empty() && (h[0] == ".orbstack" || h[0] == "virtualbox vms")) {
        return true;
    }
    if (h.size() >= 3 && startsWith(h, {".local", "share"}) && oneOf(h[2], {"containers", "libvirt", "gnome-boxes"})) {
        return true;
    }
    // Tested on the components in their stored case and from the root of the path, so
    // /var/lib/docker/volumes matches and a folder var/lib/docker below the home does not.
    if (s.parts.size() >= 3 && s.parts[0] == "var" && s.parts[1] == "lib" &&
        oneOf(s.parts[2], {"docker", "containers", "libvirt"})) {
        return true;
    }
    // Looks at each component, not just the last, so a folder deep inside a bundle such as
    // Work.UTM is recognised too.
    return std::any_of(s.lowerParts.begin(), s.lowerParts.end(), [](const std::string& part) {
        return endsWith(part, ".utm") || endsWith(part, ".pvm") || endsWith(part, ".vmwarevm");
    });
}

// Inside an installed Flatpak application or a Snap.
bool linuxApplicationPlace(const Subject& s) {
    const Components& p = s.parts;
    // The sizes ask for one component past the shared parent: /var/lib/flatpak/app/name counts as
    // an application, /var/lib/flatpak/app does not; in the same way /snap/name counts and /snap
    // does not.
    return (p.size() >= 5 && startsWith(p, {"var", "lib", "flatpak", "app"})) ||
           (s.home.size() >= 5 && startsWith(s.home, {".local", "share", "flatpak", "app"})) ||
           (p.size() >= 2 && p[0] == "snap");
}

bool systemPlace(const Subject& s) {
    const std::string_view path = s.path;
    for (std::string_view root : {"/System", "/private/var/vm", "/var/vm"}) {
        if (paths::isSameOrDescendant(path, root)) {
            return true;
        }
    }
    // The Linux test is limited to paths outside the current user's home, so a home that lies
    // below a system folder is not called system storage. The roots tested above hold even inside
    // the home.
    const bool inHome = !s.places.home.empty() && paths::isSameOrDescendant(path, s.places.home);
    return !inHome && protectedplaces::isLinuxSystemPath(path, s.places.owner);
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
        out += out.empty() ? "" : ", ";
        out += name;
    }
    return out;
}

// The places that outrank everything else, tested in this order. A bundle is tested before the
// system paths, so an .app folder below /System is reported as an application.
std::optional<Rule> earlyRule(Subject& s) {
    if (ChromeSigningClones::location(s.path)) {
        return Rule{FolderArchetype::appSigningCopies, "Matched Chrome's temporary signing-copy location."};
    }
    // The evidence is built from the matched profile, so its tool and consequence texts reach the
    // user as they are written there.
    if (const ToolStorageProfile* profile = ToolStorage::containingData(s.path)) {
        return Rule{FolderArchetype::appData, "Recognized " + profile->tool + ". " + profile->consequence};
    }
    // This call also fills in libraryLocation. The two returns above skip it, which does no harm
    // because storageRule() does not run after a match.
    if (virtualMachinePlace(s)) {
        return Rule{FolderArchetype::virtualMachines,
                    "Matched a known virtualization app location or virtual-machine bundle path."};
    }
    // Any component may carry the suffix, so Contents inside Some.app is an application as well.
    if (std::any_of(s.lowerParts.begin(), s.lowerParts.end(),
                    [](const std::string& part) { return endsWith(part, ".app"); })) {
        return Rule{FolderArchetype::application,
                    "The path is in a folder with an .app bundle suffix; bundle contents have not been validated."};
    }
    if (linuxApplicationPlace(s)) {
        return Rule{FolderArchetype::application,
                    "The path is in an installed Flatpak or Snap application folder; its contents have not been "
                    "validated."};
    }
    if (systemPlace(s)) {
        return Rule{FolderArchetype::systemStorage, "Matched a system-managed path."};
    }
    return std::nullopt;
}

// Goes from special to general, as the places overlap: conversations, models and package folders
// are tested before the plain cache rule, and the broad app-data places come last. Moving a
// general test up would hide the special ones behind it.
std::optional<Rule> storageRule(const Subject& s) {
    const Components& h = s.home;
    using C = DeveloperCategory;
    if (startsWith(h, {".codex", "sessions"}) || startsWith(h, {".codex", "archived_sessions"}) ||
        startsWith(h, {".claude", "projects"})) {
        return Rule{FolderArchetype::agentHistory, "Matched an agent's conversation-storage path."};
    }
    if (isCategory(s, {C::containerStorage})) {
        return Rule{FolderArchetype::virtualMachines,
                    "The developer scan recognized container storage in this subtree."};
    }
    // Must stay ahead of the cache rule: .cache/huggingface is a model store, while .cache/pip
    // matches nothing here and is taken as a cache further down.
    if (isCategory(s, {C::modelCaches}) || startsWith(h, {".ollama", "models"}) ||
        (h.size() >= 2 && h[0] == ".cache" && isModelFolder(h[1])) ||
        (h.size() >= 3 && startsWith(h, {"library", "caches"}) && isModelFolder(h[2]))) {
        return Rule{FolderArchetype::models, "Matched a known model-store location or the developer scan's model category."};
    }
    // Any ".git" component counts, so .git/objects is Git metadata as much as .git itself.
    if (isCategory(s, {C::gitRepositories}) ||
        std::find(s.lowerParts.begin(), s.lowerParts.end(), ".git") != s.lowerParts.end()) {
        return Rule{FolderArchetype::gitMetadata,
                    "Matched a .git path component or the developer scan's Git metadata category; repository state "
                    "has not been read."};
    }
    // The names are compared with the folder's own name, not its parents: node_modules matches by
    // name, but a package inside it needs the category.
    if (isCategory(s, {C::nodeModules, C::installedModules, C::pythonEnvironments}) ||
        oneOf(s.name, {"node_modules", "site-packages", ".venv", "venv", ".tox", ".nox"})) {
        return Rule{FolderArchetype::dependencies,
                    "Matched a dependency/environment directory name or developer category; reinstallability has not "
                    "been verified."};
    }
    if (startsWith(h, {"library", "caches"}) || (!h.empty() && h[0] == ".cache") ||
        isCategory(s, {C::packageCaches, C::aiCaches})) {
        return Rule{FolderArchetype::cache, "Matched a cache location or the developer scan's cache category."};
    }
    // Reached when nothing more exact matched, for example for .config/tool in the home folder.
    if (s.libraryLocation) {
        return Rule{FolderArchetype::appData, "Matched a user Library app-support, sandbox or shared-container location."};
    }
    return std::nullopt;
}

// Ends the chain, so it returns a rule for any folder, if need be the unknown one. This is the one
// step that looks at children, which spares folders already settled by path a walk through a long
// child list.
Rule lateRule(const Subject& s) {
    const Components& h = s.home;
    // Names such as "build" and "target" are ordinary words, so they count only beside a project
    // marker: app/build is build output when app holds package.json. The id check keeps a folder
    // without a usable parent out of the lookup.
    if (oneOf(s.name, {".build", ".next", ".nuxt", ".svelte-kit", ".angular", ".dart_tool", "dist", "build", "target"}) &&
        validID(s.scan, s.node.parentId)) {
        const auto parentMarkers = projectMarkers(s.scan.nodes[static_cast<size_t>(s.node.parentId)], s.scan);
        if (!parentMarkers.empty()) {
            // Shows the name as stored, while the match was made on its lower-case form.
            return {FolderArchetype::buildOutputs,
                    "Matched " + std::string(s.node.name) + " beside project markers: " + joined(parentMarkers) + "."};
        }
    }
    // Here the location is enough and no marker is asked for, unlike the names above.
    if (startsWith(h, {"library", "developer", "xcode", "deriveddata"})) {
        return {FolderArchetype::buildOutputs, "Matched Xcode's DerivedData location."};
    }
    // Tested after the build names, so a "dist" folder with its own package.json beside the
    // markers of its parent is build output and not a second project.
    if (const auto own = projectMarkers(s.node, s.scan); !own.empty()) {
        return {FolderArchetype::project,
                "Observed immediate project markers: " + joined(own) +
                    ". Recognition uses filename metadata; manifest contents have not been read. Git review evidence "
                    "is checked separately."};
    }
    // Comes after the project test: a folder in Documents with a manifest is a project, and one
    // without is personal files.
    if (!h.empty() && oneOf(h[0], {"desktop", "documents", "downloads", "pictures", "movies", "music", "videos"})) {
        return {FolderArchetype::personalFiles, "Matched a personal-files location; no more specific role was confirmed."};
    }
    return {FolderArchetype::unknown, "No supported folder markers or known storage location matched."};
}

std::string coverage(const DiskNode& node) {
    // Tested first because unreadable contents say more than the completeness flag, whatever that
    // flag holds.
    if (node.isContentsUnreadable == OptionalFlag::True) {
        return "Contents could not be read. The role is inferred from the path; neither contents nor a zero size have "
               "been verified.";
    }
    // Absent is kept apart from false: a scan that did not record completeness must not read as a
    // complete one.
    if (node.isScanIncomplete == OptionalFlag::Absent) {
        return "Folder-level scan completeness was not recorded.";
    }
    if (node.isScanIncomplete == OptionalFlag::True) {
        return "This scan is incomplete. Displayed bytes cover only scanned entries; hidden contents may change the "
               "assessment.";
    }
    return "Recognition does not measure whether the folder is currently in use.";
}

}  // namespace

// The value is used as an index without a check, so it must be one of the declared archetypes.
std::string_view rawValue(FolderArchetype archetype) { return texts()[static_cast<size_t>(archetype)].raw; }

std::optional<FolderArchetype> folderArchetype(std::string_view raw) {
    const auto& table = texts();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].raw == raw) {
            // Turns the row number back into the enumerator, which again relies on the table
            // following the order of the enum.
            return static_cast<FolderArchetype>(i);
        }
    }
    // Text that is not in the table, including a different case, gives no archetype, so callers
    // must handle the empty result.
    return std::nullopt;
}

const std::string& label(FolderArchetype archetype) { return texts()[static_cast<size_t>(archetype)].label; }

const std::string& guidance(FolderArchetype archetype) { return texts()[static_cast<size_t>(archetype)].guidance; }

std::string FolderAssessment::explanation() const {
    return label(archetype) + ". " + evidence + " " + guidance(archetype) + " " + coverage;
}

const FolderPlaces& FolderPlaces::current() {
    // Worked out once, on the first call, which C++ guarantees to be safe with several threads; a
    // later change of home folder or owner is not seen.
    static const FolderPlaces places = [] {
        FolderPlaces out;
        out.owner = protectedplaces::currentOwner();
        // Standardised like the path in assess(), since the two are compared as text.
        out.home = paths::standardized(paths::homeDirectory());
        return out;
    }();
    return places;
}

std::optional<FolderAssessment> FolderArchetypes::assess(const ScanResult& scan, int64_t folderID,
                                                         std::optional<DeveloperCategory> category,
                                                         const FolderPlaces& places) {
    // An id outside the scan gives no result, and so does a file or a link below; a folder gets an
    // assessment even if its role is unknown.
    if (!validID(scan, folderID)) {
        return std::nullopt;
    }
    const DiskNode& node = scan.nodes[static_cast<size_t>(folderID)];
    if (!node.isDirectory || node.isSymlink) {
        return std::nullopt;
    }
    // The values are given by position: the three empty braces stand for parts, lowerParts and
    // home, which are filled in below. Adding or moving a field of Subject means changing this
    // line too.
    Subject s{scan, node, category, places, paths::foldedDataVolume(paths::standardized(scan.path(folderID))),
              {}, {}, {}, lowered(node.name)};
    s.parts = splitComponents(s.path);
    for (const auto& part : s.parts) {
        s.lowerParts.push_back(lowered(part));
    }
    // The home part is cut from the components in their stored case, because homeComponents()
    // compares "Users" and the home path exactly, and is lower-cased afterwards for the rules.
    for (const auto& part : homeComponents(s.path, s.parts, places)) {
        s.home.push_back(lowered(part));
    }
    // Each later step runs only when the one before found nothing, so this order decides which
    // role wins when several would fit.
    std::optional<Rule> rule = earlyRule(s);
    if (!rule) {
        rule = storageRule(s);
    }
    if (!rule) {
        rule = lateRule(s);
    }
    // The coverage note comes from the node's scan flags alone and is added whichever rule
    // matched.
    return FolderAssessment{rule->archetype, std::move(rule->evidence), coverage(node)};
}

}  // namespace diskcore
