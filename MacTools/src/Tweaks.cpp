// SPDX-License-Identifier: MIT
#include "mactools/Tweaks.h"

#include <algorithm>

namespace mactools {

namespace {

// Defines the catalogue of macOS settings this program can change and turns each change into a
// line of text a person can read. A Tweak groups one or more Change values with its wording, the
// processes to restart, its presets and the first macOS version it suits. The catalogue is built
// once, on first use, and then shared, so lookups can hand out pointers into it. Nothing here
// alters a setting: the code describes changes, selects them and converts names to and from text.
constexpr std::string_view kGroupNames[] = {"privacy", "annoyances", "apps",
                                            "finder",  "windows",    "typing"};

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) {
            // The separator goes before every part but the first, so a single part comes out bare
            // and an empty list gives an empty string.
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

std::string serviceCommand(const std::string& label) {
    // disable is remembered across restarts but leaves a running service alone, and bootout stops
    // the one loaded now, so both are needed. With &&, bootout runs only after disable has
    // succeeded. $UID is left for the shell to fill in, which places the service in the current
    // user's login session.
    return "launchctl disable gui/$UID/" + label + " && launchctl bootout gui/$UID/" + label;
}

}  // namespace

// The enumerator's number is the index, so kGroupNames must keep the same order and length as
// TweakGroup. A group added without a name in the matching position would read the wrong name or
// run past the end of the array.
std::string_view rawValue(TweakGroup group) { return kGroupNames[static_cast<int>(group)]; }

// Goes through rawValue for each group instead of keeping a second table, so the two directions
// can't drift apart. The match is exact and case-sensitive: "finder" is found, while "Finder"
// gives no value.
std::optional<TweakGroup> tweakGroup(std::string_view raw) {
    for (auto group : kTweakGroups) {
        if (rawValue(group) == raw) {
            return group;
        }
    }
    return std::nullopt;
}

std::string_view rawValue(Preset preset) {
    // Every preset other than recommended is written as "privacy". A third preset would need its
    // own case here and in the parser below, or it would come back as the wrong one.
    return preset == Preset::recommended ? "recommended" : "privacy";
}

// Reads back the two names that rawValue writes. Unknown text gives no value rather than a
// default, so the caller can tell a mistyped name from a real choice.
std::optional<Preset> preset(std::string_view raw) {
    if (raw == "recommended") return Preset::recommended;
    if (raw == "privacy") return Preset::privacy;
    return std::nullopt;
}

// Stores just the key. The domain and the value are the same for each restriction,
// kRestrictionsDomain and false, and command() fills them in. This is why keys used here are
// phrased as permissions, such as allowGameCenter, where false turns the feature off.
Change Change::restriction(std::string key) {
    Change c;
    c.kind = Kind::restriction;
    c.key = std::move(key);
    return c;
}

// A setting imposed by a configuration profile, which command() shows as locked. Unlike a
// restriction, it carries its own domain and value, and the value must be set because command()
// reads it without checking.
Change Change::forced(std::string domain, std::string key, PlistValue value) {
    Change c;
    c.kind = Kind::forced;
    c.domain = std::move(domain);
    c.key = std::move(key);
    c.value = std::move(value);
    return c;
}

// An ordinary preference, as the defaults tool writes it. currentHost selects the preferences kept
// for this one Mac instead of those kept for the user in general; command() then adds
// -currentHost. The value is required here too.
Change Change::pref(std::string domain, std::string key, PlistValue value, bool currentHost) {
    Change c;
    c.kind = Kind::pref;
    c.domain = std::move(domain);
    c.key = std::move(key);
    c.value = std::move(value);
    c.currentHost = currentHost;
    return c;
}

Change Change::service(std::string label) {
    Change c;
    c.kind = Kind::service;
    // The launchd label is kept in key, the field other kinds use for a preference name. Code that
    // reads key has to look at kind first.
    c.key = std::move(label);
    return c;
}

// The bundle identifiers go in ids, so one Change covers a whole group of Dock entries, and
// command() prints them on one line in the order given.
Change Change::dockRemove(std::vector<std::string> ids) {
    Change c;
    c.kind = Kind::dockRemove;
    c.ids = std::move(ids);
    return c;
}

// Holds no label, because the label has to be looked up on the Mac at hand. command() asks
// MusicLaunch for it each time it is called.
Change Change::musicLaunches() {
    Change c;
    c.kind = Kind::musicLaunches;
    return c;
}

// Sets nothing, so the result depends on the defaults of Change's members. Giving kind another
// default would silently change what this returns.
Change Change::showLibrary() { return Change{}; }

// Gives one line of text for each kind and runs none of it. Lines starting with "profile:" or
// "remove from the Dock:" are descriptions, not commands a shell would accept. platform is used
// for musicLaunches alone.
std::string Change::command(MacPlatform& platform) const {
    switch (kind) {
        case Kind::restriction:
            // For allowGameCenter, the line is "profile: ", the restrictions domain, then
            // "allowGameCenter = false".
            return "profile: " + std::string(kRestrictionsDomain) + " " + key + " = false";
        case Kind::forced:
            return "profile: " + domain + " " + key + " = " + value->description() + " (locked)";
        case Kind::pref:
            // The key is put in double quotes because a preference key may contain spaces. The
            // type flag comes before the value, as defaults expects; without it the value would be
            // stored as a string.
            return std::string("defaults") + (currentHost ? " -currentHost" : "") + " write " +
                   domain + " \"" + key + "\" " + std::string(value->typeFlag()) + " " +
                   value->description();
        case Kind::service:
            return serviceCommand(key);
        case Kind::dockRemove:
            return "remove from the Dock: " + joined(ids, ", ");
        case Kind::musicLaunches:
            // Finding the label can throw. Catching it here turns the failure into a readable
            // line, so one entry that can't be identified doesn't stop a caller from listing the
            // other tweaks.
            try {
                return serviceCommand(MusicLaunch::label(platform));
            } catch (const std::exception&) {
                return "could not identify Music's application launch entry";
            }
        case Kind::showLibrary:
            return "chflags nohidden ~/Library";
    }
    // The switch handles each kind and returns from it, so this line is reached only by a value
    // outside those cases. Leaving out a default label lets the compiler point out a newly added
    // kind.
    return {};
}

// True when at least one change needs a configuration profile. This isn't the opposite of
// hasLocalChange: a tweak with both sorts of change answers true to both, and one with no changes
// answers false to both.
bool Tweak::hasProfileChange() const {
    return std::any_of(changes.begin(), changes.end(),
                       [](const Change& c) { return c.isProfileChange(); });
}

// Tests for a change that is applied without a profile, such as a preference or a service. Callers
// that handle the two sorts separately should ask both questions, not work out one from the other.
bool Tweak::hasLocalChange() const {
    return std::any_of(changes.begin(), changes.end(),
                       [](const Change& c) { return !c.isProfileChange(); });
}

namespace {

using G = TweakGroup;
using P = Preset;
using V = PlistValue;

// The sets name the presets a tweak is tagged with. Tweaks::preset counts recommended tweaks as
// part of privacy, so a tweak tagged kRecommended is also returned for privacy, while one tagged
// kPrivacy is returned for privacy alone.
const std::set<Preset> kRecommendedPrivacy{P::recommended, P::privacy};
const std::set<Preset> kRecommended{P::recommended};
const std::set<Preset> kPrivacy{P::privacy};

// Keeps the catalogue rows short by supplying a default for since: a row that names no version
// applies from macOS 14.0. The arguments are passed to Tweak by position, so a change in the order
// of its fields must be matched here.
Tweak make(std::string id, G group, std::string title, std::string detail,
           std::optional<std::string> caveat, std::vector<Change> changes,
           std::vector<std::string> restart, std::set<Preset> presets, OsVersion since = {14, 0}) {
    return Tweak{std::move(id),      group,
                 std::move(title),   std::move(detail),
                 std::move(caveat),  std::move(changes),
                 std::move(restart), std::move(presets),
                 since};
}

// Shorthand for a preference in Finder's own domain. Rows using it list Finder for a restart,
// since a running Finder doesn't pick up these values by itself.
Change finder(std::string key, V value) { return Change::pref("com.apple.finder", std::move(key), std::move(value)); }
// NSGlobalDomain is read by every app, so these settings reach beyond one program. Apps that are
// already running may keep the old value until they are opened again.
Change global(std::string key, V value) { return Change::pref("NSGlobalDomain", std::move(key), std::move(value)); }

// The order of the rows is the order in which all() and preset() return them, with the rows of a
// group kept together. Ids are what tweak() searches by, and it stops at the first match, so each
// one has to be unique.
std::vector<Tweak> buildCatalogue() {
    const auto none = std::nullopt;
    // Restart lists shared by many rows. A row with an empty list asks for no process to be
    // restarted.
    const std::vector<std::string> F{"Finder"}, D{"Dock"};
    return {
        make("analytics", G::privacy, "Turn off Mac Analytics",
             "Stops your Mac sending diagnostic and usage data to Apple and to app developers.", none,
             {Change::restriction("allowDiagnosticSubmission")}, {}, kRecommendedPrivacy),
        make("personalized-ads", G::privacy, "Turn off personalized ads",
             "Stops Apple using what you do in its apps to target ads in the App Store, News and Stocks.",
             none, {Change::restriction("allowApplePersonalizedAdvertising")}, {}, kRecommendedPrivacy),
        make("improve-siri", G::privacy, "Turn off Improve Siri and Dictation",
             "Stops Apple storing and reviewing recordings of your Siri and dictation requests.", none,
             {Change::forced("com.apple.assistant.support", "Siri Data Sharing Opt-In Status", V::integer(2))},
             {}, kRecommendedPrivacy),
        make("improve-search", G::privacy, "Turn off Improve Search",
             "Stops Apple keeping your Spotlight, Safari and Look Up searches to improve search.", none,
             {Change::forced("com.apple.assistant.support", "Search Queries Data Sharing Status", V::integer(2))},
             {}, kRecommendedPrivacy),
        make("spotlight-web", G::privacy, "Turn off Spotlight internet results",
             "Keeps Spotlight searches on your Mac instead of sending them to Apple for web suggestions.",
             none, {Change::restriction("allowSpotlightInternetResults")}, {}, kRecommendedPrivacy),
        make("lookup-suggestions", G::privacy, "Turn off Look Up suggestions",
             "Stops Look Up sending the words you select to Apple for web results.", none,
             {Change::forced("com.apple.lookup.shared", "LookupSuggestionsDisabled", V::boolean(true))},
             {}, kRecommendedPrivacy),
        make("safari-suggestions", G::privacy, "Turn off Safari search suggestions",
             "Stops Safari sending what you type in the address bar to your search engine and to Apple.",
             "The address bar no longer suggests searches as you type.",
             {Change::forced("com.apple.Safari", "UniversalSearchEnabled", V::boolean(false)),
              Change::forced("com.apple.Safari", "SuppressSearchSuggestions", V::boolean(true))},
             {}, kPrivacy),
        make("game-center", G::privacy, "Turn off Game Center",
             "Turns Game Center off, with its sign-in prompts, friend requests and notifications.",
             "Games that need Game Center to save progress or play online lose that.",
             {Change::restriction("allowGameCenter")}, {}, kPrivacy),

        make("click-to-desktop", G::annoyances, "Stop clicks on the wallpaper hiding windows",
             "Stops every window sliding away when you click the wallpaper by mistake.", none,
             {Change::pref("com.apple.WindowManager", "EnableStandardClickToShowDesktop", V::boolean(false))},
             {}, kRecommended),
        make("desktop-widgets", G::annoyances, "Hide desktop widgets",
             "Hides widgets on the desktop, including in Stage Manager.", none,
             {Change::pref("com.apple.WindowManager", "StandardHideWidgets", V::boolean(true)),
              Change::pref("com.apple.WindowManager", "StageManagerHideWidgets", V::boolean(true))},
             {}, {}),
        make("media-keys", G::annoyances, "Stop the play key opening Music",
             "Stops the play key opening Music when nothing else is playing.",
             "The play key no longer starts Music itself.", {Change::service("com.apple.rcd")}, {},
             kRecommended),
        make("music-launches", G::annoyances, "Block Music launches, including from AirPods",
             "Disables Music's application launch entry, so an AirPod press no longer opens it. No "
             "background helper or configuration profile is installed.",
             "Closes Music and blocks manual launches too. Reapply after a macOS update replaces "
             "Music's files.",
             {Change::musicLaunches()}, {}, {}),
        make("iphone-mirroring", G::annoyances, "Turn off iPhone Mirroring",
             "Turns iPhone Mirroring off, so the app and its prompts go away.", none,
             {Change::restriction("allowiPhoneMirroring")}, {}, {}, {15, 0}),

        make("music-classic", G::apps, "Turn off Apple Music in the Music app",
             "Turns the Music app back into a plain player for your own library, without the store "
             "and subscription prompts.",
             "Apple Music subscribers lose streaming.", {Change::restriction("allowMusicService")}, {},
             {}),
        make("book-store", G::apps, "Turn off the Book Store",
             "Removes the store from the Books app and keeps your own books.", none,
             {Change::restriction("allowBookstore")}, {}, {}, {15, 0}),
        make("dock-apple-apps", G::apps, "Remove unused Apple apps from the Dock",
             "Removes News, TV, Music, Podcasts, Books, Freeform, Maps and Stocks from the Dock. The "
             "apps stay installed.",
             none,
             {Change::dockRemove({"com.apple.news", "com.apple.TV", "com.apple.Music",
                                  "com.apple.podcasts", "com.apple.iBooksX", "com.apple.freeform",
                                  "com.apple.Maps", "com.apple.stocks"})},
             D, {}),

        make("file-extensions", G::finder, "Show file extensions",
             "Shows the full name of every file, so a file pretending to be a document is easier to spot.",
             none, {global("AppleShowAllExtensions", V::boolean(true))}, F, kRecommendedPrivacy),
        make("hidden-files", G::finder, "Show hidden files",
             "Shows the files macOS hides, such as .gitignore and .zshrc. Press Command-Shift-Period "
             "to toggle it too.",
             none, {finder("AppleShowAllFiles", V::boolean(true))}, F, {}),
        make("path-bar", G::finder, "Show the path bar",
             "Shows where the current folder is at the bottom of every Finder window.", none,
             {finder("ShowPathbar", V::boolean(true))}, F, kRecommended),
        make("status-bar", G::finder, "Show the status bar",
             "Shows the number of items and the free space at the bottom of Finder windows.", none,
             {finder("ShowStatusBar", V::boolean(true))}, F, {}),
        make("folders-first", G::finder, "Keep folders above files",
             "Keeps folders above files when sorting by name.", none,
             {finder("_FXSortFoldersFirst", V::boolean(true))}, F, kRecommended),
        make("search-this-folder", G::finder, "Search the current folder",
             "Makes Finder search the folder you're in, not the whole Mac.", none,
             {finder("FXDefaultSearchScope", V::string("SCcf"))}, F, {}),
        make("extension-warning", G::finder, "Skip the extension change warning",
             "Stops Finder asking for confirmation each time you change a file's extension.", none,
             {finder("FXEnableExtensionChangeWarning", V::boolean(false))}, F, {}),
        make("path-in-title", G::finder, "Show the full path in the title bar",
             "Shows the full folder path at the top of Finder windows.", none,
             {finder("_FXShowPosixPathInTitle", V::boolean(true))}, F, {}),
        make("network-ds-store", G::finder, "Stop .DS_Store files on network drives",
             "Stops Finder leaving .DS_Store files in shared folders on other computers.", none,
             {Change::pref("com.apple.desktopservices", "DSDontWriteNetworkStores", V::boolean(true))},
             {}, kRecommended),
        make("trash-30-days", G::finder, "Empty the Trash after 30 days",
             "Deletes items that have been in the Trash for 30 days, so it stops filling the disk.",
             none, {finder("FXRemoveOldTrashItems", V::boolean(true))}, F, {}),
        make("save-locally", G::finder, "Save new documents on this Mac",
             "Makes Save dialogs start on your Mac instead of iCloud Drive.", none,
             {global("NSDocumentSaveNewDocumentsToCloud", V::boolean(false))}, {}, {}),
        make("expanded-save", G::finder, "Expand Save dialogs",
             "Opens Save dialogs with the full folder browser instead of the small version.", none,
             {global("NSNavPanelExpandedStateForSaveMode", V::boolean(true))}, {}, {}),
        make("show-library", G::finder, "Show the Library folder",
             "Shows the hidden Library folder in your home folder.", none, {Change::showLibrary()}, {},
             {}),

        make("dock-recents", G::windows, "Hide recent apps in the Dock",
             "Stops the Dock adding apps you opened recently.", none,
             {Change::pref("com.apple.dock", "show-recents", V::boolean(false))}, D, kRecommended),
        make("dock-delay", G::windows, "Remove the Dock auto-hide delay",
             "Shows a hidden Dock straight away instead of after half a second.", none,
             {Change::pref("com.apple.dock", "autohide-delay", V::real(0.0))}, D, {}),
        make("dock-bounce", G::windows, "Stop Dock icons bouncing",
             "Stops Dock icons bouncing while apps open.", none, {Change::pref("com.apple.dock", "launchanim", V::boolean(false))},
             D, {}),
        make("minimize-to-app", G::windows, "Minimize windows into their app icon",
             "Keeps minimized windows inside their app's icon instead of filling the Dock.", none,
             {Change::pref("com.apple.dock", "minimize-to-application", V::boolean(true))}, D, {}),
        make("window-animations", G::windows, "Turn off window opening animations",
             "Opens new windows instantly instead of zooming them in.", none,
             {global("NSAutomaticWindowAnimationsEnabled", V::boolean(false))}, {}, {}),
        make("tile-margins", G::windows, "Remove gaps between tiled windows",
             "Removes the margins around windows you tile to the sides of the screen.", none,
             {Change::pref("com.apple.WindowManager", "EnableTiledWindowMargins", V::boolean(false))},
             {}, {}, {15, 0}),
        make("screenshot-shadow", G::windows, "Remove shadows from window screenshots",
             "Takes window screenshots without the large drop shadow around them.", none,
             {Change::pref("com.apple.screencapture", "disable-shadow", V::boolean(true))},
             {"SystemUIServer"}, {}),

        make("autocorrect", G::typing, "Turn off autocorrect", "Stops macOS correcting words as you type.",
             none, {global("NSAutomaticSpellingCorrectionEnabled", V::boolean(false))}, {}, {}),
        make("smart-punctuation", G::typing, "Turn off smart quotes and dashes",
             "Keeps straight quotes and double hyphens as you typed them, which code and terminals need.",
             none,
             {global("NSAutomaticQuoteSubstitutionEnabled", V::boolean(false)),
              global("NSAutomaticDashSubstitutionEnabled", V::boolean(false))},
             {}, {}),
        make("double-space-period", G::typing, "Turn off period on double space",
             "Stops two spaces turning into a period.", none,
             {global("NSAutomaticPeriodSubstitutionEnabled", V::boolean(false))}, {}, {}),
        make("auto-capitalize", G::typing, "Turn off automatic capitals",
             "Stops macOS capitalizing the first word of each sentence.", none,
             {global("NSAutomaticCapitalizationEnabled", V::boolean(false))}, {}, {}),
        make("key-repeat", G::typing, "Repeat held keys instead of showing accents",
             "Repeats a key while you hold it, instead of opening the accent menu.",
             "Type accents with Option shortcuts or the Character Viewer instead.",
             {global("ApplePressAndHoldEnabled", V::boolean(false))}, {}, {}),
    };
}

}  // namespace

const std::vector<Tweak>& Tweaks::all() {
    // A local static is built on the first call, and C++ makes that happen once even if several
    // threads arrive together. The list is const and lives until the program exits, so references
    // and pointers into it stay valid.
    static const std::vector<Tweak> catalogue = buildCatalogue();
    return catalogue;
}

std::vector<Tweak> Tweaks::preset(Preset preset, std::optional<OsVersion> version) {
    // Recommended is in the set from the start, which makes privacy an extension of it and not a
    // separate choice. Asking for privacy gives "path-bar", tagged recommended, as well as
    // "game-center", tagged privacy; asking for recommended gives just the first of these.
    std::set<Preset> chosen{Preset::recommended};
    if (preset == Preset::privacy) {
        chosen.insert(Preset::privacy);
    }
    std::vector<Tweak> out;
    // Without a known macOS version there is no telling which tweaks suit this Mac, so none are
    // returned instead of all of them.
    if (!version) {
        return out;
    }
    for (const auto& tweak : all()) {
        // One shared preset is enough, and any_of gives a single answer, so a tweak tagged with
        // both presets is added once. A tweak with no presets doesn't match and can be reached
        // only through all() or tweak().
        bool member = std::any_of(tweak.presets.begin(), tweak.presets.end(),
                                  [&](Preset p) { return chosen.count(p) > 0; });
        // The version named in since is itself included. A tweak that starts at 15.0 is left out
        // on 14.6 and let in on 15.0, and on 13.6 the result is empty because no row starts before
        // 14.0.
        if (member && !(*version < tweak.since)) {
            // The tweak is copied, so the caller can change or keep the list without touching the
            // shared catalogue.
            out.push_back(tweak);
        }
    }
    return out;
}

// Goes through the catalogue in order, comparing the id exactly, case included. The pointer refers
// to the shared catalogue: the caller must not delete it, but may keep it for as long as the
// program runs.
const Tweak* Tweaks::tweak(std::string_view id) {
    for (const auto& tweak : all()) {
        if (tweak.id == id) {
            return &tweak;
        }
    }
    // An unknown id is an ordinary outcome, for example when the id was typed by a user, so
    // callers have to test for null before using the result.
    return nullptr;
}

}  // namespace mactools
