// SPDX-License-Identifier: MIT
// The AI Sessions page's texts worked out from records and coverage.
#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <clocale>
#include <functional>

#include "diskcore/scan/DiskFormat.h"
#include "model/StorageLabels.h"
#include "pages/aiSessions/AISessionRowDelegate.h"
#include "pages/aiSessions/AISessionTexts.h"
#include "pages/common/StorageUIResources.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

using diskcore::AISessionInventoryCoverage;
using diskcore::AISessionProvider;
using diskcore::AISessionRecord;
namespace texts = AISessionTexts;

// Makes a Codex record with one fixed path. Tests lean on that path: "rollout-1" is its file name
// without extension, and the whole path is the tooltip of a record without a project. Sizes and
// session ID stay at their defaults until a test sets them.
AISessionRecord makeRecord(std::optional<std::string> project, bool archived) {
    AISessionRecord r;
    r.path = "/h/.codex/sessions/rollout-1.jsonl";
    r.provider = AISessionProvider::codex;
    r.isArchived = archived;
    r.project = std::move(project);
    return r;
}

TEST(AISessionTextsTest, RowLinesForProjectsAndTheirAbsence) {
    // The home folder differs between machines, so the case below it is put together at run time.
    const std::string home = QDir::homePath().toStdString();
    struct Case {
        const char* name;
        std::optional<std::string> project;
        bool archived;
        std::string title;
        std::string location;
        std::string tooltip;
    };
    // The expected locations come from StorageLabels::location, so the table pins which path is
    // handed to it, trailing slash included, and not how it shortens one. The title is the last
    // folder name: "/w/site" and "/w/site/" both give "site", while "/" has none and takes the
    // location label. The archived flag changes the second line when there is no project; the home
    // case is archived too and still shows its folder.
    const std::vector<Case> cases = {
        {"a project", "/w/site", false, "site", StorageLabels::location("/w/site"), "/w/site"},
        {"a trailing slash", "/w/site/", false, "site", StorageLabels::location("/w/site/"),
         "/w/site/"},
        {"the root folder", "/", false, StorageLabels::location("/"), StorageLabels::location("/"),
         "/"},
        {"a project under home", home + "/work/parser", true, "parser",
         StorageLabels::location(home + "/work/parser"), home + "/work/parser"},
        {"no project", std::nullopt, false, "Unknown project", "Project metadata unavailable",
         "/h/.codex/sessions/rollout-1.jsonl"},
        {"no project, archived by Codex", std::nullopt, true, "Unknown project",
         "Archived by Codex", "/h/.codex/sessions/rollout-1.jsonl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = makeRecord(c.project, c.archived);
        EXPECT_EQ(texts::projectName(r), c.title);
        EXPECT_EQ(texts::locationLine(r), c.location);
        EXPECT_EQ(texts::locationTooltip(r), c.tooltip);
    }
}

TEST(AISessionTextsTest, SessionAndSizeLines) {
    auto r = makeRecord("/w", false);
    // These are 40 characters; the line keeps the first 12, "0123456789ab", and the last 6,
    // "yzABCD", around the ellipsis.
    r.sessionID = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    // The two sizes differ, so a mix-up of allocated and logical bytes would show.
    r.allocatedBytes = 8192;
    r.logicalBytes = 5000;
    EXPECT_EQ(texts::sessionLine(r), "Session 0123456789ab\u2026yzABCD");
    // An identifier of blanks counts as none, and the line falls back to the file name without
    // ".jsonl".
    r.sessionID = "  ";
    EXPECT_EQ(texts::sessionLine(r), "Session rollout-1");
    EXPECT_EQ(texts::allocatedLine(r), diskcore::DiskFormat::bytes(8192));
    EXPECT_EQ(texts::logicalLine(r), diskcore::DiskFormat::bytes(5000) + " logical");
}

TEST(AISessionTextsTest, RelativeAgeNamesTheTwoLargestUnits) {
    // A fixed present keeps the real clock out of the expected ages.
    const diskcore::Date now{800'000'000.0};
    struct Case {
        double secondsAgo;
        std::string expected;
    };
    // Units that come to zero are left out and what lies below the second unit is dropped, not
    // rounded. 3 * 3600 + 5 * 60 + 7 loses its 7 seconds. A month counts 30 days and a year 365:
    // 45 days are one month and 15 days, hence 2 weeks, and 400 days are one year and 35 days,
    // hence 1 month.
    const std::vector<Case> cases = {
        {0, "0 seconds"},
        {-120, "0 seconds"},  // a date ahead of the clock
        {0.9, "0 seconds"},
        {1, "1 second"},
        {59, "59 seconds"},
        {60, "1 minute"},
        {61, "1 minute, 1 second"},
        {3 * 3600 + 5 * 60 + 7, "3 hours, 5 minutes"},
        {86'400, "1 day"},
        {2 * 86'400 + 3600, "2 days, 1 hour"},
        {9 * 86'400, "1 week, 2 days"},
        {45 * 86'400, "1 month, 2 weeks"},
        {400 * 86'400, "1 year, 1 month"},
        {3 * 365 * 86'400.0, "3 years"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        EXPECT_EQ(texts::relativeAge(now.addingSeconds(-c.secondsAgo), now), c.expected);
    }
}

// The age column holds the longest ages whole, in the font the rows use.
TEST(AISessionTextsTest, TheLongestAgesFitTheAgeColumn) {
    ASSERT_TRUE(StorageUIResources::loaded());
    const QFontMetrics metrics(sans(13));
    const diskcore::Date now{800'000'000};
    const double day = 86'400;
    // Each age sits near the top of its pair of units: 59 minutes 58 seconds, 23 hours 59 minutes,
    // 6 days 23 hours, 3 weeks 6 days, 11 months 4 weeks (358 days, still short of a year) and 88
    // years 11 months.
    for (double secondsAgo : {59 * 60 + 58.0, 23 * 3600 + 59 * 60.0, 6 * day + 23 * 3600, 3 * 7 * day + 6 * day,
                              11 * 30 * day + 4 * 7 * day, 88 * 365 * day + 11 * 30 * day}) {
        const QString age = QString::fromStdString(texts::relativeAge(now.addingSeconds(-secondsAgo), now));
        EXPECT_LE(metrics.horizontalAdvance(age), AISessionRowDelegate::kAgeWidth) << age.toStdString();
    }
}

TEST(AISessionTextsTest, SummaryOfNoSessionsShowsZeros) {
    // The cards come in a fixed order: all sessions, Claude, Codex, and those archived by Codex.
    const auto cards = texts::summary({});
    const std::string zero = diskcore::DiskFormat::bytes(0);
    EXPECT_EQ(cards[0], (texts::Metric{zero, "across 0 transcript files"}));
    EXPECT_EQ(cards[1], (texts::Metric{zero, "0 transcript files"}));
    EXPECT_EQ(cards[2], (texts::Metric{zero, "0 transcript files"}));
    EXPECT_EQ(cards[3], (texts::Metric{"0", "transcript files archived by Codex"}));
}

TEST(AISessionTextsTest, SummaryGroupsLargeCounts) {
    // The records are Codex and archived, so they count in the first, third and fourth cards and
    // leave the Claude card at 0.
    std::vector<AISessionRecord> sessions(12'345, makeRecord(std::nullopt, true));
    const auto cards = texts::summary(sessions);
    EXPECT_EQ(cards[0].caption, "across 12,345 transcript files");
    EXPECT_EQ(cards[1].caption, "0 transcript files");
    EXPECT_EQ(cards[2].caption, "12,345 transcript files");
    EXPECT_EQ(cards[3].value, "12,345");
}

TEST(AISessionTextsTest, FooterWritesTwoDecimalsWithAPointInAnyLocale) {
    diskcore::AISessionInventoryReport report;
    struct Case {
        int64_t visited;
        double elapsed;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {12'345, 0.5, "12,345 entries checked \u00B7 0.50 s"},
        {0, 0, "0 entries checked \u00B7 0.00 s"},
        {7, 1.005, "7 entries checked \u00B7 1.00 s"},  // 1.005 is 1.00499… as a double
        {1'000'000, 123.456, "1,000,000 entries checked \u00B7 123.46 s"},
        {3, 0.125, "3 entries checked \u00B7 0.12 s"},  // exactly half: to even, as printf
    };
    // The name is copied into a string because a later setlocale call may overwrite the text the
    // returned pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // A comma-decimal locale, when the machine has one, must not change the point.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        report.coverage.visitedEntries = c.visited;
        report.elapsed = c.elapsed;
        EXPECT_EQ(texts::footer(report), c.expected);
    }
    // The locale belongs to the whole process, so later tests would inherit it. The EXPECT checks
    // above do not leave the function, so a failing case still gets here.
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(AISessionTextsTest, CoverageSummaryNamesEachReasonInOrderWithoutGrouping) {
    struct Case {
        const char* name;
        std::function<void(AISessionInventoryCoverage&)> set;
        std::string expected;
    };
    // Counts are written plainly here, 1'234 as "1234", unlike the footer's "1,234".
    const std::vector<Case> cases = {
        {"nothing partial; missing roots do not count",
         [](auto& c) { c.missingRoots = {"/h/.codex/sessions"}; }, ""},
        {"unreadable and both limits",
         [](auto& c) {
             c.unreadableCount = 3;
             c.entryLimitReached = true;
             c.sessionLimitReached = true;
         },
         "3 unreadable entries \u00B7 directory-entry limit reached \u00B7 transcript-file limit "
         "reached"},
        {"large counts stay ungrouped",
         [](auto& c) {
             c.unreadableCount = 1'234;
             c.skippedLinks = 56'789;
         },
         "1234 unreadable entries \u00B7 56789 links skipped"},
        {"the session limit alone",
         [](auto& c) { c.sessionLimitReached = true; }, "transcript-file limit reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AISessionInventoryCoverage coverage;
        c.set(coverage);
        EXPECT_EQ(texts::coverageSummary(coverage), c.expected);
        // The text is empty exactly when the coverage is not partial. A missing root alters
        // neither.
        EXPECT_EQ(coverage.isPartial(), !c.expected.empty());
    }
}

TEST(AISessionTextsTest, ShowingCountsTheRowsAndTheirBytes) {
    EXPECT_EQ(texts::showing(2, 4 << 20), "Showing 2 \u00B7 " + diskcore::DiskFormat::bytes(4 << 20));
    EXPECT_EQ(texts::showing(20'000, 0), "Showing 20,000 \u00B7 " + diskcore::DiskFormat::bytes(0));
}

}  // namespace
}  // namespace zizarer
