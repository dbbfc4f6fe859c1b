// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "developer/DeveloperToolNames.h"
#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;
using C = DeveloperCategory;

namespace {

// A fixed time handed to analyze, so that whatever depends on age comes out the same on any day
// the tests run.
const Date kNow = Date::fromUnix(1'750'000'000);

// Takes the full path: analyze sorts the scan into groups of roots, and build turns those groups
// into findings and projects. Tests that need exact bytes or categories skip analyze and hand
// build their own groups made with group().
DeveloperReport reportOf(const ScanResult& scan) {
    return DeveloperReport::build(scan, DeveloperInsights::analyze(scan, kNow, {}));
}

// Returns a reference into the report, so the report must outlive it: pass a named report, not a
// temporary. A missing id throws with the id in the text, which fails the test there instead of
// letting it read some other finding.
const DeveloperFinding& findingFor(const DeveloperReport& report, int64_t id) {
    for (const DeveloperFinding& finding : report.findings) {
        if (finding.id == id) {
            return finding;
        }
    }
    throw std::out_of_range("no finding for node " + std::to_string(id));
}

// Keeps the three fields of a group in step: the id list, the bytes per id and the total. For
// example, {{build, 7}, {-1, 5}, {999, 5}} gives three ids and a total of 17. The total is a plain
// signed sum, so give a group at most one root of INT64_MAX; the saturation test uses two groups
// for that reason.
DeveloperGroup group(C category, std::vector<std::pair<int64_t, int64_t>> roots) {
    DeveloperGroup g{category};
    for (auto [id, bytes] : roots) {
        g.rootIDs.push_back(id);
        g.rootAllocatedBytes[id] = bytes;
        g.allocatedBytes += bytes;
    }
    return g;
}

}  // namespace

TEST(DeveloperReport, ProjectHoldsItsDependencies) {
    ScanTreeBuilder tree("/home/u");
    // The manifest makes MyApp a project, but it lies in no root of its own. Its 10 bytes must
    // therefore not turn up in the sums checked below.
    tree.file("code/MyApp/package.json", 10);
    tree.file("code/MyApp/node_modules/left-pad/index.js", 300);
    tree.file("code/MyApp/.git/HEAD", 20);
    tree.file("code/MyApp/dist/app.js", 300);
    const ScanResult scan = tree.build();
    const DeveloperReport report = reportOf(scan);

    // Three roots give three findings: node_modules, dist and .git. The ids are looked up by path
    // below, so the test does not depend on how the builder numbers its nodes.
    ASSERT_EQ(report.findings.size(), 3u);
    const int64_t app = tree.id("code/MyApp");
    const int64_t modules = tree.id("code/MyApp/node_modules");
    const int64_t dist = tree.id("code/MyApp/dist");
    // Findings run from large to small. Both folders hold 300 bytes, so the smaller id comes
    // first; min and max let the check hold whichever folder got the lower id.
    EXPECT_EQ(report.findings[0].id, std::min(modules, dist)) << "equal sizes by id";
    EXPECT_EQ(report.findings[1].id, std::max(modules, dist));
    // With 20 bytes the .git root sorts behind the two roots of 300.
    EXPECT_EQ(report.findings[2].category, C::gitRepositories);

    const DeveloperFinding& deps = findingFor(report, modules);
    EXPECT_EQ(deps.tool, "Node.js");
    // The project is the folder that holds the marker, here the parent of the root, and not the
    // root itself.
    EXPECT_EQ(deps.projectID, app);
    EXPECT_EQ(deps.evidence,
              "Matched node_modules using a metadata path rule; file contents were not read.");
    EXPECT_EQ(deps.confidence, "High");
    // Confidence follows the category: dist is a build output, and a folder of that name is weaker
    // evidence than node_modules.
    EXPECT_EQ(findingFor(report, dist).confidence, "Medium");

    ASSERT_EQ(report.projects.size(), 1u);
    const DeveloperProject& project = report.projects[0];
    EXPECT_EQ(project.id, app);
    EXPECT_EQ(project.name, "MyApp");
    // 300 + 300 + 20 = 620: the sum of the project's findings, not the size of its folder, which
    // would also count the 10 bytes of package.json.
    EXPECT_EQ(project.allocatedBytes, 620);
    EXPECT_EQ(project.categoryBytes,
              (std::map<C, int64_t>{{C::gitRepositories, 20}, {C::nodeModules, 300},
                                    {C::buildOutputs, 300}}));
    // The project lists its findings in the same order as the report does, so the tie between the
    // two roots of 300 is settled alike in both places.
    EXPECT_EQ(project.findingIDs, (std::vector<int64_t>{report.findings[0].id,
                                                        report.findings[1].id,
                                                        report.findings[2].id}));
}

TEST(DeveloperReport, WhichMarkersMakeProjects) {
    ScanTreeBuilder tree("/home/u");
    // Nested projects: the build output belongs to the inner one.
    tree.file("outer/Cargo.toml");
    tree.file("outer/sub/Cargo.toml");
    // Both outer and outer/sub hold a Cargo.toml above this root. The nearest one wins, so outer
    // is left without a finding.
    tree.file("outer/sub/target/debug/app");
    // A marker inside a dependency or a cache defines nothing.
    tree.file("lib/node_modules/x/package.json");
    // This Cargo.toml lies below the cache root, as the package.json above lies below
    // lib/node_modules. Neither x nor crate may appear among the project names at the end.
    tree.file(".cargo/registry/src/crate/Cargo.toml");
    // A marker inside temporary storage does.
    tree.file("tmp/scratch/package.json");
    // Gives the scratch project a root of its own, so that there is a finding to carry its id.
    tree.file("tmp/scratch/node_modules/y.js");
    // A folder named package.json and a link named .git are no markers.
    tree.file("odd/package.json/inner.txt");
    // Were the type of the node not checked, either of these two names would make odd a project,
    // and odd/build would then get an id.
    tree.symlink("odd/.git");
    tree.file("odd/build/out.o");
    // A .git root alone makes its parent a project.
    tree.file("plain/.git/HEAD");
    tree.file("plain/build/out.o");
    const ScanResult scan = tree.build();
    const DeveloperReport report = reportOf(scan);

    EXPECT_EQ(findingFor(report, tree.id("outer/sub/target")).projectID, tree.id("outer/sub"));
    // The tool name uses the project's markers too: a folder called target says Cargo because
    // outer/sub holds a Cargo.toml.
    EXPECT_EQ(findingFor(report, tree.id("outer/sub/target")).tool, "Cargo");
    EXPECT_EQ(findingFor(report, tree.id("lib/node_modules")).projectID, std::nullopt);
    EXPECT_EQ(findingFor(report, tree.id(".cargo/registry")).projectID, std::nullopt);
    EXPECT_EQ(findingFor(report, tree.id("tmp/scratch/node_modules")).projectID,
              tree.id("tmp/scratch"));
    EXPECT_EQ(findingFor(report, tree.id("odd/build")).projectID, std::nullopt);
    // A .git root belongs to the folder that contains it, so the root and its sibling build name
    // the same project.
    EXPECT_EQ(findingFor(report, tree.id("plain/.git")).projectID, tree.id("plain"));
    EXPECT_EQ(findingFor(report, tree.id("plain/build")).projectID, tree.id("plain"));

    std::vector<std::string> names;
    for (const DeveloperProject& project : report.projects) {
        names.push_back(project.name);
        // A project is reported through its findings, so one with an empty list would mean that a
        // bare marker had been let through.
        EXPECT_FALSE(project.findingIDs.empty());
    }
    // Sorted by name because the order of the projects is not what this test is about.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "scratch", "sub"}))
        << "outer has no finding of its own and is not reported";
}

TEST(DeveloperReport, GitFolderOutsideAnyRootIsAMarker) {
    ScanTreeBuilder tree("/home/u");
    tree.dir("repo/.git");  // empty: no root, but still a marker
    tree.file("repo/build/x.o");
    const ScanResult scan = tree.build();
    const DeveloperReport report = reportOf(scan);
    // The one finding is repo/build. The empty .git folder yields none, yet it still has to be
    // seen when the project of the build folder is looked for.
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].projectID, tree.id("repo"));
}

TEST(DeveloperReport, GroupsAreTakenAsGiven) {
    ScanTreeBuilder tree("/home/u");
    tree.file("a/build/x", 100);
    tree.file("b/node_modules/x", 100);
    const ScanResult scan = tree.build();
    const int64_t build = tree.id("a/build");

    // Without groups the report is empty although the scan holds a build folder and a
    // node_modules: build does not classify anything by itself.
    EXPECT_EQ(DeveloperReport::build(scan, {}), DeveloperReport{});
    DeveloperGroup noBytes{C::buildOutputs};
    // The root is listed but has no entry in rootAllocatedBytes. Such a root is dropped rather
    // than reported with zero bytes, so a group made by hand must fill both fields.
    noBytes.rootIDs = {build};
    EXPECT_EQ(DeveloperReport::build(scan, {noBytes}), DeveloperReport{});

    // The first group that lists a root wins; ids outside the nodes are skipped.
    const DeveloperReport twice = DeveloperReport::build(
        scan, {group(C::temporary, {{build, 7}, {-1, 5}, {999, 5}}), group(C::buildOutputs, {{build, 100}})});
    // Of four listed roots one finding is left: -1 and 999 match no node of this small tree, and
    // the second listing of build is a duplicate.
    ASSERT_EQ(twice.findings.size(), 1u);
    EXPECT_EQ(twice.findings[0].category, C::temporary);
    // The size is the 7 of the first group. Neither the 100 of the later group nor the 100 bytes
    // of the file in the scan replaces it, and the two listings are not added up.
    EXPECT_EQ(twice.findings[0].allocatedBytes, 7);
}

// Two roots of INT64_MAX in one project must clamp to INT64_MAX. A plain signed addition would
// overflow, which C++ leaves undefined. The sizes come from the groups, so the files in the tree
// need none.
TEST(DeveloperReport, ProjectSumsSaturate) {
    ScanTreeBuilder tree("/home/u");
    tree.file("p/package.json");
    tree.file("p/node_modules/x");
    tree.file("p/dist/x");
    const ScanResult scan = tree.build();
    const DeveloperReport report = DeveloperReport::build(
        scan, {group(C::nodeModules, {{tree.id("p/node_modules"), INT64_MAX}}),
               group(C::buildOutputs, {{tree.id("p/dist"), INT64_MAX}})});
    ASSERT_EQ(report.projects.size(), 1u);
    EXPECT_EQ(report.projects[0].allocatedBytes, INT64_MAX);
    EXPECT_EQ(report.findings[0].id, tree.id("p/node_modules")) << "equal sizes by id";
}

TEST(DeveloperReport, ToolDataFolderNamesTheTool) {
    ScanTreeBuilder tree("/home/u");
    // By its category alone this root would be named Node.js, as in the name table below. Lying
    // under .marrowby must outweigh that.
    tree.file(".marrowby/store/pkg/node_modules/x.js");
    tree.file(".config/Cursor/snapshots/s1");
    const ScanResult scan = tree.build();
    // Whatever the category, a root inside tool data takes the profile's words.
    const DeveloperReport report = DeveloperReport::build(
        scan, {group(C::nodeModules, {{tree.id(".marrowby/store/pkg/node_modules"), 5}}),
               group(C::toolData, {{tree.id(".config/Cursor/snapshots"), 9}})});
    const DeveloperFinding& marrowby = findingFor(report, tree.id(".marrowby/store/pkg/node_modules"));
    EXPECT_EQ(marrowby.tool, "Marrowby");
    // The consequence changes along with the name: it is the text for the tool's data, not the one
    // about reinstalling dependencies. Just its beginning is pinned here.
    EXPECT_TRUE(marrowby.consequence.starts_with("Persistent index, memory and local database"));
    EXPECT_EQ(findingFor(report, tree.id(".config/Cursor/snapshots")).tool, "Cursor snapshots");

    // The same through the classification of the whole home folder.
    const DeveloperReport classified = reportOf(scan);
    // Here analyze picks the roots, and it reports the store folder itself, where the group made
    // by hand above named the node_modules deeper inside.
    EXPECT_EQ(findingFor(classified, tree.id(".marrowby/store")).tool, "Marrowby");
}

TEST(DeveloperReport, CancellationStopsTheBuild) {
    ScanTreeBuilder tree("/home/u");
    // Each round adds three nodes, the folder, its node_modules and the file, and one root. Both
    // loops of the build thus get enough items to reach their check more than once.
    for (int i = 0; i < 300; ++i) {
        tree.file("p" + std::to_string(i) + "/node_modules/x");
    }
    const ScanResult scan = tree.build();
    // Computed before the counter exists, so the calls counted below come from build alone.
    const auto groups = DeveloperInsights::analyze(scan, kNow, {});
    int calls = 0;
    // If a loop checks at its first item and then every n items, 4 calls for 901 nodes and 2 for
    // 300 roots fit any n from 226 to 299. An interval outside that range changes the expected
    // number.
    DeveloperReport::build(scan, groups, [&calls] { ++calls; });
    // Nodes: 1 + 300 * 3 = 901 -> 4 calls; roots: 300 -> 2 calls.
    EXPECT_EQ(calls, 6);
    calls = 0;
    EXPECT_THROW(DeveloperReport::build(scan, groups,
                                        [&calls] {
                                            ++calls;
                                            throw CancelledError();
                                        }),
                 CancelledError);
    // The exception leaves build at the first check. A second call would mean that the build had
    // caught it and gone on.
    EXPECT_EQ(calls, 1);
}

// The tool-name rules as a table: category, the names of the root and its
// ancestors, the project's markers, the root name's extension.
TEST(DeveloperReport, ToolNameTable) {
    using vocab::id;
    // One case for developer::toolName, which is called directly here without a scan. An extension
    // of 0 stands for a root that has none.
    struct Row {
        C category;
        std::vector<vocab::NameId> names;
        std::vector<vocab::NameId> markers;
        vocab::NameId extension;
        std::string_view tool;
    };
    // Rows with two names or markers pin which rule goes first: homebrew beats go, bun beats npm,
    // .ollama beats huggingface, pods beats vendor, and composer.json beats gemfile. Other rows
    // pin the fallbacks, such as dist beside cargo.toml, which stays "Build tool" because that
    // marker counts for target and not for dist.
    const std::vector<Row> rows = {
        {C::claudeSessions, {}, {}, 0, "Claude"},
        {C::codexSessions, {}, {}, 0, "Codex"},
        {C::aiCaches, {}, {}, 0, "AI cache"},
        {C::toolData, {}, {}, 0, "Tool data"},
        {C::gitRepositories, {}, {}, 0, "Git"},
        {C::nodeModules, {}, {}, 0, "Node.js"},
        {C::installedModules, {id("vendor")}, {id("composer.json"), id("gemfile")}, 0, "Composer"},
        {C::installedModules, {id("vendor")}, {id("gemfile")}, 0, "Bundler"},
        {C::installedModules, {id("pods"), id("vendor")}, {}, 0, "CocoaPods"},
        {C::installedModules, {id("bower_components")}, {}, 0, "Bower"},
        {C::installedModules, {id("vendor")}, {}, 0, "Composer or Bundler"},
        {C::installedModules, {}, {}, 0, "Installed modules"},
        {C::pythonEnvironments, {}, {}, 0, "Python"},
        {C::packageCaches, {id("homebrew"), id("go")}, {}, 0, "Homebrew"},
        {C::packageCaches, {id("ccache")}, {}, 0, "ccache"},
        {C::packageCaches, {id("sccache")}, {}, 0, "sccache"},
        {C::packageCaches, {id(".terraform")}, {}, 0, "Terraform"},
        {C::packageCaches, {id(".bun")}, {}, 0, "Bun"},
        {C::packageCaches, {id("bun"), id("npm")}, {}, 0, "Bun"},
        {C::packageCaches, {id(".npm")}, {}, 0, "npm"},
        {C::packageCaches, {id("npm")}, {}, 0, "npm"},
        {C::packageCaches, {id(".pnpm-store")}, {}, 0, "pnpm"},
        {C::packageCaches, {id("pnpm")}, {}, 0, "pnpm"},
        {C::packageCaches, {id(".yarn")}, {}, 0, "Yarn"},
        {C::packageCaches, {id("yarn")}, {}, 0, "Yarn"},
        {C::packageCaches, {id("pip")}, {}, 0, "pip"},
        {C::packageCaches, {id("uv")}, {}, 0, "uv"},
        {C::packageCaches, {id(".cargo")}, {}, 0, "Cargo"},
        {C::packageCaches, {id(".gradle")}, {}, 0, "Gradle"},
        {C::packageCaches, {id(".m2")}, {}, 0, "Maven"},
        {C::packageCaches, {id(".nuget")}, {}, 0, "NuGet"},
        {C::packageCaches, {id("go")}, {}, 0, "Go"},
        {C::packageCaches, {id("cocoapods")}, {}, 0, "Package cache"},
        {C::containerStorage, {id("com.docker.docker")}, {}, 0, "Docker"},
        {C::containerStorage, {id("group.com.docker")}, {}, 0, "Docker"},
        {C::containerStorage, {id(".docker")}, {}, 0, "Docker"},
        {C::containerStorage, {id("com.podman.desktop")}, {}, 0, "Podman"},
        {C::containerStorage, {id("containers")}, {}, 0, "Podman"},
        {C::containerStorage, {id("com.utmapp.utm")}, {}, 0, "UTM"},
        {C::containerStorage, {id("com.vmware.fusion")}, {}, 0, "Container or VM storage"},
        {C::modelCaches, {id(".ollama"), id("huggingface")}, {}, 0, "Ollama"},
        {C::modelCaches, {id("huggingface")}, {}, 0, "Hugging Face"},
        {C::modelCaches, {id("torch")}, {}, 0, "PyTorch"},
        {C::modelCaches, {id("whisper")}, {}, 0, "Model cache"},
        {C::buildOutputs, {id("deriveddata")}, {}, 0, "Xcode"},
        {C::buildOutputs, {id(".build")}, {}, 0, "SwiftPM"},
        {C::buildOutputs, {id(".next")}, {}, 0, "Next.js"},
        {C::buildOutputs, {id(".nuxt")}, {}, 0, "Nuxt"},
        {C::buildOutputs, {id(".svelte-kit")}, {}, 0, "SvelteKit"},
        {C::buildOutputs, {id(".angular")}, {}, 0, "Angular"},
        {C::buildOutputs, {id(".dart_tool")}, {}, 0, "Dart"},
        {C::buildOutputs, {id("target")}, {id("cargo.toml")}, 0, "Cargo"},
        {C::buildOutputs, {id("target")}, {id("pom.xml")}, 0, "Maven"},
        {C::buildOutputs, {id("target")}, {id("build.gradle")}, 0, "Gradle"},
        {C::buildOutputs, {id("target")}, {id("build.gradle.kts")}, 0, "Gradle"},
        {C::buildOutputs, {id("target")}, {}, 0, "Build tool"},
        {C::buildOutputs, {id("dist")}, {id("cargo.toml")}, 0, "Build tool"},
        {C::temporary, {}, {}, 0, "Temporary storage"},
        {C::installers, {}, {}, id("dmg"), "Disk image"},
        {C::installers, {}, {}, id("pkg"), "Installer package"},
        {C::installers, {}, {}, id("mpkg"), "Installer package"},
        {C::installers, {}, {}, id("xip"), "Signed archive"},
        {C::installers, {}, {}, id("iso"), "ISO image"},
        {C::installers, {}, {}, id("ipsw"), "Device restore image"},
        {C::installers, {}, {}, id("pdf"), "Installer"},
        {C::oldDownloads, {}, {}, 0, "Old download"},
    };
    for (const Row& row : rows) {
        // Made anew for each row, since names and markers are added to it and would otherwise leak
        // into the next case.
        developer::ToolEvidence evidence;
        for (vocab::NameId name : row.names) {
            // Names are collected as a set, so their order within a row means nothing; the order
            // of the rules in toolName decides.
            evidence.names.set(name);
        }
        for (vocab::NameId marker : row.markers) {
            // Markers share one mask with a bit for each, so a row can hold several, as the one
            // with composer.json and gemfile does.
            evidence.markers |= vocab::reportMarkerBit(marker);
        }
        evidence.rootExtension = row.extension;
        EXPECT_EQ(developer::toolName(row.category, evidence), row.tool)
            << rawValue(row.category) << " expected " << row.tool;
    }
}

TEST(DeveloperReport, ToolNamesFromTheTree) {
    ScanTreeBuilder tree("/home/u");
    // The extension is in capitals to show that Setup.PKG is matched like pkg in the table.
    tree.file("Desktop/Setup.PKG");
    tree.file("Desktop/restore.ipsw");
    tree.file("java/pom.xml");
    // Both target folders carry the same name, so just the marker beside them can tell Maven from
    // Gradle.
    tree.file("java/target/a.class");
    tree.file("kt/build.gradle.kts");
    tree.file("kt/target/a.class");
    const ScanResult scan = tree.build();
    const DeveloperReport report = reportOf(scan);
    EXPECT_EQ(findingFor(report, tree.id("Desktop/Setup.PKG")).tool, "Installer package");
    EXPECT_EQ(findingFor(report, tree.id("Desktop/restore.ipsw")).tool, "Device restore image");
    EXPECT_EQ(findingFor(report, tree.id("java/target")).tool, "Maven");
    EXPECT_EQ(findingFor(report, tree.id("kt/target")).tool, "Gradle");
}

TEST(DeveloperReport, ConsequenceAndConfidenceTable) {
    struct Row {
        C category;
        // Compared with EXPECT_EQ below, so this is the whole text and not just its start. Any
        // change of wording has to be made here as well.
        std::string_view consequenceStart;
        std::string_view confidence;
        // Whether a root of this category can belong to a project. It is the opposite of
        // hasNoProject, hence the negation in the check.
        bool project;
    };
    const std::vector<Row> rows = {
        {C::claudeSessions, "Claude session history may be valuable context; do not auto-delete.", "High", false},
        {C::codexSessions, "Codex session history may be valuable context; do not auto-delete.", "High", false},
        {C::aiCaches, "AI cache data may be recreated, but verify the tool can restore it before cleanup.", "High", false},
        {C::toolData, "Snapshots and persistent tool data can contain recovery history or original records. Review individually; keep configuration and credentials.", "High", false},
        {C::gitRepositories, "Git metadata can contain branches, objects, stashes and recovery history that are not available elsewhere. Do not remove it as cleanup.", "High", true},
        {C::nodeModules, "Removing dependencies can break running tools until reinstalled. Restore them only if dependency definitions, required versions and package sources remain available; local changes may be lost.", "High", true},
        {C::installedModules, "Removing dependencies can break running tools until reinstalled. Restore them only if dependency definitions, required versions and package sources remain available; local changes may be lost.", "High", true},
        {C::pythonEnvironments, "Removing this environment breaks tools that use it. Recreate it only if its dependency list, Python version and package sources are available; custom packages and local changes may be lost.", "High", true},
        {C::packageCaches, "Package cache entries may be recreated by their tool, but verify source and remote availability before cleanup.", "High", false},
        {C::containerStorage, "Container and VM storage can hold images, volumes, and machine state; do not auto-delete.", "High", false},
        {C::modelCaches, "Models may need to be downloaded again; verify remote availability before cleanup.", "High", false},
        {C::buildOutputs, "Build outputs can usually be regenerated if source and required toolchains remain available. Review before cleanup.", "Medium", true},
        {C::temporary, "Temporary storage may contain unsaved work or active-process state; stop and review before cleanup.", "Medium", true},
        {C::installers, "Removing an installer does not remove an installed app. Installers can usually be downloaded again, but version availability is not guaranteed.", "High", false},
        {C::oldDownloads, "Age is the only evidence here; some downloads are the only copy of a file. Review contents before cleanup.", "Medium", false},
    };
    // A new category fails here until it gets a row. The loop alone would not notice one that is
    // absent from the table.
    ASSERT_EQ(rows.size(), allDeveloperCategories.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(rawValue(row.category));
        EXPECT_EQ(developer::consequence(row.category), row.consequenceStart);
        EXPECT_EQ(developer::confidence(row.category), row.confidence);
        EXPECT_EQ(developer::hasNoProject(row.category), !row.project);
    }
}
