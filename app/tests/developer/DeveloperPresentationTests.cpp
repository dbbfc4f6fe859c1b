// SPDX-License-Identifier: MIT
// The developer categories' presentation, the storage families, the caution
// flags, the duration texts and the page's cuts and texts.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

#include "ModelTestSupport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/SpeedFormat.h"
#include "model/developer/CleanupFlagText.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/DeveloperPresentation.h"

namespace zizarer {
namespace {

using C = DeveloperCategory;
// Widened to 64 bits by the LL on its first factor, so that multiples such as 5 * kGiB cannot
// overflow an int.
constexpr int64_t kGiB = 1024LL * 1024 * 1024;

// Sets only the fields that the totals, families, changes and bar tests depend on. Everything else
// in the group keeps its default.
DeveloperGroup groupOf(C category, int64_t bytes, int64_t files = 0) {
    DeveloperGroup group;
    group.category = category;
    group.allocatedBytes = bytes;
    group.fileCount = files;
    return group;
}

// All fifteen groups, empty unless given.
std::vector<DeveloperGroup> allGroups(std::map<C, int64_t> bytes) {
    // Walks the declared category list rather than the map, so the groups come out in declaration
    // order and a category the caller left out still appears, with 0 bytes. The map is taken by
    // value because its operator[] is not available on a const map.
    std::vector<DeveloperGroup> groups;
    for (C category : diskcore::allDeveloperCategories) {
        groups.push_back(groupOf(category, bytes.count(category) ? bytes[category] : 0));
    }
    return groups;
}

// Returns a reference into the vector passed in, so a temporary vector is fine only while the same
// full expression is being evaluated. An unknown title throws, which fails the test instead of
// comparing against some other family.
const DeveloperStorageFamily& family(const std::vector<DeveloperStorageFamily>& families, const std::string& title) {
    for (const auto& f : families) {
        if (f.title == title) {
            return f;
        }
    }
    throw std::runtime_error("no family " + title);
}

TEST(DeveloperPresentation, EveryCategoryIsNamedAndCountsInExactlyOneFamily) {
    std::set<std::string_view> titles;
    for (C category : diskcore::allDeveloperCategories) {
        SCOPED_TRACE(std::string(diskcore::rawValue(category)));
        EXPECT_FALSE(DeveloperPresentation::title(category).empty());
        EXPECT_FALSE(DeveloperPresentation::symbol(category).empty());
        EXPECT_FALSE(DeveloperPresentation::detail(category).empty());
        titles.insert(DeveloperPresentation::title(category));
        // Counts the families that claim this category. With 0 its bytes would be missing from the
        // family figures, and with 2 they would be counted twice, so only 1 is accepted.
        int families = 0;
        for (const auto& f : DeveloperStorageFamily::allCases()) {
            families += f.contains(category) ? 1 : 0;
        }
        EXPECT_EQ(families, 1);
    }
    // The set keeps one copy of each title, so two categories sharing a title would leave fewer
    // than 15 entries.
    EXPECT_EQ(titles.size(), 15u);
    EXPECT_EQ(DeveloperStorageFamily::allCases().size(), 8u);
    EXPECT_EQ(DeveloperPresentation::tint(C::nodeModules), DeveloperTint::moss);
    EXPECT_EQ(DeveloperPresentation::title(C::gitRepositories), ".git repositories");
    // Pins the order of the families as well as the name: index 6 is the seventh entry, so
    // inserting or moving a family before it fails here.
    EXPECT_EQ(DeveloperStorageFamily::allCases()[6].title, ".git");
}

TEST(DeveloperPresentation, OldDownloadsDetailNamesItsThresholdsInTheOwnersUnits) {
    // The size is built with the same formatter the app uses, so this test fixes the sentence and
    // the 16,777,216-byte threshold but not how the formatter writes that number.
    EXPECT_EQ(DeveloperPresentation::detail(C::oldDownloads),
              "Files inside a Downloads folder untouched for 90+ days and " +
                  diskcore::DiskFormat::bytes(16'777'216) +
                  " or larger. Age is the only evidence; review before cleanup.");
}

TEST(DeveloperTotals, NothingBeforeAnyScan) {
    const std::vector<DeveloperGroup> none;
    EXPECT_EQ(DeveloperTotals::total(none), 0);
    for (const auto& f : DeveloperTotals::storageFamilies(none)) {
        EXPECT_EQ(f.bytes, 0) << f.title;
    }
    // The family list keeps its full length without any groups, so a caller gets eight rows of 0
    // rather than an empty list.
    EXPECT_EQ(DeveloperTotals::storageFamilies(none).size(), 8u);
    EXPECT_EQ(DeveloperTotals::group(none, C::claudeSessions), nullptr);
    for (C category : diskcore::allDeveloperCategories) {
        EXPECT_EQ(DeveloperTotals::change(none, std::nullopt, category), std::nullopt);
    }
}

TEST(DeveloperTotals, ChangeSinceThePreviousScanOfTheSameFolder) {
    struct Case {
        std::optional<int64_t> before;  // none: no previous scan
        int64_t now;
        std::optional<int64_t> change;
    };
    const Case cases[] = {
        {std::nullopt, 5 * kGiB, std::nullopt},  // no previous scan is none, not 0
        {3 * kGiB, 5 * kGiB, 2 * kGiB},
        {5 * kGiB, 3 * kGiB, -2 * kGiB},
        {4 * kGiB, 4 * kGiB, 0},  // unchanged is 0, not none
    };
    for (const auto& c : cases) {
        const auto now = allGroups({{C::buildOutputs, c.now}});
        // Stays empty when the case has no earlier figure, which is different from a previous scan
        // that found 0 bytes.
        std::optional<std::vector<DeveloperGroup>> previous;
        if (c.before) {
            previous = allGroups({{C::buildOutputs, *c.before}});
        }
        EXPECT_EQ(DeveloperTotals::change(now, previous, C::buildOutputs), c.change);
    }
    // A category missing from the previous list has no change.
    EXPECT_EQ(DeveloperTotals::change(allGroups({}), std::vector<DeveloperGroup>{}, C::temporary), std::nullopt);
}

TEST(DeveloperTotals, FamiliesGatherTheirCategoriesAndSaturate) {
    // The two amounts differ so that a mix-up shows: package caches must land in Packages and not
    // in Builds & caches, although the word "caches" fits both names.
    auto families = DeveloperTotals::storageFamilies(allGroups({{C::packageCaches, 7}, {C::modelCaches, 5}}));
    EXPECT_EQ(family(families, "Packages").bytes, 7);
    EXPECT_EQ(family(families, "Builds & caches").bytes, 0);
    EXPECT_EQ(family(families, "AI storage").bytes, 5);
    const int64_t max = std::numeric_limits<int64_t>::max();
    // Both categories belong to the same family, and max - 10 + 100 would pass the largest int64_t
    // by 90. Plain signed addition would be undefined there, so the family sum and the overall
    // total must both stop at max.
    const auto huge = allGroups({{C::installers, max - 10}, {C::oldDownloads, 100}});
    EXPECT_EQ(family(DeveloperTotals::storageFamilies(huge), "Installers & old downloads").bytes, max);
    EXPECT_EQ(DeveloperTotals::total(huge), max);
}

TEST(CleanupFlagText, EveryCategoryHasItsPillToneAndCaution) {
    using Tone = CleanupFlagText::Tone;
    struct Case {
        std::optional<C> category;
        std::string_view pill;
        Tone tone;
        std::string_view cautionStart;
    };
    // One row for no category and one for each of the fifteen. Tone does not follow from the pill:
    // nodeModules and packageCaches share "Usually regenerable", yet only the latter has the
    // success tone. A new category needs its own row, since nothing here walks the category list.
    const Case cases[] = {
        {std::nullopt, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::claudeSessions, "Not regenerable · archive first", Tone::warning, "Conversation history"},
        {C::codexSessions, "Not regenerable · archive first", Tone::warning, "Conversation history"},
        {C::aiCaches, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::toolData, "Tool data · review first", Tone::warning, "May contain recovery history"},
        {C::gitRepositories, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::nodeModules, "Usually regenerable", Tone::warning, "Usually reinstallable"},
        {C::installedModules, "Usually regenerable", Tone::warning, "Usually reinstallable"},
        {C::pythonEnvironments, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::packageCaches, "Usually regenerable", Tone::success, "Usually downloadable again."},
        {C::containerStorage, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::modelCaches, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::buildOutputs, "Regeneration unconfirmed", Tone::warning, "A build-folder name"},
        {C::temporary, "Regeneration unconfirmed", Tone::warning, "May contain original work"},
        {C::installers, "Usually re-downloadable", Tone::success, "An installer is not the installed app."},
        {C::oldDownloads, "Regeneration unconfirmed", Tone::warning, "Age alone"},
    };
    const std::string suffix = " This does not mean the item is unused. Stop tools using it before cleanup.";
    for (const auto& c : cases) {
        const auto flag = CleanupFlagText::of(c.category);
        SCOPED_TRACE(std::string(c.pill));
        EXPECT_EQ(flag.pill, c.pill);
        EXPECT_EQ(flag.tone, c.tone);
        // Only the opening words are compared, so the rest of a caution can be reworded. A caution
        // shorter than the expected start simply compares unequal.
        EXPECT_EQ(flag.caution.substr(0, c.cautionStart.size()), c.cautionStart);
        const std::string help = flag.help();
        // Has to stop the test, not just record a failure: with a shorter help text the unsigned
        // subtraction below would wrap and substr would throw. The strict comparison also demands
        // some text ahead of the suffix.
        ASSERT_GT(help.size(), suffix.size());
        EXPECT_EQ(help.substr(help.size() - suffix.size()), suffix);
    }
}

TEST(SpeedFormat, DurationsAtEachBoundary) {
    // Anything under a millisecond, zero and negative values included, reads "<1 ms". From there
    // 12.3 ms keeps one decimal, 100 ms and above drop it (456.7 becomes 457), and from 1 second
    // two decimals are shown. Minutes are not split off, so 75.5 stays in seconds.
    const std::pair<double, const char*> cases[] = {
        {0.0005, "<1 ms"}, {0, "<1 ms"},        {-3, "<1 ms"},        {0.001, "1.0 ms"},
        {0.0123, "12.3 ms"}, {0.1, "100 ms"},   {0.4567, "457 ms"},   {1, "1.00 s"},
        {75.5, "75.50 s"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(SpeedFormat::duration(seconds), text) << seconds;
    }
}

// A German numeric locale (built for the test when the system lacks one)
// must not turn the decimal point into a comma.
TEST(SpeedFormat, DurationsWriteAPointWhateverTheNumericLocale) {
    test::TempFolder folder;
    // The locale is compiled into the temporary folder, which needs no rights over the system's
    // own locale directory.
    const std::string command = "localedef -i de_DE -f UTF-8 " + folder.path() + "/de_DE.UTF-8 >/dev/null 2>&1";
    // The right-hand test runs only when localedef reports failure, so the skip needs both: no
    // locale built and none installed.
    if (std::system(command.c_str()) != 0 && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale can be made here";
    }
    const char* before = std::getenv("LOCPATH");
    // The text is copied before the variable is changed, because the pointer from getenv may not
    // survive setenv. Afterwards the pointer serves only to tell "was unset" from "was set".
    const std::string saved = before ? before : "";
    // Must come before the setlocale call that loads the German locale, since the C library looks
    // in LOCPATH at that moment.
    setenv("LOCPATH", folder.path().c_str(), 1);
    // A null name asks for the current locale without changing it. The answer is copied because a
    // later setlocale call may overwrite the returned buffer.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "the German locale did not load";
    }
    // Shows that the locale is really in force. If printf still wrote "1.5", the two duration
    // checks would pass without testing anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string german = probe;
    // One value for each unit, since milliseconds and seconds are written with different numbers
    // of decimals.
    const std::string shortText = SpeedFormat::duration(0.0123);
    const std::string longText = SpeedFormat::duration(2.5);
    // The locale and the environment belong to the whole process, so both are put back before the
    // checks, and later tests format numbers as before.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // An unset variable is removed again instead of being left as an empty string, which is a
    // different state.
    before ? setenv("LOCPATH", saved.c_str(), 1) : unsetenv("LOCPATH");
    EXPECT_EQ(german, "1,5") << "the locale under test writes a decimal comma";
    EXPECT_EQ(shortText, "12.3 ms");
    EXPECT_EQ(longText, "2.50 s");
}

TEST(SpeedFormat, EntriesPerSecond) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // None of these gives a usable rate: zero would divide by zero, and infinity would come out as
    // a misleading 0. NaN needs its own care because every ordering comparison with it is false,
    // so a test such as elapsed <= 0 lets it through.
    for (double elapsed : {0.0, -1.0, inf, nan}) {
        EXPECT_EQ(SpeedFormat::entriesPerSecond(1000, elapsed), "Speed unavailable") << elapsed;
    }
    // 1,234,567 / 2 is 617,283.5, so this covers rounding to a whole number as well as the comma
    // grouping.
    EXPECT_EQ(SpeedFormat::entriesPerSecond(1'234'567, 2), "617,284 entries/s");
    // No entries in a valid time is a real speed of 0, not an unavailable one.
    EXPECT_EQ(SpeedFormat::entriesPerSecond(0, 1), "0 entries/s");
}

namespace T = DeveloperPageTexts;

TEST(DeveloperPageTexts, OnlyALeadingHomeFolderBecomesATilde) {
    // The home folder must match at the start and end at a path separator or at the end of the
    // path, so /home/al does not match /home/alice. A later repeat of it stays as it is, a
    // trailing slash is kept, and an empty home changes nothing.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/home/al/src/home/al/app", "/home/al", "~/src/home/al/app"},
        {"/home/al", "/home/al", "~"},
        {"/home/al/", "/home/al/", "~/"},
        {"/home/alice/app", "/home/al", "/home/alice/app"},
        {"/srv/home/al/app", "/home/al", "/srv/home/al/app"},
        {"/home/al/x", "", "/home/al/x"},
    };
    for (const auto& [path, home, shown] : cases) {
        EXPECT_EQ(T::homeShortened(path, home), shown) << path << " in " << home;
    }
}

TEST(DeveloperPageTexts, CategoryBarSharesTheWidthAfterItsGaps) {
    const auto groups = allGroups({{C::claudeSessions, 3 * kGiB}, {C::buildOutputs, 1 * kGiB}});
    // Two visible groups have one gap of 3 between them, leaving 403 - 3 = 400 to share. With 3 of
    // the 4 GiB the first gets 300, and the second gets 100.
    const auto bar = T::categoryBar(groups, DeveloperTotals::total(groups), 403);
    ASSERT_EQ(bar.size(), 2u) << "groups of 0 bytes get no rectangle and no gap";
    EXPECT_EQ(bar[0].category, C::claudeSessions);
    EXPECT_DOUBLE_EQ(bar[0].width, 300);
    EXPECT_DOUBLE_EQ(bar[1].width, 100);
    // A total of 0 must give an empty bar, not a division by zero.
    EXPECT_TRUE(T::categoryBar(allGroups({}), 0, 403).empty());
    // Narrower than its gaps: no negative width.
    const auto narrow = T::categoryBar(allGroups({{C::temporary, 1}, {C::installers, 1}, {C::aiCaches, 1}}), 3, 2);
    // Three groups need two gaps, 6 in all, while only 2 is available, so the width left to share
    // is clamped at 0.
    for (const auto& segment : narrow) {
        EXPECT_EQ(segment.width, 0);
    }
}

TEST(DeveloperPageTexts, CutsAndTheirCaptions) {
    // The caption appears only when something is really cut: 30 matches all fit, and 31 is the
    // first count that needs it.
    EXPECT_EQ(T::detailCut(30), std::nullopt);
    EXPECT_EQ(T::detailCut(31), "Showing the 30 largest of 31 matches.");
    EXPECT_EQ(T::detailCut(1234), "Showing the 30 largest of 1,234 matches.");
    // Ten entries fit without a toggle. From eleven on, the second argument, whether the list is
    // expanded, decides which way the label points.
    EXPECT_EQ(T::npxToggle(10, false), std::nullopt);
    EXPECT_EQ(T::npxToggle(11, false), "Show all 11 entries");
    EXPECT_EQ(T::npxToggle(11, true), "Show fewer entries");
    // Each project adds 90 until the cap of 300: three take 270, while four would take 360 and get
    // 300, as do forty.
    const std::pair<size_t, int> boxes[] = {{1, 90}, {2, 180}, {3, 270}, {4, 300}, {40, 300}};
    for (const auto& [projects, height] : boxes) {
        EXPECT_EQ(T::projectBoxHeight(projects), height) << projects;
    }
    // With nothing to clean, the label leaves out both the count and the size.
    EXPECT_EQ(T::easyCleanupLabel(0, 0), "Easy Cleanup…");
    EXPECT_EQ(T::easyCleanupLabel(3, 5000),
              "Easy Cleanup — 3 regenerable items · " + diskcore::DiskFormat::bytes(5000) + "…");
    EXPECT_EQ(T::fileCount(1), "1 file");
    EXPECT_EQ(T::fileCount(0), "0 files");
    EXPECT_EQ(T::fileCount(1234), "1,234 files");
}

TEST(DeveloperPageTexts, ChangeAndGrowthTexts) {
    EXPECT_EQ(T::categoryChange(std::nullopt), std::nullopt);
    EXPECT_EQ(T::categoryChange(0), "No change");
    EXPECT_EQ(T::categoryChange(2048), "+" + diskcore::DiskFormat::bytes(2048));
    // No sign is added to a shrinkage: the text is exactly what the formatter gives for the
    // negative number. Only growth gets a "+" put in front.
    EXPECT_EQ(T::categoryChange(-2048), diskcore::DiskFormat::bytes(-2048));
    EXPECT_EQ(T::growthLabel(std::nullopt).text, "Rescan to compare");
    EXPECT_EQ(T::growthLabel(0).text, "No change");
    // The sign is -1, 0 or 1, whatever the size of the change.
    EXPECT_EQ(T::growthLabel(0).sign, 0);
    EXPECT_EQ(T::growthLabel(4096).text, "+" + diskcore::DiskFormat::bytes(4096));
    EXPECT_EQ(T::growthLabel(4096).sign, 1);
    EXPECT_EQ(T::growthLabel(-4096).sign, -1);
    EXPECT_EQ(T::growthSince(std::nullopt), "Rescan to measure growth");
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. The way the date itself is written is left open.
    EXPECT_EQ(T::growthSince(diskcore::Date{0}).rfind("Changes since ", 0), 0u);
}

TEST(DeveloperPageTexts, DependencySummaryParts) {
    diskcore::ProjectDependencyDiscovery found;
    found.paths = {"/a", "/b", "/c"};
    found.directoriesVisited = 1204;
    EXPECT_EQ(T::dependencySummary(found, false),
              "3 node_modules folders found in visible Home folders · 1,204 directories checked · search finished");
    // The skipped part shows up only once the count is above 0, and an incomplete search changes
    // the closing words.
    found.skippedDirectories = 2;
    found.complete = false;
    EXPECT_EQ(T::dependencySummary(found, false),
              "3 node_modules folders found in visible Home folders · 1,204 directories checked · 2 skipped · "
              "search limit reached");
    // The same result, still marked incomplete, is passed as a running search, so "searching…"
    // must win over "search limit reached".
    const std::string searching = T::dependencySummary(found, true);
    const std::string tail = " · searching…";
    EXPECT_EQ(searching.substr(searching.size() - tail.size()), tail) << "whatever `complete` says";
}

DeveloperFinding findingOf(int64_t id, C category, std::string tool, std::optional<int64_t> project = {}) {
    DeveloperFinding finding;
    finding.id = id;
    finding.category = category;
    finding.tool = std::move(tool);
    finding.projectID = project;
    return finding;
}

TEST(DeveloperPageTexts, CleanupCandidatesAreTheFirstFiveOfTheSixCategories) {
    DeveloperReport report;
    // Two findings of categories that are not candidates come first, so simply taking the first
    // five of the list would return ids 1 and 2 and fail.
    report.findings = {findingOf(1, C::nodeModules, "npm"), findingOf(2, C::gitRepositories, "git")};
    // Seven eligible findings, ids 10 to 16, are two more than the limit. The ids checked below,
    // 10 to 14, show that the report's order is kept.
    for (int64_t i = 0; i < 7; ++i) {
        const C categories[] = {C::buildOutputs, C::packageCaches, C::aiCaches, C::toolData,
                                C::installers, C::oldDownloads, C::buildOutputs};
        report.findings.push_back(findingOf(10 + i, categories[i], "tool"));
    }
    // The result holds pointers to findings, so the report has to stay alive and unchanged while
    // they are read.
    const auto taken = T::cleanupCandidates(&report);
    ASSERT_EQ(taken.size(), 5u);
    for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i]->id, static_cast<int64_t>(10 + i));
    }
    EXPECT_TRUE(T::cleanupCandidates(nullptr).empty());
}

TEST(DeveloperPageTexts, ToolFilterMatchesAsTypedAndStopsAtThirty) {
    DeveloperReport report;
    report.findings = {findingOf(1, C::packageCaches, "npm cache"), findingOf(2, C::buildOutputs, "Cargo"),
                       findingOf(3, C::aiCaches, "Claude Code")};
    // The filter matches any part of the tool name and ignores case, but spaces count: " code"
    // finds "Claude Code", while " cargo" finds nothing because "Cargo" has no space before it.
    // Trimming the input would break that. An empty filter matches everything.
    const std::pair<const char*, std::vector<int64_t>> cases[] = {
        {"", {1, 2, 3}}, {"CARGO", {2}}, {"cac", {1}}, {" code", {3}}, {" cargo", {}}, {"zzz", {}},
    };
    for (const auto& [filter, ids] : cases) {
        std::vector<int64_t> got;
        for (const auto* finding : T::matchingFindings(report, filter)) {
            got.push_back(finding->id);
        }
        EXPECT_EQ(got, ids) << "filter '" << filter << "'";
    }
    DeveloperReport many;
    for (int64_t i = 0; i < 45; ++i) {
        many.findings.push_back(findingOf(i, C::buildOutputs, "make"));
    }
    const auto thirty = T::matchingFindings(many, "MAKE");
    // All 45 findings match, and the first 30 in report order are kept, so the last one has id 29.
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_EQ(thirty.back()->id, 29);
}

TEST(DeveloperPageTexts, ChipsAndTheSelectedProject) {
    DeveloperProject project;
    project.id = 7;
    // oldDownloads is the largest amount here and still gets no chip, so having bytes is not
    // enough: the category must also be one that chips are shown for.
    project.categoryBytes = {{C::oldDownloads, 900}, {C::buildOutputs, 1}, {C::nodeModules, 5}, {C::aiCaches, 0}};
    EXPECT_EQ(T::chipCategories(project), (std::vector<C>{C::nodeModules, C::buildOutputs}))
        << "declaration order, not size; a category of 0 bytes gets no chip";
    DeveloperReport report;
    // An empty report has no project to fall back on, so even a given id yields null, and callers
    // must check before using the result.
    EXPECT_EQ(T::selectedProject(report, 7), nullptr);
    DeveloperProject first;
    first.id = 3;
    report.projects = {first, project};
    EXPECT_EQ(T::selectedProject(report, std::nullopt)->id, 3);
    EXPECT_EQ(T::selectedProject(report, 7)->id, 7);
    // An id that is no longer in the report, as may happen after a rescan, falls back to the first
    // project, just as no selection does.
    EXPECT_EQ(T::selectedProject(report, 99)->id, 3);
}

}  // namespace
}  // namespace zizarer
