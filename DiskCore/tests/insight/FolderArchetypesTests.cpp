// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskcore/insight/FolderArchetypes.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

// Checks how FolderArchetypes::assess sorts a scanned folder into an archetype and how it words
// its evidence and coverage. Most tests go through assessPath, which scans a tree holding just one
// folder, so the path, an optional developer category and the given FolderPlaces are all that can
// decide. The tests of markers, flags and refused nodes build their own trees, because they depend
// on sibling files, node flags or raw ids. kZed is the default home everywhere, so rows below
// /home/zed are the current user's, and rows below /Users/ann or /home/ann show another user's
// home.
const FolderPlaces kZed{"/home/zed", {"zed", "/home/zed"}};

// The archetype and evidence of folder `path` in a scan of "/" holding it.
FolderAssessment assessPath(const std::string& path, std::optional<DeveloperCategory> category = std::nullopt,
                            const FolderPlaces& places = kZed) {
    ScanTreeBuilder tree("/");
    // Builder paths are relative to the scan root, so "/home/zed" goes in as "home/zed". The root
    // would leave an empty name here, and it already exists as node 0.
    const int64_t id = path == "/" ? 0 : tree.dir(path.substr(1));
    const ScanResult scan = tree.build();
    auto assessment = FolderArchetypes::assess(scan, id, category, places);
    // EXPECT and not ASSERT, because ASSERT can only be used in functions returning void. An empty
    // assessment is reported with its path, and value_or then hands back a default one, so the
    // remaining rows still run.
    EXPECT_TRUE(assessment) << path;
    return assessment.value_or(FolderAssessment{});
}

}  // namespace

// The archetype alone would not show which rule answered, so each row also pins the start of the
// evidence. Many rows sit beside a near neighbour that a different rule takes, and swapping two
// rules would break one of the pair.
TEST(FolderArchetypes, PathRulesInOrder) {
    using A = FolderArchetype;
    struct Row {
        std::string path;
        A archetype;
        // Compared as a prefix, so a row gives just enough text to name the rule. The trailing
        // blank in the Cursor row demands that another sentence follows.
        std::string evidenceStart;
    };
    // Pairs worth keeping together: .cache/huggingface is models while .cache itself is cache, and
    // /snap/firefox is an application while /snap is system storage. "/users" in lower case is not
    // a home root, yet ".VENV" still counts as a dependency folder, so letter case matters for the
    // first and not for the second.
    const std::vector<Row> rows = {
        // The data-volume prefix is folded before any rule looks.
        {"/System/Volumes/Data/Users/ann/.cache/huggingface", A::models, "Matched a known model-store"},
        {"/System/Volumes/Data", A::unknown, "No supported"},
        {"/Users/ann/.cache", A::cache, "Matched a cache location"},
        {"/Users/ann/Library/Containers/com.docker.docker", A::virtualMachines, "Matched a known virtualization"},
        {"/Users/ann/Library/Application Support/Notes Data", A::appData, "Matched a user Library app-support"},
        {"/Users/ann/Library/Application Support/Cursor/snapshots/s1", A::appData, "Recognized Cursor snapshots. "},
        {"/Users/ann/Apps/Foo.app/Contents/Resources", A::application, "The path is in a folder with an .app"},
        {"/Users/ann/VMs/Disk.utm/Data", A::virtualMachines, "Matched a known virtualization"},
        {"/Users/ann/.orbstack", A::virtualMachines, "Matched a known virtualization"},
        {"/users/ann/Documents", A::unknown, "No supported"},
        {"/Users/ann/Documents", A::personalFiles, "Matched a personal-files"},
        {"/System/Library", A::systemStorage, "Matched a system-managed path."},
        {"/private/var/vm", A::systemStorage, "Matched a system-managed path."},
        {"/Users/ann/.codex/sessions/2025", A::agentHistory, "Matched an agent's"},
        {"/Users/ann/.claude/projects", A::agentHistory, "Matched an agent's"},
        {"/Users/ann/.ollama/models", A::models, "Matched a known model-store"},
        {"/Users/ann/Library/Caches/torch", A::models, "Matched a known model-store"},
        {"/Users/ann/Library/Caches/com.apple.Safari", A::cache, "Matched a cache location"},
        {"/Users/ann/Library/Developer/Xcode/DerivedData", A::buildOutputs, "Matched Xcode's DerivedData"},
        {"/Users/ann/src/app/node_modules", A::dependencies, "Matched a dependency/environment"},
        {"/Users/ann/src/app/.VENV", A::dependencies, "Matched a dependency/environment"},
        {"/Users/ann/src/repo/.git/objects", A::gitMetadata, "Matched a .git path component"},
        // Linux places, all as data rows of the same rules.
        {"/home/zed/.cache/huggingface/hub", A::models, "Matched a known model-store"},
        {"/home/zed/.cache", A::cache, "Matched a cache location"},
        {"/home/ann/.cache", A::cache, "Matched a cache location"},
        {"/home/zed/.local/share/containers/storage", A::virtualMachines, "Matched a known virtualization"},
        {"/home/zed/.local/share/gnome-boxes", A::virtualMachines, "Matched a known virtualization"},
        {"/home/zed/VirtualBox VMs/win11", A::virtualMachines, "Matched a known virtualization"},
        {"/var/lib/docker/overlay2", A::virtualMachines, "Matched a known virtualization"},
        {"/var/lib/libvirt", A::virtualMachines, "Matched a known virtualization"},
        {"/var/lib/flatpak/app/org.gimp.GIMP", A::application, "The path is in an installed Flatpak or Snap"},
        {"/home/zed/.local/share/flatpak/app/org.x.Y/current", A::application, "The path is in an installed Flatpak"},
        {"/snap/firefox", A::application, "The path is in an installed Flatpak or Snap"},
        {"/snap", A::systemStorage, "Matched a system-managed path."},
        {"/usr/lib", A::systemStorage, "Matched a system-managed path."},
        {"/var/lib/flatpak", A::systemStorage, "Matched a system-managed path."},
        {"/var/tmp/build-1", A::unknown, "No supported"},
        {"/home/zed/.config/foo", A::appData, "Matched a user Library app-support"},
        {"/home/zed/.local/state/wireplumber", A::appData, "Matched a user Library app-support"},
        {"/home/zed/.var/app/org.x.Y", A::appData, "Matched a user Library app-support"},
        {"/home/zed/Videos", A::personalFiles, "Matched a personal-files"},
        {"/root/Downloads", A::systemStorage, "Matched a system-managed path."},
    };
    for (const auto& row : rows) {
        const FolderAssessment assessment = assessPath(row.path);
        // Raw values are compared instead of the enumerators, so a mismatch prints two readable
        // names.
        EXPECT_EQ(rawValue(assessment.archetype), rawValue(row.archetype)) << row.path;
        // The whole evidence is printed on failure, since the prefix in the row does not show
        // which rule answered instead.
        EXPECT_TRUE(assessment.evidence.starts_with(row.evidenceStart)) << row.path << ": " << assessment.evidence;
    }
}

// The home comes from FolderPlaces, not from a fixed list of parents. Under /var the folder would
// otherwise look like any other path there.
TEST(FolderArchetypes, HomeFoldersOutsideHomeAndTheRootUsersHome) {
    // The current user's home wherever it lies, and root's own home.
    const FolderPlaces imageBased{"/var/home/zed", {"zed", "/var/home/zed"}};
    EXPECT_EQ(assessPath("/var/home/zed/Documents", std::nullopt, imageBased).archetype,
              FolderArchetype::personalFiles);
    EXPECT_EQ(assessPath("/var/home/zed/.cache", std::nullopt, imageBased).archetype, FolderArchetype::cache);
    // The same /root/Downloads is system storage in the table above, where the home is kZed.
    // Naming /root as the home makes the home rules win over the system path.
    const FolderPlaces root{"/root", {"root", "/root"}};
    EXPECT_EQ(assessPath("/root/Downloads", std::nullopt, root).archetype, FolderArchetype::personalFiles);
    EXPECT_EQ(assessPath("/root/.local/share/libvirt", std::nullopt, root).archetype,
              FolderArchetype::virtualMachines);
}

// Each category is tried on a path that matches no path rule, so the category alone decides. Those
// that map to nothing end as unknown, even buildOutputs, although an archetype of that name
// exists.
TEST(FolderArchetypes, DeveloperCategoriesOnlyThoseTheRulesName) {
    using C = DeveloperCategory;
    using A = FolderArchetype;
    const std::vector<std::pair<C, A>> rows = {
        {C::containerStorage, A::virtualMachines}, {C::modelCaches, A::models},
        {C::gitRepositories, A::gitMetadata},      {C::nodeModules, A::dependencies},
        {C::installedModules, A::dependencies},    {C::pythonEnvironments, A::dependencies},
        {C::packageCaches, A::cache},              {C::aiCaches, A::cache},
        {C::buildOutputs, A::unknown},             {C::temporary, A::unknown},
        {C::installers, A::unknown},               {C::oldDownloads, A::unknown},
        {C::claudeSessions, A::unknown},           {C::codexSessions, A::unknown},
        {C::toolData, A::unknown},
    };
    for (const auto& [category, archetype] : rows) {
        // With an unmapped category /data/stuff comes out as unknown, which also proves that the
        // path adds nothing to the mapped rows.
        EXPECT_EQ(assessPath("/data/stuff", category).archetype, archetype) << rawValue(category);
    }
    // A rule before the category still wins.
    EXPECT_EQ(assessPath("/Users/ann/.codex/sessions", C::containerStorage).archetype, A::agentHistory);
}

// One tree holds a project with real and false markers, a folder whose .git is a file, and two
// Build folders that differ only in what lies beside them.
TEST(FolderArchetypes, ProjectMarkersAreFilesOrGitSortedByStoredName) {
    ScanTreeBuilder tree("/work");
    const int64_t project = tree.dir("proj");
    tree.file("proj/package.json");
    tree.file("proj/Cargo.toml");
    tree.dir("proj/.git");
    tree.symlink("proj/go.mod");               // a link is never a marker
    tree.dir("proj/pom.xml");                  // nor a folder named like a manifest
    const int64_t gitFile = tree.dir("worktree");
    tree.file("worktree/.git");                // a file named .git is
    // Build counts as output because its parent holds Package.swift, a project marker. other/Build
    // has only a README beside it and stays unknown, so the name alone is not enough.
    const int64_t build = tree.dir("pkg/Build");
    tree.file("pkg/Package.swift");
    const int64_t lonelyBuild = tree.dir("other/Build");
    tree.file("other/README");
    const ScanResult scan = tree.build();

    const auto own = FolderArchetypes::assess(scan, project, std::nullopt, kZed);
    // Stops the test before own is dereferenced below.
    ASSERT_TRUE(own);
    EXPECT_EQ(own->archetype, FolderArchetype::project);
    // The markers come in byte order, '.' before 'C' before 'p', although package.json was added
    // first. go.mod and pom.xml are missing from the list because one is a link and the other a
    // folder.
    EXPECT_EQ(own->evidence,
              "Observed immediate project markers: .git, Cargo.toml, package.json. Recognition uses filename "
              "metadata; manifest contents have not been read. Git review evidence is checked separately.");
    EXPECT_EQ(FolderArchetypes::assess(scan, gitFile, std::nullopt, kZed)->archetype, FolderArchetype::project);
    const auto output = FolderArchetypes::assess(scan, build, std::nullopt, kZed);
    EXPECT_EQ(output->archetype, FolderArchetype::buildOutputs);
    EXPECT_EQ(output->evidence, "Matched Build beside project markers: Package.swift.");
    EXPECT_EQ(FolderArchetypes::assess(scan, lonelyBuild, std::nullopt, kZed)->archetype, FolderArchetype::unknown);
}

// The flags are changed in place on one scan, so each row differs from the last in nothing but the
// two values.
TEST(FolderArchetypes, CoverageFollowsTheFolderFlagsAndExplanationJoinsTheParts) {
    ScanTreeBuilder tree("/data");
    const int64_t folder = tree.dir("x");
    ScanResult scan = tree.build();
    // A reference into scan.nodes: a write through it is what the next assess call sees. Adding
    // nodes to the scan while it is held could leave it dangling.
    DiskNode& node = scan.nodes[static_cast<size_t>(folder)];
    struct Row {
        OptionalFlag unreadable;
        OptionalFlag incomplete;
        std::string coverageStart;
    };
    // The first row sets both flags and expects the unreadable sentence, so that one comes before
    // incompleteness. Absent is kept apart from False: not recorded is not the same as complete.
    const std::vector<Row> rows = {
        {OptionalFlag::True, OptionalFlag::True, "Contents could not be read."},
        {OptionalFlag::Absent, OptionalFlag::Absent, "Folder-level scan completeness was not recorded."},
        {OptionalFlag::False, OptionalFlag::True, "This scan is incomplete."},
        {OptionalFlag::False, OptionalFlag::False, "Recognition does not measure"},
    };
    for (const auto& row : rows) {
        node.isContentsUnreadable = row.unreadable;
        node.isScanIncomplete = row.incomplete;
        const auto assessment = FolderArchetypes::assess(scan, folder, std::nullopt, kZed);
        ASSERT_TRUE(assessment);
        EXPECT_TRUE(assessment->coverage.starts_with(row.coverageStart)) << assessment->coverage;
    }
    // The flags still hold the values of the last row, False and False, so the coverage joined
    // below is the one for a complete scan.
    const auto assessment = *FolderArchetypes::assess(scan, folder, std::nullopt, kZed);
    // The order is the type sentence, the evidence, the guidance for the archetype and the
    // coverage, with one space between them.
    EXPECT_EQ(assessment.explanation(), "Folder type unconfirmed. No supported folder markers or known storage "
                                        "location matched. " + guidance(FolderArchetype::unknown) + " " +
                                            assessment.coverage);
}

// An id that is no scanned folder gives an empty result, not an unknown archetype and not an
// exception.
TEST(FolderArchetypes, OnlyScannedFoldersAreAssessed) {
    ScanTreeBuilder tree("/data");
    const int64_t file = tree.file("f");
    const int64_t link = tree.symlink("l");
    ScanResult scan = tree.build();
    scan.nodes[static_cast<size_t>(link)].isDirectory = true;  // a link to a folder
    // Covers one id below the range, one just past its end, a plain file, and a link whose node
    // claims to be a directory. The last shows that isDirectory alone does not admit a node.
    for (int64_t id : {int64_t{-1}, static_cast<int64_t>(scan.nodes.size()), file, link}) {
        EXPECT_FALSE(FolderArchetypes::assess(scan, id, std::nullopt, kZed)) << id;
    }
}

TEST(FolderArchetypes, RawValuesRoundTripAndNothingElseParses) {
    // Casts 0 to 13 to the enum, so an enumerator added after those is covered only once the bound
    // is raised.
    for (int i = 0; i < 14; ++i) {
        const auto archetype = static_cast<FolderArchetype>(i);
        EXPECT_EQ(folderArchetype(rawValue(archetype)), archetype);
        EXPECT_FALSE(label(archetype).empty());
    }
    EXPECT_EQ(label(FolderArchetype::appSigningCopies), "Chrome signing copies");
    // Parsing is exact: a capitalised name or empty text gives no archetype, not a default one.
    EXPECT_FALSE(folderArchetype("Project"));
    EXPECT_FALSE(folderArchetype(""));
}
