// SPDX-License-Identifier: MIT
// The main window's decisions: the main region, the lit sidebar row, the
// footer text, the message sheet's form, the launch options and the tints.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>

#include "model/WorkspaceRegistry.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/common/VantryTheme.h"
#include "shell/LaunchOptions.h"
#include "shell/ShellRules.h"

namespace zizarer {
namespace {

using Content = MainRegionContent;

struct RegionCase {
    const char* name;
    MainRegionState state;
    Content expected;
};

MainRegionState onExplore() {
    MainRegionState state;
    state.workspace = Workspace::explore;
    return state;
}

TEST(MainRegion, FirstMatchingRuleWins) {
    std::vector<RegionCase> cases;
    cases.push_back({"first run on Explore", onExplore(), Content::accessIntroduction});
    {
        auto s = onExplore();
        s.introductionSeen = true;
        cases.push_back({"seen, no scan", s, Content::emptyState});
    }
    {
        auto s = onExplore();
        s.introductionSeen = true;
        s.scanLoaded = true;
        s.showWelcome = true;
        cases.push_back({"welcome asked for over a scan", s, Content::accessIntroduction});
    }
    {
        auto s = onExplore();
        s.busy = true;
        s.isScanning = true;
        s.hasLiveProgress = true;
        cases.push_back({"scan with progress", s, Content::liveScan});
    }
    {
        auto s = onExplore();
        s.busy = true;
        s.isScanning = true;
        s.introductionSeen = true;
        cases.push_back({"scan before its first progress", s, Content::emptyState});
    }
    {
        auto s = onExplore();
        s.busy = true;
        s.isScanning = true;
        s.hasLiveProgress = true;
        s.storageSection = StorageSection::developer;
        s.scanLoaded = true;
        cases.push_back({"developer section during a scan keeps the page", s, Content::workspacePage});
    }
    {
        auto s = onExplore();
        s.busy = true;
        s.scanLoaded = true;
        cases.push_back({"a cleanup run keeps the Explore page", s, Content::workspacePage});
    }
    for (Workspace w : {Workspace::processes, Workspace::driveMonitoring, Workspace::agents, Workspace::macControls,
                        Workspace::aiSessions, Workspace::applications, Workspace::snapshots, Workspace::cleanup,
                        Workspace::acknowledgments, Workspace::dashboard}) {
        MainRegionState s;
        s.workspace = w;
        cases.push_back({"no scan needed", s, Content::workspacePage});
    }
    for (Workspace w : {Workspace::findFiles, Workspace::developer, Workspace::duplicates, Workspace::projects,
                        Workspace::appData}) {
        MainRegionState s;
        s.workspace = w;
        cases.push_back({"needs a scan", s, Content::emptyState});
        s.scanLoaded = true;
        cases.push_back({"has its scan", s, Content::workspacePage});
    }
    for (const RegionCase& c : cases) {
        EXPECT_EQ(mainRegionContent(c.state), c.expected)
            << c.name << " (" << rawValue(c.state.workspace) << ")";
    }
}

// One row for each workspace the built-in feature list gives a sidebar place,
// the built-ins in their order whatever joins them, each group after the top
// one opening with its heading.
TEST(Sidebar, RowsHeadingsAndHighlight) {
    const std::vector<SidebarEntry> kSidebarEntries = sidebarEntries();
    const std::vector<WorkspaceDescriptor> declared = WorkspaceRegistry::builtIn();
    const auto declaredRows = std::count_if(declared.begin(), declared.end(),
                                            [](const WorkspaceDescriptor& d) { return d.group.has_value(); });
    ASSERT_EQ(kSidebarEntries.size(), static_cast<size_t>(declaredRows));
    const std::vector<Workspace> builtInOrder = {
        Workspace::dashboard,  Workspace::cleanup,         Workspace::explore,    Workspace::developer,
        Workspace::findFiles,  Workspace::snapshots,       Workspace::duplicates, Workspace::projects,
        Workspace::appData,    Workspace::processes,       Workspace::driveMonitoring, Workspace::agents,
        Workspace::applications, Workspace::aiSessions,    Workspace::macControls};
    std::vector<Workspace> shown;
    std::vector<std::string_view> headings;
    for (const auto& entry : kSidebarEntries) {
        if (std::find(builtInOrder.begin(), builtInOrder.end(), entry.workspace) != builtInOrder.end()) {
            shown.push_back(entry.workspace);
        }
        if (!entry.heading.empty()) {
            headings.push_back(entry.heading);
        }
        EXPECT_NE(entry.workspace, Workspace::acknowledgments) << "acknowledgments has no row";
    }
    EXPECT_EQ(shown, builtInOrder);
    EXPECT_EQ(kSidebarEntries[0].workspace, Workspace::dashboard);
    EXPECT_EQ(kSidebarEntries[0].heading, "");
    EXPECT_EQ(headings, (std::vector<std::string_view>{"SCAN RESULTS", "TOOLS"}));
    const auto headed = [&](Workspace workspace) {
        for (const auto& entry : kSidebarEntries) {
            if (entry.workspace == workspace) {
                return entry.heading;
            }
        }
        return std::string_view("(no row)");
    };
    EXPECT_EQ(headed(Workspace::developer), "SCAN RESULTS");
    EXPECT_EQ(headed(Workspace::processes), "TOOLS");
    EXPECT_EQ(highlightedWorkspace(Workspace::explore, StorageSection::developer), Workspace::developer);
    EXPECT_EQ(highlightedWorkspace(Workspace::explore, StorageSection::cleanup), Workspace::cleanup);
    EXPECT_EQ(highlightedWorkspace(Workspace::explore, StorageSection::explore), Workspace::explore);
    EXPECT_EQ(highlightedWorkspace(Workspace::cleanup, StorageSection::explore), Workspace::cleanup);
    EXPECT_EQ(highlightedWorkspace(Workspace::developer, StorageSection::explore), Workspace::developer);

    EXPECT_TRUE(isRowDimmed(Workspace::findFiles, false));
    EXPECT_FALSE(isRowDimmed(Workspace::findFiles, true));
    EXPECT_FALSE(isRowDimmed(Workspace::snapshots, false));
    EXPECT_EQ(rowHelp(Workspace::snapshots, false), "Browse snapshots saved from your scan results.");
    EXPECT_EQ(rowHelp(Workspace::duplicates, true), "Scan a disk or folder to see these results.");
    EXPECT_EQ(rowHelp(Workspace::cleanup, false), "Quick Cleanup");
}

TEST(StatusFooter, TextByWorkspace) {
    const std::string progress = "Scanned 12 items";
    EXPECT_EQ(statusText(Workspace::macControls, AISessionsSection::sessions, progress),
              "Background items and storage cleanup");
    EXPECT_EQ(statusText(Workspace::aiSessions, AISessionsSection::archive, progress), "Local conversation archive");
    EXPECT_EQ(statusText(Workspace::aiSessions, AISessionsSection::sessions, progress), "Local AI history inventory");
    EXPECT_EQ(statusText(Workspace::acknowledgments, AISessionsSection::sessions, progress), "About zizarer");
    EXPECT_EQ(statusText(Workspace::explore, AISessionsSection::sessions, progress), progress);
    EXPECT_EQ(statusText(Workspace::duplicates, AISessionsSection::sessions, progress), progress);
}

std::string fakeLocation(std::string_view path) { return "<" + std::string(path) + ">"; }

TEST(MessageSheet, DisplayFormAndHeight) {
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/ana/x: in use", "</home/ana/x>\nin use"},
        {"/a: b: c", "</a: b>\nc"},
        {"Note: not a path", "Note: not a path"},
        {"one\n\ntwo\n", "one\n\ntwo\n"},
        {"", ""},
        {"/no separator", "/no separator"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayMessage(c.message, &fakeLocation), c.shown) << c.message;
    }
    EXPECT_EQ(messageSheetHeight(std::string(499, 'x')), 230);
    EXPECT_EQ(messageSheetHeight(std::string(500, 'x')), 420);
    std::string accented;
    for (int i = 0; i < 499; ++i) {
        accented += "é";
    }
    EXPECT_EQ(messageSheetHeight(accented), 230) << "characters, not bytes";
}

TEST(LaunchOptions, PlanTable) {
    const QString program = QStringLiteral("/usr/bin/zizarer");
    struct Case {
        const char* name;
        QStringList arguments;
        bool scanLoaded;
        std::optional<Workspace> destination;
        bool scans;
        std::optional<MapMode> mode;
    };
    const std::vector<Case> cases = {
        {"dashboard", {program, "--dashboard"}, false, Workspace::dashboard, false, {}},
        {"workspace wins over dashboard", {program, "--dashboard", "--workspace", "Projects"}, false,
         Workspace::projects, false, {}},
        {"unknown workspace keeps dashboard", {program, "--dashboard", "--workspace", "Nope"}, false,
         Workspace::dashboard, false, {}},
        {"workspace last is ignored", {program, "--workspace"}, false, {}, false, {}},
        {"only the first workspace counts", {program, "--workspace", "Explore", "--workspace", "Dashboard"}, false,
         Workspace::explore, false, {}},
        {"value with a space", {program, "--workspace", "Drive Monitoring"}, false, Workspace::driveMonitoring, false,
         {}},
        {"sidebar title", {program, "--workspace", "history"}, false, Workspace::snapshots, false, {}},
        {"raw value beside it", {program, "--workspace", "Snapshots"}, false, Workspace::snapshots, false, {}},
        {"workspace in any case", {program, "--workspace", "qUICK cLEANUP"}, false, Workspace::cleanup, false, {}},
        {"title of another workspace", {program, "--workspace", "storage"}, false, Workspace::explore, false, {}},
        {"no trimming", {program, "--workspace", " History"}, false, {}, false, {}},
        {"scan with destination", {program, "--scan", "/srv", "--workspace", "Duplicates"}, false,
         Workspace::duplicates, true, {}},
        {"no scan over a loaded one", {program, "--scan", "/srv", "--workspace", "Duplicates"}, true,
         Workspace::duplicates, false, {}},
        {"scan last is ignored", {program, "--scan"}, false, {}, false, {}},
        {"mode", {program, "--mode", "Treemap"}, false, {}, false, MapMode::treemap},
        {"mode is case-sensitive", {program, "--mode", "treemap"}, false, {}, false, {}},
        {"mode with a space", {program, "--mode", "Mind Map"}, false, {}, false, MapMode::mindMap},
        {"whole arguments only", {program, "--workspace=Projects", "--dashboardx"}, false, {}, false, {}},
    };
    for (const Case& c : cases) {
        const LaunchPlan plan = LaunchOptions::plan(c.arguments, c.scanLoaded);
        EXPECT_EQ(plan.destination, c.destination) << c.name;
        EXPECT_EQ(plan.scanPath.has_value(), c.scans) << c.name;
        EXPECT_EQ(plan.mode, c.mode) << c.name;
    }
    const LaunchPlan relative = LaunchOptions::plan({program, "--scan", "some/folder/.."}, false);
    ASSERT_TRUE(relative.scanPath);
    EXPECT_EQ(*relative.scanPath, (QDir::currentPath() + "/some").toStdString());
}

TEST(Tints, NamePaletteAndHash) {
    AppColors::setCurrent(Appearance::dark);
    const auto colors = Tints::colors();
    EXPECT_EQ(colors[0], Tints::mint());
    EXPECT_EQ(colors[1], Tints::electricBlue());
    EXPECT_EQ(colors[2], Tints::coral());
    EXPECT_EQ(colors[3], Tints::yellow());
    EXPECT_EQ(colors[4], Tints::cyan());
    EXPECT_EQ(Tints::nameHash(""), 0xCBF29CE484222325ULL);
    EXPECT_EQ(Tints::nameIndex(""), 2u) << "coral";
    EXPECT_EQ(Tints::nameIndex("a"), 1u) << "electricBlue";
    EXPECT_EQ(Tints::nameIndex("abc"), 1u) << "electricBlue";
    EXPECT_EQ(Tints::nameHash("é"), Tints::nameHash("\xC3\xA9")) << "UTF-8 bytes, two rounds";
    EXPECT_NE(Tints::nameHash("é"), Tints::nameHash("e\xCC\x81")) << "no normalisation";

    const QColor darkMint = Tints::mint();
    const QColor coral = Tints::coral();
    AppColors::setCurrent(Appearance::light);
    EXPECT_NE(Tints::mint(), darkMint) << "mint adapts";
    EXPECT_EQ(Tints::coral(), coral) << "coral is fixed";
    AppColors::setCurrent(Appearance::dark);
}

TEST(Theme, AppearanceAndPalette) {
    using Scheme = StorageAppearance::SystemScheme;
    struct Case {
        std::optional<std::string> stored;
        std::optional<std::string> override;
        Scheme system;
        Appearance expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, Appearance::light, Appearance::dark},
        {"system", std::nullopt, Appearance::light, Appearance::light},
        {"system", std::nullopt, std::nullopt, Appearance::dark},
        {"System", std::nullopt, Appearance::light, Appearance::dark},
        {"light", std::nullopt, Appearance::dark, Appearance::light},
        {"", std::nullopt, Appearance::light, Appearance::dark},
        {"light", "dark", Appearance::light, Appearance::dark},
        {"dark", "system", Appearance::light, Appearance::light},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StorageAppearance::resolve(c.stored, c.override, c.system), c.expected)
            << c.stored.value_or("(none)") << " / " << c.override.value_or("(none)");
    }
    const auto light = VantryTheme::palette(Appearance::light);
    EXPECT_EQ(light.background, quovary::qvColor(0.98, 0.98, 0.98));
    EXPECT_EQ(light.foreground, quovary::qvColor(0.08, 0.08, 0.08));
    const auto dark = VantryTheme::palette(Appearance::dark);
    EXPECT_EQ(dark.background, QColor(Qt::black));
    EXPECT_EQ(dark.brandSoft, light.brandSoft) << "fixed in both appearances";
    EXPECT_EQ(dark.accentInk, light.accentInk);
    EXPECT_EQ(dark.brandSoft, quovary::qvColor(107 / 255.0, 201 / 255.0, 158 / 255.0, 0.14));
    EXPECT_TRUE(light.isDark);
    EXPECT_EQ(dark.sansFont, QStringLiteral("Geist"));
    EXPECT_EQ(dark.displayWeight, 650);
}

}  // namespace
}  // namespace zizarer
