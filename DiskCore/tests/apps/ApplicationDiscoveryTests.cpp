// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>

#include "apps/AppFixture.h"
#include "diskcore/apps/AppReferenceDiscovery.h"
#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/apps/ApplicationSizing.h"
#include "diskcore/apps/ApplicationSources.h"
#include "diskcore/apps/DesktopEntry.h"
#include "diskcore/foundation/Error.h"

namespace diskcore {
namespace {

using test::AppFixture;

// Checks how installed applications are found, described and measured. The parsing tests feed text
// straight to DesktopEntry; most others fill an AppFixture folder and pass its sources() to
// discover, which gives the sorted page, to catalog, which keeps more than the page shows, or to
// AppReferenceDiscovery::collect, which builds the leftover reference. The sizing test sets up an
// application by hand. The find helper returns the first application with a name, or null; its
// pointer refers into the given vector, which must outlive it.
const InstalledApplication* find(const std::vector<InstalledApplication>& apps, const std::string& name) {
    auto found = std::find_if(apps.begin(), apps.end(), [&](const auto& app) { return app.name == name; });
    return found == apps.end() ? nullptr : &*found;
}

// The second group repeats Name and sets Hidden, so reading past the main group would change the
// name and hide the entry. The translated Name[de] must not replace the plain name either.
TEST(DesktopEntryParse, KeysOfTheMainGroupOnly) {
    auto entry = DesktopEntry::parse(
        "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
        "Exec=\"/opt/My App/run\" %U\nCategories=Utility;TextEditor;\nNoDisplay=true\nIcon=org.x.Editor\n"
        "[Desktop Action new]\nName=New Window\nHidden=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Text Editor");
    // The quotes keep the space inside the path, and the field code %U is not part of the program.
    EXPECT_EQ(DesktopEntry::program(entry->exec), "/opt/My App/run");
    EXPECT_EQ(entry->categories, (std::vector<std::string>{"Utility", "TextEditor"}));
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);
    EXPECT_EQ(entry->icon, "org.x.Editor");
    // Text without a [Desktop Entry] group yields no entry, not an empty one.
    EXPECT_FALSE(DesktopEntry::parse("[Other]\nName=x\n"));
    EXPECT_EQ(DesktopEntry::program("  vlc --started-from-file %U"), "vlc");
    // The folder below applications/ becomes part of the ID, with the slash turned into a hyphen.
    EXPECT_EQ(DesktopEntry::desktopID("kde/org.kde.x.desktop"), "kde-org.kde.x.desktop");
}

// With no known desktop, OnlyShowIn hides the entry while NotShowIn leaves it shown. One matching
// name among several desktops is enough, and when both keys name GNOME, NotShowIn wins.
TEST(DesktopEntryParse, OnlyShowInAndNotShowInAgainstTheCurrentDesktop) {
    struct Case {
        const char* keys;
        std::vector<std::string> desktops;
        bool shown;
    } cases[] = {
        {"", {}, true},
        {"", {"GNOME"}, true},
        {"OnlyShowIn=KDE;\n", {"GNOME"}, false},
        {"OnlyShowIn=KDE;GNOME;\n", {"ubuntu", "GNOME"}, true},
        {"OnlyShowIn=KDE;\n", {}, false},
        {"NotShowIn=GNOME;\n", {"ubuntu", "GNOME"}, false},
        {"NotShowIn=GNOME;\n", {"XFCE"}, true},
        {"NotShowIn=GNOME;\n", {}, true},
        {"OnlyShowIn=GNOME;\nNotShowIn=GNOME;\n", {"GNOME"}, false},
    };
    for (const auto& c : cases) {
        const auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\nName=x\n") + c.keys);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->shownIn(c.desktops), c.shown) << c.keys << ::testing::PrintToString(c.desktops);
    }
    // The variable holds a colon-separated list, which is split with its order kept.
    EXPECT_EQ(ApplicationSources::forUser("/home/u", {{"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}).currentDesktops,
              (std::vector<std::string>{"ubuntu", "GNOME"}));
}

// The page lists what this desktop's menus show; the catalog, which the
// leftover reference reads, keeps every installed entry.
TEST(ApplicationDiscovery, EntriesForOtherDesktopsStayOffThePageButInTheCatalog) {
    AppFixture f;
    f.entry("usr/share", "gnome-tool.desktop", "Name=GNOME Tool\nExec=gt\nOnlyShowIn=GNOME;\n");
    f.entry("usr/share", "kde-tool.desktop", "Name=KDE Tool\nExec=kt\nOnlyShowIn=KDE;\n");
    f.entry("usr/share", "not-gnome.desktop", "Name=Not GNOME\nExec=ng\nNotShowIn=GNOME;\n");
    f.entry("usr/share", "everywhere.desktop", "Name=Everywhere\nExec=ev\n");
    ApplicationSources sources = f.sources();
    // Set by hand because the fixture's environment has no XDG_CURRENT_DESKTOP.
    sources.currentDesktops = {"ubuntu", "GNOME"};
    std::vector<std::string> names;
    for (const auto& app : ApplicationDiscovery::discover(sources, CancellationToken())) {
        names.push_back(app.name);
    }
    // The page is sorted by name: "Everywhere" comes first although it was written last.
    EXPECT_EQ(names, (std::vector<std::string>{"Everywhere", "GNOME Tool"}));
    EXPECT_EQ(ApplicationDiscovery::catalog(sources, CancellationToken()).applications.size(), 4u);
}

// A specific category beats the broad one beside it: AudioVideo alone gives "Entertainment", with
// Video it gives "Video". Categories without a title, such as GNOME, and an empty list both end as
// "Uncategorized".
TEST(DesktopEntryParse, CategoryTitles) {
    struct Case {
        std::vector<std::string> categories;
        const char* title;
    } cases[] = {
        {{"GTK", "Game", "ArcadeGame"}, "Games"},
        {{"Development", "IDE"}, "Developer Tools"},
        {{"Graphics", "Photography"}, "Photography"},
        {{"AudioVideo", "Video", "Player"}, "Video"},
        {{"AudioVideo"}, "Entertainment"},
        {{"Network", "WebBrowser"}, "Productivity"},
        {{"Network", "Chat"}, "Social Networking"},
        {{"System", "Monitor"}, "Utilities"},
        {{"GNOME"}, "Uncategorized"},
        {{}, "Uncategorized"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationDiscovery::categoryTitle(c.categories), c.title)
            << ::testing::PrintToString(c.categories);
    }
}

// The precedence of data folders, Hidden and NoDisplay, TryExec, dpkg
// owners, Flatpak deploys (exports skipped) and AppImages with their entry.
TEST(ApplicationDiscovery, KindsAndRulesOfOneComputer) {
    AppFixture f;
    f.entry("usr/share", "org.example.Editor.desktop", "Name=System Editor\nExec=editor %F\nCategories=Development;\n");
    // Has the same ID as the system entry above; the user's data folder comes first, so only "My
    // Editor" is listed.
    f.entry("home/.local/share", "org.example.Editor.desktop", "Name=My Editor\nExec=editor %F\n");
    f.entry("usr/share", "vlc.desktop", "Name=VLC media player\nExec=/usr/bin/vlc\nStartupWMClass=vlc\n");
    f.entry("usr/share", "gone.desktop", "Name=Gone\nExec=gone\n");
    // The user's hidden copy also hides the system entry of the same ID, which would otherwise be
    // listed.
    f.entry("home/.local/share", "gone.desktop", "Name=Gone\nHidden=true\n");
    f.entry("usr/share", "helper.desktop", "Name=Helper\nExec=helper\nNoDisplay=true\n");
    f.entry("usr/share", "tried.desktop", "Name=Tried\nExec=tried\nTryExec=not-installed\n");
    // The fixture's PATH holds only this bin folder, so TryExec finds "present" and not
    // "not-installed". The mode set next makes the file executable.
    f.dir.write("bin/present", "#!/bin/sh\n");
    ::chmod(f.dir.path("bin/present").c_str(), 0755);
    f.entry("usr/share", "kde/present.desktop", "Name=Present\nExec=present\nTryExec=present\n");
    // The list's name carries an architecture; the package is later expected as plain "vlc-bin".
    f.package("vlc-bin:amd64", {f.dir.path("usr/share/applications/vlc.desktop")});
    f.flatpak("flatpak-system", "org.flat.Game", "Flat Game");
    f.flatpak("flatpak-system", "org.flat.Undeployed", "Undeployed", false);
    f.flatpak("home/.local/share/flatpak", "org.flat.User", "User Flat");
    // The exports folder is among the data folders, so without skipping it the Flatpak game would
    // be found a second time under "Exported Copy".
    f.entry("flatpak-system/exports/share", "org.flat.Game.desktop", "Name=Exported Copy\nExec=flatpak run\n");
    f.appImage("home/Applications/Tool-1.0.AppImage");
    f.dir.write("home/Applications/notes.txt", "plain");
    // Exec points at the AppImage, so this entry describes that application and is not listed as
    // one of its own. The quotes and %U must be removed before the paths can be compared.
    f.entry("home/.local/share", "appimagekit-tool.desktop",
            "Name=Tool\nExec=\"" + f.dir.path("home/Applications/Tool-1.0.AppImage") + "\" %U\nCategories=Utility;\n");

    const auto apps = ApplicationDiscovery::discover(f.sources(), CancellationToken());
    std::vector<std::string> names;
    for (const auto& app : apps) {
        names.push_back(app.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Flat Game", "My Editor", "Present", "Tool", "User Flat",
                                               "VLC media player"}));

    const auto* vlc = find(apps, "VLC media player");
    ASSERT_TRUE(vlc);
    EXPECT_EQ(vlc->kind, ApplicationKind::debianPackage);
    EXPECT_EQ(vlc->package, "vlc-bin");
    EXPECT_EQ(vlc->bundleID, "vlc");
    // Repeated names are kept, so "vlc" stands here twice.
    EXPECT_EQ(vlc->names, (std::vector<std::string>{"VLC media player", "vlc", "vlc"}));
    EXPECT_EQ(removalBlockReason(*vlc, {}, f.sources().appImageDir),
              "Installed by the Debian package vlc-bin. Remove it with the package manager.");

    const auto* game = find(apps, "Flat Game");
    ASSERT_TRUE(game);
    EXPECT_EQ(game->kind, ApplicationKind::flatpak);
    // A Flatpak application is identified by its folder in the installation, an AppImage by the
    // path of its file.
    EXPECT_EQ(game->id, f.dir.path("flatpak-system/app/org.flat.Game"));
    EXPECT_EQ(game->category, "Games");
    EXPECT_EQ(removalBlockReason(*game, {}, f.sources().appImageDir),
              "Installed with Flatpak. Remove it with: flatpak uninstall org.flat.Game");

    const auto* editor = find(apps, "My Editor");
    ASSERT_TRUE(editor);
    // No dpkg list names the user's copy of the entry, so it has no package.
    EXPECT_EQ(editor->kind, ApplicationKind::other);
    EXPECT_EQ(removalBlockReason(*editor, {}, f.sources().appImageDir),
              "Only AppImages in your Applications folder can be moved to the Trash.");

    const auto* tool = find(apps, "Tool");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->kind, ApplicationKind::appImage);
    EXPECT_EQ(tool->id, f.dir.path("home/Applications/Tool-1.0.AppImage"));
    // The menu entry is kept with the AppImage it starts, and gives it the category "Utilities".
    EXPECT_EQ(tool->integrationEntries,
              (std::vector<std::string>{f.dir.path("home/.local/share/applications/appimagekit-tool.desktop")}));
    EXPECT_EQ(tool->category, "Utilities");
    // No reason means that nothing blocks the removal: the file is an AppImage in the user's
    // Applications folder.
    EXPECT_EQ(removalBlockReason(*tool, {}, f.sources().appImageDir), std::nullopt);

    // The catalog keeps what the page skips; the reference takes it all.
    const auto catalog = ApplicationDiscovery::catalog(f.sources(), CancellationToken());
    // Two more than the six on the page.
    EXPECT_EQ(catalog.applications.size(), 8u);
    EXPECT_TRUE(catalog.complete);
    const auto reference =
        AppReferenceDiscovery::collect(f.sources(), Date{5}, AppReferenceDiscovery::standardLimits(), CancellationToken());
    EXPECT_EQ(reference.all.applications.size(), 8u);
    // Every application is known by its desktop or Flatpak ID ("vlc" too).
    EXPECT_EQ(reference.all.completeness, AppLeftoverInventory::Completeness::complete);
    EXPECT_TRUE(reference.all.supportsAbsenceEvidence());
    // Three Flatpak folders exist, but the one without a deploy is not counted, and it does not
    // make the reference incomplete.
    EXPECT_EQ(reference.flatpak.applications.size(), 2u);
    EXPECT_EQ(reference.flatpak.completeness, AppLeftoverInventory::Completeness::complete);
    EXPECT_TRUE(reference.flatpak.supportsAbsenceEvidence());

    // An AppImage without a menu entry goes by its file name; one that no
    // identifier can be made of leaves the reference partial.
    f.appImage("home/Applications/Notes.AppImage");
    const auto named =
        AppReferenceDiscovery::collect(f.sources(), Date{5}, AppReferenceDiscovery::standardLimits(), CancellationToken());
    EXPECT_EQ(named.all.completeness, AppLeftoverInventory::Completeness::complete);
    const auto notes = std::find_if(named.all.applications.begin(), named.all.applications.end(),
                                    [](const auto& app) { return app.names == std::vector<std::string>{"Notes"}; });
    ASSERT_NE(notes, named.all.applications.end());
    // The identifier is the file name without its .AppImage ending.
    EXPECT_EQ(notes->bundleID, "Notes");
    // The space keeps "My Notes" from serving as an identifier, and this single application turns
    // the whole reference partial.
    f.appImage("home/Applications/My Notes.AppImage");
    EXPECT_EQ(AppReferenceDiscovery::collect(f.sources(), Date{5}, AppReferenceDiscovery::standardLimits(),
                                             CancellationToken())
                  .all.completeness,
              AppLeftoverInventory::Completeness::partial);
}

TEST(ApplicationDiscovery, ConfiguredInstallationsAndLimits) {
    AppFixture f;
    // An installation outside the two usual places is found only through its Path in a file below
    // FLATPAK_CONFIG_DIR.
    f.dir.write("etc/flatpak/installations.d/extra.conf",
                "[Installation \"extra\"]\nPath=" + f.dir.path("flatpak-extra") + "\nDisplayName=Extra\n");
    f.flatpak("flatpak-extra", "org.extra.App", "Extra App");
    f.entry("usr/share", "org.a.One.desktop", "Name=One\nExec=one\n");
    f.entry("usr/share", "org.a.Two.desktop", "Name=Two\nExec=two\n");
    const auto all = ApplicationDiscovery::catalog(f.sources(), CancellationToken());
    // Two desktop entries and one Flatpak application.
    EXPECT_EQ(all.applications.size(), 3u);
    EXPECT_TRUE(all.complete);
    const auto reference =
        AppReferenceDiscovery::collect(f.sources(), Date{5}, AppReferenceDiscovery::standardLimits(), CancellationToken());
    EXPECT_TRUE(reference.all.supportsAbsenceEvidence());

    // Reaching a limit exactly is not a cut: three applications under a first limit of 3 are still
    // complete. With 2 the third is dropped and the catalog says so, and the second limit of 1
    // leaves one application.
    struct Case {
        DiscoveryLimits limits;
        size_t found;
        bool complete;
    } cases[] = {
        {{3, 100, 12, 60}, 3, true},
        {{2, 100, 12, 60}, 2, false},
        {{100, 1, 12, 60}, 1, false},
        {{0, 100, 12, 60}, 0, false},
    };
    for (const auto& c : cases) {
        const auto cut = ApplicationDiscovery::catalog(f.sources(), CancellationToken(), c.limits);
        EXPECT_EQ(cut.applications.size(), c.found) << c.limits.maximumEntries << "/" << c.limits.maximumApplications;
        EXPECT_EQ(cut.complete, c.complete) << c.limits.maximumEntries << "/" << c.limits.maximumApplications;
    }
    CancellationToken cancelled;
    cancelled.cancel();
    // Cancellation throws; it does not return a short catalog marked incomplete, as the limits do.
    EXPECT_THROW(ApplicationDiscovery::catalog(f.sources(), cancelled), CancelledError);
}

TEST(ApplicationDiscovery, AppImageMarks) {
    AppFixture f;
    f.appImage("a.AppImage");
    // The literal is split after \x7f because E is a hexadecimal digit and would be read as part
    // of the escape. Four bytes of magic and four zeros put "AI" at byte 8 and the type at byte
    // 10.
    std::string type1 = std::string("\x7f" "ELF", 4) + std::string(4, '\0') + "AI\x01";
    // Has neither the .AppImage ending nor an executable mode set, so the content alone decides.
    f.dir.write("b", type1);
    f.dir.write("c", std::string("\x7f" "ELF", 4) + std::string(4, '\0') + "AI\x03");
    // Ends after 10 bytes, just before the type, and must be refused without reading further.
    f.dir.write("d", std::string("\x7f" "ELF", 4) + std::string(4, '\0') + "AI");
    // The link points to a real AppImage but is refused, so links are not followed. A missing file
    // gives false as well, not an error.
    f.dir.symlink(f.dir.path("a.AppImage"), "link.AppImage");
    struct Case {
        const char* name;
        bool expected;
    } cases[] = {{"a.AppImage", true}, {"b", true}, {"c", false}, {"d", false}, {"link.AppImage", false},
                 {"missing", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(ApplicationDiscovery::isAppImage(f.dir.path(c.name)), c.expected) << c.name;
    }
}

// A Debian package counts each inode of its files once and no folders.
TEST(ApplicationSizing, PackageFilesEachInodeOnce) {
    AppFixture f;
    f.dir.writeSized("usr/lib/tool/a", 100000);
    // Both names share one inode, so their blocks may be added only once.
    f.dir.hardlink("usr/lib/tool/a", "usr/lib/tool/b");
    f.dir.writeSized("usr/lib/tool/c", 10000);
    // As in a real dpkg list, folders stand among the files. The last path does not exist and must
    // be passed over without failing the measurement.
    f.package("tool", {f.dir.path("usr/lib"), f.dir.path("usr/lib/tool"), f.dir.path("usr/lib/tool/a"),
                       f.dir.path("usr/lib/tool/b"), f.dir.path("usr/lib/tool/c"), f.dir.path("usr/lib/tool/gone")});
    InstalledApplication app;
    app.kind = ApplicationKind::debianPackage;
    app.packageList = f.dir.path("dpkg/info/tool.list");
    struct stat a {}, c {};
    ::stat(f.dir.path("usr/lib/tool/a").c_str(), &a);
    ::stat(f.dir.path("usr/lib/tool/c").c_str(), &c);
    // The size is the allocated space, with st_blocks counted in units of 512 bytes: a and c are
    // added, while b, the folders and the missing file add nothing.
    EXPECT_EQ(ApplicationSizing::measure(app, CancellationToken()),
              static_cast<int64_t>(a.st_blocks + c.st_blocks) * 512);
    app.packageList = f.dir.path("dpkg/info/missing.list");
    // An unreadable list gives no size, which is different from a size of zero.
    EXPECT_EQ(ApplicationSizing::measure(app, CancellationToken()), std::nullopt);
    app.kind = ApplicationKind::other;
    EXPECT_EQ(ApplicationSizing::measure(app, CancellationToken()), std::nullopt);
}

}  // namespace
}  // namespace diskcore
