// SPDX-License-Identifier: MIT
// Groups by process, parent tree and application; the bounded history; the
// trend line pieces.
#include <gtest/gtest.h>

#include <cmath>

#include "diskcore/monitoring/RuntimeProcessGroups.h"

using namespace diskcore;
using Grouping = RuntimeProcessGrouping;

namespace {

// Checks how a flat list of process records is turned into groups, how those groups are kept as a
// bounded history, and how a series from that history becomes trend line pieces. Records come from
// a small builder whose defaults (1% CPU, 100 bytes resident, no path) let a test spell out just
// the values it is about. Group results are reduced to ids and member pids, so one comparison
// covers both content and order. The tests share no state: each builds its own input, and only the
// history keeps data between calls, so the order of its appends matters.
RuntimeProcess process(int32_t pid, int32_t parent, uint64_t started, std::optional<std::string> path = {},
                       std::optional<double> cpu = 1.0, std::optional<uint64_t> resident = 100) {
    RuntimeProcess p;
    p.id = {pid, started};
    p.parentPID = parent;
    p.name = "n" + std::to_string(pid);
    p.executablePath = std::move(path);
    p.cpuPercent = cpu;
    p.residentBytes = resident;
    return p;
}

// Keeps the members in the group's own order, so comparing the result checks that order as well as
// who belongs.
std::vector<int32_t> memberPIDs(const RuntimeProcessGroup& group) {
    std::vector<int32_t> pids;
    for (const auto& member : group.members) {
        pids.push_back(member.id.pid);
    }
    return pids;
}

// Keeps the order in which build returned the groups; a set would hide a sorting change.
std::vector<std::string> ids(const std::vector<RuntimeProcessGroup>& groups) {
    std::vector<std::string> result;
    for (const auto& group : groups) {
        result.push_back(group.id);
    }
    return result;
}

}  // namespace

TEST(RuntimeProcessGroups, IndividualGroupsInIdTextOrder) {
    // Runs over the whole list of groupings, so a grouping added there is checked for empty input
    // and for a raw value that reads back to itself.
    for (auto grouping : RuntimeProcessGroupings::allCases) {
        EXPECT_TRUE(RuntimeProcessGroups::build({}, grouping).empty());
        EXPECT_EQ(RuntimeProcessGroupings::fromRawValue(RuntimeProcessGroupings::rawValue(grouping)), grouping);
    }
    EXPECT_FALSE(RuntimeProcessGroupings::fromRawValue("processes"));
    const auto groups =
        RuntimeProcessGroups::build({process(11, 1, 5), process(100, 1, 7), process(2, 0, 1)}, Grouping::individual);
    // Ids are compared as text, not as numbers: "100" comes before "11" because '0' sorts before
    // '1', and pid 2 ends up last although it is the smallest.
    EXPECT_EQ(ids(groups), (std::vector<std::string>{"process:100:7", "process:11:5", "process:2:1"}));
    EXPECT_EQ(groups[0].name, "n100");
    // The start time is part of the id, so a reused pid yields a different group instead of
    // continuing the old one.
    EXPECT_EQ(RuntimeProcessGroups::processID({42, 1700000000000001}), "process:42:1700000000000001");
}

TEST(RuntimeProcessGroups, ParentTrees) {
    struct Case {
        const char* what;
        std::vector<RuntimeProcess> processes;
        std::vector<std::pair<std::string, std::vector<int32_t>>> groups;
    };
    // A parent link counts only if the parent did not start after its child. Pid 700 started at 10
    // and names 650, which started at 20, so 650 must be a later owner of that pid and each stands
    // alone. Equal start times do not break a link, which is why 10 and 20 form a cycle that needs
    // a rule for its root. In the last case pid 6 started last, at 4, yet stands before 8 and 9:
    // the root comes first, and start time does not order the rest.
    const std::vector<Case> cases = {
        {"a shell and its two children",
         {process(601, 500, 30), process(500, 1, 10), process(600, 500, 20)},
         {{"parent:500:10", {500, 600, 601}}}},
        {"a parent pid reused by a younger process",
         {process(700, 650, 10), process(650, 1, 20)},
         {{"parent:650:20", {650}}, {"parent:700:10", {700}}}},
        {"a cycle with equal start times is rooted at the smaller pid",
         {process(20, 10, 5), process(10, 20, 5)},
         {{"parent:10:5", {10, 20}}}},
        {"parents 0 and 1 and a missing one end the chain",
         {process(3, 0, 1), process(4, 1, 1), process(5, 99, 1)},
         {{"parent:3:1", {3}}, {"parent:4:1", {4}}, {"parent:5:1", {5}}}},
        {"a grandchild walks to the top",
         {process(9, 8, 3), process(8, 7, 2), process(7, 1, 1), process(6, 7, 4)},
         {{"parent:7:1", {7, 6, 8, 9}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = RuntimeProcessGroups::build(c.processes, Grouping::parentTree);
        // Stops this case on a size mismatch, since the loop below indexes both lists with the
        // same number.
        ASSERT_EQ(groups.size(), c.groups.size());
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].id, c.groups[i].first);
            EXPECT_EQ(memberPIDs(groups[i]), c.groups[i].second);
            // The root is the representative and the first member, and it lends the group its
            // name.
            EXPECT_EQ(groups[i].representative.id.pid, c.groups[i].second.front());
            EXPECT_EQ(groups[i].name, "n" + std::to_string(c.groups[i].second.front()));
        }
    }
}

TEST(RuntimeProcessGroups, Applications) {
    // Pid 30 sits in a bundle nested inside Notes.app and has to land in the outer application.
    // Pids 50 to 52 lie directly in /usr/bin, /opt and the root folder, and 53 has no path; none
    // of these gives an application, so each falls back to a group of its own.
    const std::vector<RuntimeProcess> processes = {
        process(30, 1, 9, "/Applications/Notes.app/Contents/XPCServices/Sync.xpc/Contents/MacOS/Sync"),
        process(31, 1, 4, "/Applications/Notes.app/Contents/MacOS/Notes"),
        process(32, 1, 4, "/Applications/NOTES.APP/Contents/MacOS/Other"),
        process(40, 1, 8, "/usr/lib/firefox/firefox"),
        process(41, 40, 2, "/usr/lib/firefox/firefox-bin"),
        process(50, 1, 1, "/usr/bin/bash"),
        process(51, 1, 1, "/opt/tool"),
        process(52, 1, 1, "/tool"),
        process(53, 1, 1),
        process(54, 1, 1, "/opt/google/chrome/chrome"),
    };
    const auto groups = RuntimeProcessGroups::build(processes, Grouping::application);
    // The bundle suffix is matched in any case and written as ".app" in the id, but the rest of
    // the path keeps its case. NOTES.APP and Notes.app therefore stay two groups, with the capital
    // 'O' sorting before the small 'o'.
    EXPECT_EQ(ids(groups), (std::vector<std::string>{
                               "application:/Applications/NOTES.app",
                               "application:/Applications/Notes.app",
                               "application:/opt/google/chrome",
                               "application:/usr/lib/firefox",
                               "process:50:1",
                               "process:51:1",
                               "process:52:1",
                               "process:53:1",
                           }));
    // The name is the last part of the folder without the bundle suffix; the fallback groups
    // further down use the process name instead.
    EXPECT_EQ(groups[0].name, "NOTES");
    EXPECT_EQ(groups[1].name, "Notes");
    EXPECT_EQ(groups[1].representative.id.pid, 31);  // the one that started first
    EXPECT_EQ(memberPIDs(groups[1]), (std::vector<int32_t>{31, 30}));
    EXPECT_EQ(groups[2].name, "chrome");
    EXPECT_EQ(groups[3].name, "firefox");
    // Start time decides here, not parentage: 41 started at 2 and 40 at 8, although 40 is the
    // parent of 41.
    EXPECT_EQ(groups[3].representative.id.pid, 41);
    EXPECT_EQ(groups[4].name, "n50");

    // ~/.local/bin is shared like /usr/bin; other home folders group.
    EXPECT_EQ(RuntimeProcessGroups::applicationFolder("/home/me/.local/bin/tool", "/home/me"), "");
    // The home folder is passed in, so the result does not depend on the account that runs the
    // test.
    EXPECT_EQ(RuntimeProcessGroups::applicationFolder("/home/me/.local/lib/app/tool", "/home/me"),
              "/home/me/.local/lib/app");
    EXPECT_EQ(RuntimeProcessGroups::applicationFolder("/usr/libexec/helper", "/home/me"), "");
    // Only the shared folder itself is excluded; a folder below it, here gnome, counts as an
    // application.
    EXPECT_EQ(RuntimeProcessGroups::applicationFolder("/usr/libexec/gnome/helper", "/home/me"), "/usr/libexec/gnome");
    EXPECT_EQ(RuntimeProcessGroups::applicationFolder("relative/tool", "/home/me"), "");
}

TEST(RuntimeProcessGroups, MetricsNeedEveryMember) {
    struct Case {
        const char* what;
        std::vector<RuntimeProcess> members;
        RuntimeProcessMetrics metrics;
    };
    // A sum is given only when every member has a usable figure, and CPU and memory are judged
    // apart: 1.5 + 2.5 = 4.0 and 10 + 20 = 30, but one bad CPU figure leaves the 30 standing.
    // Negative and non-finite CPU count as absent. UINT64_MAX + 1 would wrap round to 0, so an
    // overflowing memory sum is reported as unknown.
    const std::vector<Case> cases = {
        {"all known", {process(2, 1, 1, {}, 1.5, 10), process(3, 2, 2, {}, 2.5, 20)}, {4.0, 30}},
        {"one CPU absent", {process(2, 1, 1, {}, 1.5, 10), process(3, 2, 2, {}, std::nullopt, 20)}, {std::nullopt, 30}},
        {"one CPU negative", {process(2, 1, 1, {}, -1.0, 10), process(3, 2, 2, {}, 2.0, 20)}, {std::nullopt, 30}},
        {"one CPU not finite", {process(2, 1, 1, {}, NAN, 10)}, {std::nullopt, 10}},
        {"memory absent", {process(2, 1, 1, {}, 1.0, std::nullopt), process(3, 2, 2, {}, 1.0, 5)}, {2.0, std::nullopt}},
        {"memory overflows", {process(2, 1, 1, {}, 1.0, UINT64_MAX), process(3, 2, 2, {}, 1.0, 1)}, {2.0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto groups = RuntimeProcessGroups::build(c.members, Grouping::parentTree);
        // Pid 3 names pid 2 as its parent and started later, so both fall into one tree and the
        // sum covers both.
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0].metrics, c.metrics);
    }
}

TEST(RuntimeProcessHistory, LimitsAndSeries) {
    // The limit is held between 1 and 600 whatever the caller asks for.
    EXPECT_EQ(RuntimeProcessHistory(0).limit(), 1);
    EXPECT_EQ(RuntimeProcessHistory(1000).limit(), 600);

    RuntimeProcessHistory history(120);
    for (int i = 0; i < 121; ++i) {
        history.append(Date{static_cast<double>(i)}, 8, {process(10, 1, 1, {}, i, 1000)});
    }
    // Appending 121 frames to a history of 120 drops the oldest, the one dated 0.
    ASSERT_EQ(history.frames().size(), 120u);
    EXPECT_EQ(history.frames().front().date, Date{1.0});

    RuntimeProcessHistory five(5);
    const auto shell = process(500, 1, 10, "/usr/bin/bash", 100.0, 1000);
    const auto child = process(600, 500, 20, "/opt/app/bin/tool", 300.0, 2000);
    for (int i = 0; i < 3; ++i) {
        // The third frame reports no cores, so a share of the whole system cannot be worked out
        // for it.
        five.append(Date{double(i)}, i == 2 ? 0 : 8, {shell});
    }
    five.append(Date{3}, 8, {shell, child});
    five.append(Date{4}, 4, {shell, child});
    using Metric = RuntimeProcessHistory::Metric;
    using V = std::vector<std::optional<double>>;
    // A series has one entry for each frame, and the child is missing from the first three, so its
    // line begins with gaps, not zeros.
    EXPECT_EQ(five.values("process:600:20", Metric::cpu, RuntimeCPUScale::oneCore),
              (V{std::nullopt, std::nullopt, std::nullopt, 300.0, 300.0}));
    // Each frame is divided by its own core count: 100 / 8 = 12.5, then 400 / 8 = 50 with the
    // child, then 400 / 4 = 100. The frame without cores is a gap.
    EXPECT_EQ(five.values("parent:500:10", Metric::cpu, RuntimeCPUScale::wholeSystem),
              (V{12.5, 12.5, std::nullopt, 50.0, 100.0}));
    // Memory does not depend on the core count, so the third frame has a value here.
    EXPECT_EQ(five.values("parent:500:10", Metric::residentMemory, RuntimeCPUScale::oneCore),
              (V{1000.0, 1000.0, 1000.0, 3000.0, 3000.0}));
    EXPECT_EQ(five.values("application:/opt/app/bin", Metric::residentMemory, RuntimeCPUScale::oneCore),
              (V{std::nullopt, std::nullopt, std::nullopt, 2000.0, 2000.0}));
    // An id that no frame holds gives a series of gaps as long as the history, not an empty one.
    EXPECT_EQ(five.values("nothing", Metric::cpu, RuntimeCPUScale::oneCore), V(5));

    // The child's ids leave with the last frame that held them.
    for (int i = 0; i < 5; ++i) {
        five.append(Date{double(5 + i)}, 8, {shell});
    }
    EXPECT_EQ(five.values("process:600:20", Metric::cpu, RuntimeCPUScale::oneCore), V(5));
    five.append(Date{10}, 8, {shell, child});
    EXPECT_EQ(five.values("process:600:20", Metric::cpu, RuntimeCPUScale::oneCore),
              (V{std::nullopt, std::nullopt, std::nullopt, std::nullopt, 300.0}));
    // Clearing drops the frames but keeps the limit, so the same object can go on recording.
    five.removeAll();
    EXPECT_TRUE(five.frames().empty());
    EXPECT_EQ(five.limit(), 5);
}

TEST(RuntimeTrendSegments, Pieces) {
    using P = RuntimeTrendPoint;
    using S = std::vector<std::vector<P>>;
    using RuntimeTrendSegments::make;
    // Arguments are values, width, height and the lowest ceiling. Five values over 100 make steps
    // of 25, and the ceiling is the largest value, 4. So 2 lands at y = 50 * (1 - 2/4) = 25, 4 at
    // 0 and 3 at 12.5. The missing fourth value cuts the line in two.
    EXPECT_EQ(make({std::nullopt, 2.0, 4.0, std::nullopt, 3.0}, 100, 50, 1),
              (S{{P{25, 25}, P{50, 0}}, {P{100, 12.5}}}));
    // A lone value sits at the right edge, where the newest one belongs. Its y of 20 shows a
    // ceiling of 1, although the largest value is 0.5 and the minimum passed is 0.
    EXPECT_EQ(make({0.5}, 80, 40, 0), (S{{P{80, 20}}}));
    // Without a positive, finite area or without a single value there is nothing to draw, and the
    // result is empty.
    EXPECT_EQ(make({1.0, 2.0}, 0, 50, 1), S{});
    EXPECT_EQ(make({1.0, 2.0}, 10, INFINITY, 1), S{});
    EXPECT_EQ(make({std::nullopt, std::nullopt}, 10, 10, 1), S{});
    // A ceiling that is not finite counts as 1; a higher minimum ceiling holds.
    EXPECT_EQ(make({0.5, -1.0, NAN, 0.5}, 30, 10, NAN), (S{{P{0, 5}}, {P{30, 5}}}));
    // With a ceiling of 20, above the largest value, 5 lands at 10 * (1 - 5/20) = 7.5 and 10 lands
    // at 5.
    EXPECT_EQ(make({5.0, 10.0}, 10, 10, 20), (S{{P{0, 7.5}, P{10, 5}}}));
}
