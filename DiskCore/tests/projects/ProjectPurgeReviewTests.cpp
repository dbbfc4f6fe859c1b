// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/projects/ProjectPurgeReview.h"
#include "projects/ProjectFixtures.h"

using namespace diskcore;
using diskcore::test::ProjectEntry;
using diskcore::test::ProjectFindingAt;
using diskcore::test::projectFixture;
using diskcore::test::verifiedProbe;
using P = ProjectPurgeProtection;

namespace {

// A fixed clock, so that the recency checks give the same answer on whatever day the tests run.
const Date kNow = Date::fromUnix(2.0e9);

// Without probes a project has no git evidence and no recovery plans, so its record carries
// protections. Tests that look at signatures or totals can ignore them.
std::vector<ProjectPurgeRecord> review(const test::ProjectFixture& f,
                                       const std::map<int64_t, ProjectPurgeProbe>& probes = {}, Date now = kNow) {
    return ProjectPurgeReview::build(f.scan, f.report, probes, now);
}

// Keyed by full path, with the fixture root at /w, so the expectations depend neither on node ids
// nor on the order of the records.
std::map<std::string, std::vector<std::string>> signaturesByFolder(const test::ProjectFixture& f) {
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& record : review(f)) {
        out[f.scan.path(record.id())] = record.signatures;
    }
    return out;
}

}  // namespace

TEST(ProjectPurgeReview, ProjectFoldersAreFoundByTheirSignatures) {
    // expected maps a project folder to its signatures. A folder missing from the map must produce
    // no record at all.
    struct Case {
        std::vector<ProjectEntry> entries;
        std::vector<ProjectFindingAt> findings;
        std::map<std::string, std::vector<std::string>> expected;
    };
    // Names match without regard to case, and the kind of entry matters: a folder called
    // package.json is no signature, and App.xcodeproj counts as a folder but not as a file. Assets
    // needs ProjectSettings beside it, while .git counts as either a file or a folder. Signatures
    // come back sorted, so app.xcodeproj precedes main.tf although it was entered second. The last
    // row shows that the scan root itself can be a project.
    const std::vector<Case> cases = {
        {{{"a/Package.JSON"}}, {}, {{"/w/a", {"package.json"}}}},
        {{{"a/package.json", 'd'}}, {}, {}},
        {{{"a/main.TF"}, {"a/App.xcodeproj", 'd'}, {"b/App.xcodeproj"}}, {}, {{"/w/a", {"app.xcodeproj", "main.tf"}}}},
        {{{"u/Assets", 'd'}, {"u/ProjectSettings", 'd'}, {"v/Assets", 'd'}}, {}, {{"/w/u", {"Assets + ProjectSettings"}}}},
        {{{"g/.git", 'd'}, {"h/.git"}}, {}, {{"/w/g", {".git"}}, {"/w/h", {".git"}}}},
        // Nothing inside a finding root counts; a link is never a signature.
        {{{"p/package.json"}, {"p/node_modules/x/package.json"}, {"p/node_modules/package.json"}, {"q/package.json", 'l'}},
         {{"p/node_modules"}},
         {{"/w/p", {"package.json"}}}},
        // A temporary finding root hides nothing; a package cache does.
        {{{"tmp/p/go.mod"}, {"cache/q/go.mod"}},
         {{"tmp", DeveloperCategory::temporary}, {"cache", DeveloperCategory::packageCaches}},
         {{"/w/tmp/p", {"go.mod"}}}},
        {{{".git", 'd'}, {"Cargo.toml"}}, {}, {{"/w", {".git", "cargo.toml"}}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto f = projectFixture(cases[i].entries, cases[i].findings);
        EXPECT_EQ(signaturesByFolder(f), cases[i].expected) << "case " << i;
    }
}

TEST(ProjectPurgeReview, ArtefactsGoToTheNearestProjectWithTheirProtectionsInOrder) {
    // inner is a project nested in outer, so its node_modules must not be credited to outer. The
    // other findings each try one rule: key files inside build and dist, a worktrees folder inside
    // venv, a plain file as target, and two categories that do not become artefacts.
    auto f = projectFixture({{"outer/package.json"},
                             {"outer/node_modules/x.js"},
                             {"outer/inner/package.json"},
                             {"outer/inner/node_modules/y.js"},
                             {"outer/build/id_rsa"},
                             {"outer/dist/key.PEM"},
                             {"outer/venv/worktrees", 'd'},
                             {"outer/target"},
                             {"outer/cache/z"},
                             {"outer/tmp/z"}},
                            {{"outer/node_modules", DeveloperCategory::nodeModules, 500},
                             {"outer/inner/node_modules", DeveloperCategory::nodeModules, 300},
                             {"outer/build", DeveloperCategory::buildOutputs, 200},
                             {"outer/dist", DeveloperCategory::buildOutputs, 200},
                             {"outer/venv", DeveloperCategory::pythonEnvironments, 100},
                             {"outer/target", DeveloperCategory::buildOutputs, 80},
                             {"outer/cache", DeveloperCategory::packageCaches, 70},
                             {"outer/tmp", DeveloperCategory::temporary, 60}});
    int64_t outer = f.id("outer");
    int64_t inner = f.id("outer/inner");
    // Each expected artefact of outer gets a plan, so a missing plan cannot be the reason for any
    // protection found on them below.
    std::vector<int64_t> planned = {f.id("outer/node_modules"), f.id("outer/build"), f.id("outer/dist"),
                                    f.id("outer/venv"), f.id("outer/target")};
    // Both projects have verified git evidence, but inner is given no recovery plans.
    auto records = review(f, {{outer, verifiedProbe(outer, planned)}, {inner, verifiedProbe(inner, {})}});
    ASSERT_EQ(records.size(), 2u);
    const ProjectPurgeRecord& first = records[0];
    EXPECT_EQ(first.id(), outer);
    EXPECT_TRUE(first.protections.empty());
    // The sum is 1080. The cache's 70 bytes, the tmp folder's 60 and the 300 that belong to inner
    // are left out.
    EXPECT_EQ(first.candidateBytes(), 500 + 200 + 200 + 100 + 80);
    // build 200, dist 200 and target 80 share one category and make 480.
    EXPECT_EQ(first.project.categoryBytes.at(DeveloperCategory::buildOutputs), 480);
    EXPECT_EQ(first.project.findingIDs,
              (std::vector<int64_t>{f.id("outer/node_modules"), f.id("outer/build"), f.id("outer/dist"),
                                    f.id("outer/venv"), f.id("outer/target")}));
    // Collected by path, so a failure names the folder and the order of the artefacts plays no
    // part. The order of protections within one artefact is still compared.
    std::map<std::string, std::vector<P>> protections;
    for (const auto& artifact : first.artifacts) {
        EXPECT_EQ(artifact.finding.projectID, outer);
        protections[f.scan.path(artifact.id())] = artifact.protections;
    }
    // A key file blocks the artefact that contains it, and the match on key.PEM ignores case. A
    // folder named worktrees is enough to mark venv as a nested checkout. target is refused
    // because the finding is a file and not a folder.
    EXPECT_EQ(protections, (std::map<std::string, std::vector<P>>{
                               {"/w/outer/node_modules", {}},
                               {"/w/outer/build", {P::deploymentKeypair}},
                               {"/w/outer/dist", {P::deploymentKeypair}},
                               {"/w/outer/venv", {P::nestedCheckout}},
                               {"/w/outer/target", {P::workspaceRoot}},
                           }));
    // A plan alone is not enough: five artefacts have one, but just the artefact without
    // protections can be staged.
    EXPECT_EQ(first.stageableArtifactIDs(), (std::set<int64_t>{f.id("outer/node_modules")}));
    // The inner project keeps its own node_modules, unplanned.
    EXPECT_EQ(records[1].id(), inner);
    ASSERT_EQ(records[1].artifacts.size(), 1u);
    // The git evidence for inner is verified, so the absent plan is the one thing that holds this
    // artefact back.
    EXPECT_EQ(records[1].artifacts[0].protections, (std::vector<P>{P::unprovenRebuildability}));
}

TEST(ProjectPurgeReview, WorkspaceProtectionsLeadEveryArtefactList) {
    // damage alters the scan after the fixture is built, and null leaves it alone. probe says
    // whether verified evidence and a plan are supplied. workspace is the protection list expected
    // on the project record itself.
    struct Case {
        std::string name;
        std::vector<ProjectEntry> entries;
        std::function<void(ScanResult&)> damage;
        bool probe;
        Date now;
        std::vector<P> workspace;
    };
    const double old = 1.0e9;
    // A week is 7 * 86400 = 604800 seconds. At 604799 seconds the project is still recent, and at
    // exactly 604800 it no longer is. When now lies ten seconds before the file dates, they are in
    // the future and count as recent too. Any one of a skipped entry, a scan error or truncated
    // evidence makes the scan incomplete.
    const std::vector<Case> cases = {
        {"clean", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}}, nullptr, true, kNow, {}},
        {"skipped", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}},
         [](ScanResult& s) { s.skipped = 1; }, true, kNow, {P::incompleteScan}},
        {"errors", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}},
         [](ScanResult& s) { s.errors.push_back("x"); }, true, kNow, {P::incompleteScan}},
        {"truncated", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}},
         [](ScanResult& s) { s.incompleteEvidenceTruncated = true; }, true, kNow, {P::incompleteScan}},
        {"link", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'l'}}, nullptr, true, kNow,
         {P::unknownModification}},
        {"unknown date", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', -63114076800.0 + 978307200.0}},
         nullptr, true, kNow, {P::unknownModification}},
        {"no probe", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}}, nullptr, false, kNow,
         {P::unverifiedGit}},
        {"just recent", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}}, nullptr, true,
         Date::fromUnix(old + 604799), {P::recentModification}},
        {"exactly a week", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}}, nullptr, true,
         Date::fromUnix(old + 604800), {}},
        {"future", {{"p/package.json", 'f', old}, {"p/node_modules/a", 'f', old}}, nullptr, true,
         Date::fromUnix(old - 10), {P::recentModification}},
    };
    for (const Case& c : cases) {
        auto f = projectFixture(c.entries, {{"p/node_modules"}});
        if (c.damage) {
            // Changes just the scan. The report stays as the fixture made it, so the findings are
            // the same in each row.
            c.damage(f.scan);
        }
        int64_t p = f.id("p");
        std::map<int64_t, ProjectPurgeProbe> probes;
        if (c.probe) {
            probes[p] = verifiedProbe(p, {f.id("p/node_modules")});
        }
        auto records = ProjectPurgeReview::build(f.scan, f.report, probes, c.now);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].protections, c.workspace) << c.name;
        // The artefact's list must begin with the project's protections in the same order, and its
        // own follow. Without a probe that gives unverifiedGit and then unprovenRebuildability,
        // because the plan is missing along with the git evidence.
        std::vector<P> artifact = c.workspace;
        if (!c.probe) {
            artifact.push_back(P::unprovenRebuildability);
        }
        // A link inside the artefact counts twice: its date is unknown for the whole project, and
        // the artefact itself is marked for containing a link.
        if (c.name == "link") {
            artifact.push_back(P::symlink);
        }
        EXPECT_EQ(records[0].artifacts.at(0).protections, artifact) << c.name;
        // One unknown date leaves the newest date unset, even though package.json has a known one.
        // Reporting the newest known date could make the project look older than it is.
        EXPECT_EQ(records[0].newestModified.has_value(), c.name != "link" && c.name != "unknown date") << c.name;
    }
}

TEST(ProjectPurgeReview, GitEvidenceMustStayInsideTheProject) {
    // The second finding lies inside the first, p/sub is a project within p, and q is a separate
    // project whose ids are foreign to p.
    auto f = projectFixture({{"p/package.json"}, {"p/node_modules/m/deep/lib.js"}, {"p/node_modules/m/x.js"},
                             {"p/sub/package.json"}, {"p/sub/file"}, {"q/package.json"}},
                            {{"p/node_modules"}, {"p/node_modules/m", DeveloperCategory::installedModules}});
    int64_t p = f.id("p");
    int64_t nm = f.id("p/node_modules");
    // Keeps the plan for node_modules and swaps the git evidence, so any difference in protections
    // comes from git alone.
    auto probeWith = [&](ProjectPurgeGitEvidence git) {
        ProjectPurgeProbe probe = verifiedProbe(p, {nm});
        probe.git = std::move(git);
        return std::map<int64_t, ProjectPurgeProbe>{{p, probe}};
    };
    // Returns a copy, because the list passed in is a temporary that is gone after the statement.
    // The search result is used without a check, so p must have a record.
    auto recordOf = [&](const std::vector<ProjectPurgeRecord>& records) {
        return *std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.id() == p; });
    };
    // A tracked file deep inside marks both nested finding roots.
    auto tracked = recordOf(review(f, probeWith(ProjectPurgeGitEvidence::verified({f.id("p/node_modules/m/deep/lib.js")}, {p}))));
    // A tracked file holds back the artefact around it and leaves the project's own list empty.
    EXPECT_TRUE(tracked.protections.empty());
    EXPECT_EQ(tracked.artifacts.at(0).protections, (std::vector<P>{P::trackedFile}));
    // A tracked id in a nested project still belongs to the folder.
    auto nested = recordOf(review(f, probeWith(ProjectPurgeGitEvidence::verified({f.id("p/sub/file")}, {p}))));
    EXPECT_TRUE(nested.protections.empty());
    // Five kinds of unusable evidence: a tracked file that belongs to q, evidence that names q in
    // place of p, an id outside the scan, a failed git run and no git at all. Evidence that
    // reaches beyond the project is rejected whole, so these end the same way as having none.
    for (const auto& git : {ProjectPurgeGitEvidence::verified({f.id("q/package.json")}, {p}),
                            ProjectPurgeGitEvidence::verified({}, {f.id("q")}),
                            ProjectPurgeGitEvidence::verified({999}, {p}),
                            ProjectPurgeGitEvidence::failed("x"), ProjectPurgeGitEvidence::unavailable()}) {
        auto record = recordOf(review(f, probeWith(git)));
        EXPECT_EQ(record.protections, (std::vector<P>{P::unverifiedGit}));
        EXPECT_EQ(record.artifacts.at(0).protections, (std::vector<P>{P::unverifiedGit}));
    }
}

TEST(ProjectPurgeReview, PlansAreTrimmedAndAFileArtefactNamedLikeAKeyKeepsEverything) {
    auto f = projectFixture({{"p/package.json"}, {"p/node_modules/a"}, {"p/id_rsa"}},
                            {{"p/node_modules"}, {"p/id_rsa", DeveloperCategory::buildOutputs}});
    int64_t p = f.id("p");
    ProjectPurgeProbe probe = verifiedProbe(p, {});
    // The surrounding spaces and line breaks must be cut off, leaving "npm ci". The key file gets
    // no plan.
    probe.recoveryPlans[f.id("p/node_modules")] = " \n npm ci \n";
    auto records = review(f, {{p, probe}});
    ASSERT_EQ(records.size(), 1u);
    // Picks the artefact by id, so the test does not rely on which of the two is listed first.
    const auto& modules = records[0].artifacts[0].id() == f.id("p/node_modules") ? records[0].artifacts[0]
                                                                                  : records[0].artifacts[1];
    EXPECT_EQ(modules.userReviewedRecoveryPlan, "npm ci");
    EXPECT_TRUE(modules.canStage());
    const auto& key = records[0].artifacts[0].id() == f.id("p/id_rsa") ? records[0].artifacts[0]
                                                                       : records[0].artifacts[1];
    // Three reasons add up and none hides another: no plan, a file where a folder is expected, and
    // a name that is itself that of a key.
    EXPECT_EQ(key.protections, (std::vector<P>{P::unprovenRebuildability, P::workspaceRoot, P::deploymentKeypair}));

    // Text made of blanks counts as nothing. The plan becomes nullopt, while the evidence stays
    // present as an empty string, and neither lifts unprovenRebuildability.
    probe.recoveryPlans[f.id("p/node_modules")] = " \n\t";
    probe.rebuildability[f.id("p/node_modules")] = "  ";
    auto blank = review(f, {{p, probe}});
    for (const auto& artifact : blank[0].artifacts) {
        if (artifact.id() == f.id("p/node_modules")) {
            EXPECT_EQ(artifact.userReviewedRecoveryPlan, std::nullopt);
            EXPECT_EQ(artifact.rebuildabilityEvidence, "");
            EXPECT_EQ(artifact.protections, (std::vector<P>{P::unprovenRebuildability}));
        }
    }
}

TEST(ProjectPurgeReview, BrokenTreesAndOrphanFindingsGiveNoRecords) {
    auto f = projectFixture({{"p/package.json"}, {"p/node_modules/a"}}, {{"p/node_modules"}});
    ScanResult broken = f.scan;
    // Node 3 becomes its own parent, so walking up from it would never reach the root. Such a tree
    // must give an empty result, not an endless loop.
    broken.nodes[3].parentId = 3;
    EXPECT_TRUE(ProjectPurgeReview::build(broken, f.report, {}, kNow).empty());
    // The report still refers to nodes here, but the scan has none, so its ids must not be used as
    // indexes unchecked.
    EXPECT_TRUE(ProjectPurgeReview::build(ScanResult{}, f.report, {}, kNow).empty());

    // A scan of one dependency folder: the root is a finding root, never an
    // artefact, and nothing inside it makes a project.
    auto lone = projectFixture({{"x/a"}, {"package.json"}}, {{"", DeveloperCategory::nodeModules}, {"x"}});
    EXPECT_TRUE(review(lone).empty());
    // A finding with no project folder above it is no artefact.
    auto none = projectFixture({{"x/a"}, {"y/package.json"}}, {{"x"}});
    auto noArtifacts = review(none);
    // y is a project of its own and still gets a record. x lies beside it, not below it, so the
    // finding is not handed to y.
    ASSERT_EQ(noArtifacts.size(), 1u);
    EXPECT_TRUE(noArtifacts[0].artifacts.empty());
    EXPECT_EQ(noArtifacts[0].candidateBytes(), 0);
    EXPECT_TRUE(noArtifacts[0].project.categoryBytes.empty());
}

TEST(ProjectPurgeReview, CancellationEndsTheReviewWithTheChecksError) {
    auto f = projectFixture({{"p/package.json"}, {"p/node_modules/a"}, {"q/package.json"}}, {{"p/node_modules"}});
    // Unrelated to any exception class of the library, so the test passes only if the check's own
    // exception reaches the caller unconverted.
    struct Stop {};
    // Stops at several depths of the work. The last value also requires build to call the check at
    // least nine times on this small tree; with fewer calls nothing is thrown and the test fails.
    for (int throwOn : {1, 2, 5, 9}) {
        int calls = 0;
        auto check = [&] {
            if (++calls == throwOn) {
                throw Stop{};
            }
        };
        EXPECT_THROW(ProjectPurgeReview::build(f.scan, f.report, {}, kNow, check), Stop) << throwOn;
    }
}

TEST(ProjectPurgeReview, TotalsStopAtTheLargestValue) {
    // Ten below the limit, so adding the other finding's 100 bytes would pass it by 90. Plain
    // signed addition would then be undefined behaviour.
    const int64_t huge = std::numeric_limits<int64_t>::max() - 10;
    // build is filed under the same category as node_modules on purpose, so the category total
    // hits the limit as well as the candidate total.
    auto f = projectFixture({{"p/package.json"}, {"p/node_modules/a"}, {"p/build/b"}},
                            {{"p/node_modules", DeveloperCategory::nodeModules, huge},
                             {"p/build", DeveloperCategory::nodeModules, 100}});
    auto records = review(f);
    ASSERT_EQ(records.size(), 1u);
    // The sum is held at the maximum. A wrapped value would be negative and would put the largest
    // project last when sorting by size.
    EXPECT_EQ(records[0].candidateBytes(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(records[0].project.categoryBytes.at(DeveloperCategory::nodeModules), std::numeric_limits<int64_t>::max());
}
